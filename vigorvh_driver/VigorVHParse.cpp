// Replies: the checks that decide whether a reply is the answer to its
// request, and the values a read reply carries.
#include "VigorVHCodec.h"

#include <array>
#include <cstring>


namespace {
constexpr int kDataOffset = 7;

// The eight bits of every byte value, bit 0 first, as bytes of 0 or 1.
constexpr std::array<std::array<char, 8>, 256> kBitsOf = [] {
    std::array<std::array<char, 8>, 256> bits{};
    for (int value = 0; value < 256; ++value) {
        for (int k = 0; k < 8; ++k)
            bits[size_t(value)][size_t(k)] = char((value >> k) & 1);
    }
    return bits;
}();

// hex2Value for every character, looked up rather than called: a reply's data
// is most of what parsing it costs.
constexpr std::array<unsigned char, 256> kDigitValue = [] {
    std::array<unsigned char, 256> values{};
    for (int ch = 0; ch < 256; ++ch) {
        if (ch >= '0' && ch <= '9')
            values[size_t(ch)] = static_cast<unsigned char>(ch - '0');
        else if (ch >= 'A' && ch <= 'F')
            values[size_t(ch)] = static_cast<unsigned char>(ch - 'A' + 10);
        else if (ch >= 'a' && ch <= 'f')
            values[size_t(ch)] = static_cast<unsigned char>(ch - 'a' + 10);
    }
    return values;
}();

VigorVHCodec::Reply failed(int status)
{
    VigorVHCodec::Reply out;
    out.status = status;
    return out;
}
} // namespace

VigorVHCodec::Reply VigorVHCodec::parse(const VigorVHRequest &request, const QByteArray &request_frame,
                                        const QByteArray &reply)
{
    const VigorVHDevice *device = VigorVHDeviceTable::find(request.device);
    if (!device)
        return failed(Protocol_Invalid_Device);
    int status = checkSeal(reply);
    if (status == Status_Ok && !echoes(request_frame, reply))
        status = Protocol_Reply_Error;
    if (status == Status_Ok)
        status = errorStatus(reply);
    if (status != Status_Ok)
        return failed(status);
    if (!request.isRead())
        return Reply();
    return readValues(device->kind, request.number, request.count, reply);
}

int VigorVHCodec::checkReply(const QByteArray &reply)
{
    const int sealed = checkSeal(reply);
    return sealed != Status_Ok ? sealed : errorStatus(reply);
}

VigorVHCodec::Reply VigorVHCodec::readValues(VigorVHDeviceKind kind, int number, int count,
                                             const QByteArray &reply)
{
    Reply out;
    const QByteArray bytes = replyData(reply);
    if (kind != VigorVHDeviceKind::Bit) {
        out.values = bytes;
        return out;
    }
    // SM numbers start at 9000, a multiple of 8: the start bit is the same either way.
    const int first_bit = number % 8;
    if (first_bit < 0)
        return failed(Protocol_Invalid_Device);   // no bit position below bit 0
    out.values = unpackBits(bytes, first_bit, count);
    return out;
}

QByteArray VigorVHCodec::replyData(const QByteArray &reply)
{
    QByteArray bytes;
    const int end = int(reply.size()) - 2;   // ETX and the checksum follow the data
    if (end <= kDataOffset + 1)
        return bytes;
    bytes.resize((end - kDataOffset) / 2);
    const char *digits = reply.constData() + kDataOffset;
    char *out = bytes.data();
    for (int i = 0; i < bytes.size(); ++i, digits += 2) {
        const int high = kDigitValue[static_cast<unsigned char>(digits[0])];
        const int low = kDigitValue[static_cast<unsigned char>(digits[1])];
        out[i] = char(high * 16 + low);
    }
    return bytes;
}

QByteArray VigorVHCodec::unpackBits(const QByteArray &bytes, int first_bit, int count)
{
    QByteArray bits;
    const qint64 available = qint64(bytes.size()) * 8 - first_bit;
    if (count <= 0 || available <= 0)
        return bits;
    bits.resize(int(qMin<qint64>(count, available)));
    const unsigned char *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    char *out = bits.data();
    const char *const end = out + bits.size();
    for (int bit = first_bit; out < end; ++in, bit = 0) {
        const qint64 take = qMin<qint64>(8 - bit, end - out);
        std::memcpy(out, kBitsOf[*in].data() + bit, size_t(take));
        out += take;
    }
    return bits;
}
