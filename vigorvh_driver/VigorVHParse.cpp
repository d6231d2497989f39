// Replies: the checks that decide whether a reply is the answer to its
// request, and the values a read reply carries.
#include "VigorVHCodec.h"

#include "HexDigits.h"

namespace {
constexpr int kDataOffset = 7;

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
    bytes.reserve((end - kDataOffset) / 2);
    const char *digits = reply.constData();
    for (int i = kDataOffset; i + 1 < end; i += 2) {
        const int high = hex2Value(static_cast<unsigned char>(digits[i]));
        const int low = hex2Value(static_cast<unsigned char>(digits[i + 1]));
        bytes.append(char(high * 16 + low));
    }
    return bytes;
}

QByteArray VigorVHCodec::unpackBits(const QByteArray &bytes, int first_bit, int count)
{
    QByteArray bits;
    if (count <= 0)
        return bits;
    bits.reserve(int(qMin<qint64>(count, qint64(bytes.size()) * 8)));
    int bit = first_bit;
    for (int i = 0; i < bytes.size() && bits.size() < count; ++i, bit = 0) {
        const unsigned char byte = static_cast<unsigned char>(bytes.at(i));
        for (; bit < 8 && bits.size() < count; ++bit)
            bits.append(char((byte >> bit) & 1));
    }
    return bits;
}
