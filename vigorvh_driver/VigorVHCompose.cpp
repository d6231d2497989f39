// Request frames: a device name and number become one VigorVH request, and
// the request tells how long its reply must be.
#include "VigorVHCodec.h"

#include <limits>

namespace {
// Largest values of the two- and four-digit hexadecimal fields.
constexpr qint64 kTwoDigits = 0xFF;
constexpr qint64 kFourDigits = 0xFFFF;
// Hex digits of the widest field: a 64-bit value.
constexpr int kWidestField = 16;

// A frame as it is written: STX, then the fields, then ETX and the checksum,
// into room for data_bytes bytes of data besides the widest possible fields.
class FrameWriter
{
public:
    FrameWriter(int station, const char *command, qint64 data_bytes)
    {
        // STX, station, command, address, count, ETX, checksum, and the data.
        const qint64 room = 1 + 3 * kWidestField + 2 + 1 + 2 + 2 * qMax<qint64>(0, data_bytes);
        if (room > std::numeric_limits<int>::max() / 2)
            qBadAlloc();   // more than a byte array holds (no request frame comes near)
        bytes_.resize(int(room));
        out_ = bytes_.data();
        *out_++ = VigorVHCodec::kStx;
        hex(station, 2);
        *out_++ = command[0];
        *out_++ = command[1];
    }

    // Upper-case hexadecimal with leading zeros up to width: a minimum,
    // never a cut. A negative value is written as its 64-bit pattern.
    void hex(qint64 value, int width)
    {
        // The usual case, a value within its width, digit by digit from the right.
        if (value >= 0 && width < kWidestField && value >> (4 * width) == 0) {
            for (int i = width - 1; i >= 0; --i, value >>= 4)
                out_[i] = "0123456789ABCDEF"[value & 0xF];
            out_ += width;
            return;
        }
        char digits[kWidestField];
        int n = 0;
        quint64 rest = quint64(value);
        do {
            digits[n++] = "0123456789ABCDEF"[rest & 0xF];
            rest >>= 4;
        } while (rest != 0);
        for (int pad = width - n; pad > 0; --pad)
            *out_++ = '0';
        while (n > 0)
            *out_++ = digits[--n];
    }

    // One byte of data: two digits.
    void byte(unsigned char value)
    {
        *out_++ = "0123456789ABCDEF"[value >> 4];
        *out_++ = "0123456789ABCDEF"[value & 0xF];
    }

    QByteArray sealed()
    {
        *out_++ = VigorVHCodec::kEtx;
        const int size = int(out_ - bytes_.constData());
        byte(VigorVHCodec::checksum(bytes_.constData(), 1, size));
        bytes_.resize(size + 2);
        return bytes_;
    }

private:
    QByteArray bytes_;
    char *out_ = nullptr;
};

// Reply length for data_bytes data bytes; 0 when no int can hold it.
int replyLength(qint64 data_bytes)
{
    const qint64 length = VigorVHCodec::kReplyFrameBytes + 2 * data_bytes;
    if (length < VigorVHCodec::kReplyFrameBytes || length > std::numeric_limits<int>::max())
        return 0;
    return int(length);
}

VigorVHCodec::Frame frameOf(FrameWriter &writer, qint64 reply_data_bytes)
{
    VigorVHCodec::Frame frame;
    frame.bytes = writer.sealed();
    frame.reply_length = replyLength(reply_data_bytes);
    return frame;
}

int elementBytes(VigorVHDeviceKind kind)
{
    return kind == VigorVHDeviceKind::Word ? 2 : 4;
}

// Host byte i, or 0 where the host's array ends.
unsigned char hostByte(const QByteArray &data, qint64 i)
{
    return i < data.size() ? static_cast<unsigned char>(data.constData()[i]) : 0;
}

// The count field of a request: bytes read or written; -1 for a single bit, which has none.
qint64 countField(bool read, VigorVHDeviceKind kind, qint64 index, int count)
{
    if (kind != VigorVHDeviceKind::Bit)
        return qint64(elementBytes(kind)) * count;
    if (read)
        return (index + count - 1) / 8 - index / 8 + 1;   // the bytes that hold the bits
    return count == 1 ? -1 : count / 8;
}

// The address field: byte address, or the bit address of a single bit; -1
// for a bit number below 0, which has no byte and bit position.
qint64 addressField(const VigorVHDevice &device, qint64 index, bool single_bit)
{
    if (device.kind != VigorVHDeviceKind::Bit)
        return device.base + elementBytes(device.kind) * index;
    if (index < 0)
        return -1;
    return single_bit ? qint64(device.base) * 8 + index : device.base + index / 8;
}

int fieldsOf(const VigorVHRequest &request, const VigorVHDevice *device)
{
    if (!device)
        return Protocol_Invalid_Device;
    // Every field is sent whole: a wider value would shift the fields after
    // it, a cut one would name another element, station or count.
    const qint64 index = device->wireIndex(request.number);
    const bool single_bit = device->kind == VigorVHDeviceKind::Bit && !request.isRead()
                            && request.count == 1;
    const qint64 where = addressField(*device, index, single_bit);
    if (where < 0 || where > kFourDigits)
        return Protocol_Invalid_Device;
    if (request.station < 0 || request.station > kTwoDigits || request.count < 0)
        return Protocol_Invalid_Length;
    if (countField(request.isRead(), device->kind, index, request.count) > kTwoDigits)
        return Protocol_Invalid_Length;
    return Status_Ok;
}
} // namespace

int VigorVHCodec::checkFields(const VigorVHRequest &request)
{
    return fieldsOf(request, VigorVHDeviceTable::find(request.device));
}

VigorVHCodec::Frame VigorVHCodec::compose(const VigorVHRequest &request, const QByteArray &data)
{
    const VigorVHDevice *known = VigorVHDeviceTable::find(request.device);
    Frame refused;
    refused.status = fieldsOf(request, known);
    if (refused.status != Status_Ok)
        return refused;
    const VigorVHDevice &device = *known;
    const int index = int(device.wireIndex(request.number));   // within int: its address fits 16 bits
    const int station = request.station;
    const int count = request.count;
    if (device.kind == VigorVHDeviceKind::Bit) {
        return request.isRead() ? readBits(station, device.base, index, count)
                                : writeBits(station, device.base, index, count, data);
    }
    const int size = elementBytes(device.kind);
    return request.isRead() ? readWords(station, device.base, size, index, count)
                            : writeWords(station, device.base, size, index, count, data);
}

VigorVHCodec::Frame VigorVHCodec::readBits(int station, qint64 base, int index, int count)
{
    const qint64 first = index / 8;
    const qint64 bytes = (qint64(index) + count - 1) / 8 - first + 1;
    FrameWriter writer(station, "51", 0);
    writer.hex(base + first, 4);
    writer.hex(bytes, 2);
    return frameOf(writer, bytes);
}

VigorVHCodec::Frame VigorVHCodec::readWords(int station, qint64 base, int element_bytes, int index,
                                            int count)
{
    const qint64 bytes = qint64(element_bytes) * count;
    FrameWriter writer(station, "51", 0);
    writer.hex(base + qint64(element_bytes) * index, 4);
    writer.hex(bytes, 2);
    return frameOf(writer, bytes);
}

VigorVHCodec::Frame VigorVHCodec::writeBits(int station, qint64 base, int index, int count,
                                            const QByteArray &bits)
{
    if (count == 1) {
        // Only the value 1 sets the bit.
        FrameWriter writer(station, hostByte(bits, 0) == 1 ? "70" : "71", 0);
        writer.hex(((base + index / 8) * 8 + index % 8) & 0xFFFF, 4);
        return frameOf(writer, 0);
    }
    const qint64 bytes = count / 8;
    FrameWriter writer(station, "61", bytes);
    writer.hex(base + index / 8, 4);
    writer.hex(bytes, 2);
    const QByteArray packed = packBits(bits, bytes);
    for (char byte : packed)
        writer.byte(static_cast<unsigned char>(byte));
    return frameOf(writer, 0);
}

VigorVHCodec::Frame VigorVHCodec::writeWords(int station, qint64 base, int element_bytes, int index,
                                             int count, const QByteArray &bytes)
{
    const qint64 size = qint64(element_bytes) * count;
    FrameWriter writer(station, "61", size);
    writer.hex(base + qint64(element_bytes) * index, 4);
    writer.hex(size, 2);
    const qint64 given = qMin<qint64>(size, bytes.size());
    for (qint64 i = 0; i < given; ++i)
        writer.byte(static_cast<unsigned char>(bytes.constData()[i]));
    for (qint64 i = given; i < size; ++i)
        writer.byte(0);   // where the host's array ends
    return frameOf(writer, 0);
}

QByteArray VigorVHCodec::packBits(const QByteArray &bits, qint64 bytes)
{
    QByteArray packed;
    if (bytes <= 0)
        return packed;
    packed.fill('\0', int(bytes));
    char *out = packed.data();
    const char *in = bits.constData();
    const qint64 given = qMin<qint64>(bits.size(), 8 * bytes);
    for (qint64 i = 0; i < given; ++i) {
        if (in[i] != 0)
            out[i / 8] = char(out[i / 8] | (1 << (i % 8)));
    }
    return packed;
}
