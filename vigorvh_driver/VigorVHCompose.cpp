// Request frames: the device name and number become one VigorVH request, and
// the request tells how long its reply must be.
#include "VigorVH.h"

#include <limits>

#include "DrvStatus.h"

namespace {
// Upper-case hexadecimal with leading zeros up to width; the callers keep
// values within their fields.
void appendHex(QByteArray &frame, qint64 value, int width)
{
    const QByteArray digits = QByteArray::number(value, 16).toUpper();
    if (digits.size() < width)
        frame.append(QByteArray(width - digits.size(), '0'));
    frame.append(digits);
}

QByteArray frameHead(int station, const char *command)
{
    QByteArray frame(1, VigorVH::kStx);
    appendHex(frame, station, 2);
    frame.append(command);
    return frame;
}

// Bytes of one element of a word device: kind 2 is a word, anything else a double word.
int elementBytes(int kind)
{
    return kind == 2 ? 2 : 4;
}

// Host byte i, or 0 where the host's array ends.
unsigned char hostByte(const QByteArray &data, qint64 i)
{
    return i < data.size() ? static_cast<unsigned char>(data.constData()[i]) : 0;
}

// Data byte j of a multi-bit write: bit k is set when element 8 j + k is non-zero.
unsigned char packedBits(const QByteArray &data, qint64 j)
{
    unsigned char byte = 0;
    for (int k = 0; k < 8; ++k) {
        if (hostByte(data, 8 * j + k) != 0)
            byte = static_cast<unsigned char>(byte | (1 << k));
    }
    return byte;
}
} // namespace

qint64 VigorVH::CountField(int direction, int kind, qint64 index, int count)
{
    if (kind != 1)
        return qint64(elementBytes(kind)) * count;
    if (direction == kRead)
        return (index + count - 1) / 8 - index / 8 + 1;   // the bytes that hold the bits
    return count == 1 ? -1 : count / 8;
}

int VigorVH::ReplyLength(qint64 data_bytes)
{
    const qint64 length = kReplyFrameBytes + 2 * data_bytes;
    if (length < kReplyFrameBytes || length > std::numeric_limits<int>::max())
        return 0;
    return int(length);
}

qint64 VigorVH::BaseAddress(const QString &device) const
{
    return device_table_ ? device_table_->value(device, 0) : 0;
}

qint64 VigorVH::AddressField(int kind, const QString &device, qint64 index, bool single_bit) const
{
    const qint64 base = BaseAddress(device);
    if (kind != 1)
        return base + elementBytes(kind) * index;
    // A negative bit number has no byte and bit position.
    if (index < 0)
        return -1;
    return single_bit ? base * 8 + index : base + index / 8;
}

int VigorVH::CheckRequestFields(int direction, const QString &device, int address, int station,
                                int count)
{
    if (CheckDeviceType(direction, device) != Status_Ok)
        return Protocol_Invalid_Device;
    const int kind = DeviceKind(device);
    if (kind < 1 || kind > 3)
        return Protocol_Invalid_Device;
    // Every field is sent whole: a wider value would shift the fields after
    // it, a cut one would name another element, station or count.
    const qint64 index = WireIndex(device, address);
    const bool single_bit = kind == 1 && direction != kRead && count == 1;
    const qint64 where = AddressField(kind, device, index, single_bit);
    if (where < 0 || where > kFourDigits)
        return Protocol_Invalid_Device;
    if (station < 0 || station > kTwoDigits || count < 0)
        return Protocol_Invalid_Length;
    if (CountField(direction, kind, index, count) > kTwoDigits)
        return Protocol_Invalid_Length;
    return Status_Ok;
}

void VigorVH::AppendSealed(QByteArray &frame, QByteArray &request)
{
    frame.append(kEtx);
    appendHex(frame, CalcChecksum(frame.constData(), 1, int(frame.size())), 2);
    request.append(frame);
}

int VigorVH::ComposeRequest(int direction, const QString &device, int address, int,
                            QByteArray &data, QByteArray &request, int station, int, int count)
{
    const int fields = CheckRequestFields(direction, device, address, station, count);
    if (fields != Status_Ok) {
        last_status_ = fields;
        return 0;
    }
    const int number = int(WireIndex(device, address));   // within int: its address fits 16 bits
    const int kind = DeviceKind(device);
    QByteArray frame;
    int expected = 0;
    if (direction == kRead) {
        expected = kind == 1 ? BuildReadBits(station, device, number, count, frame)
                             : BuildReadWords(station, device, number, count, frame, kind);
    } else {
        expected = kind == 1 ? BuildWriteBits(station, device, number, count, data, frame)
                             : BuildWriteWords(station, device, number, count, data, frame, kind);
    }
    request.append(frame);
    return expected;
}

int VigorVH::BuildReadBits(int station, const QString &device, int address, int count,
                           QByteArray &request)
{
    const qint64 first = address / 8;
    const qint64 bytes = (qint64(address) + count - 1) / 8 - first + 1;
    QByteArray frame = frameHead(station, "51");
    appendHex(frame, BaseAddress(device) + first, 4);
    appendHex(frame, bytes, 2);
    AppendSealed(frame, request);
    return ReplyLength(bytes);
}

int VigorVH::BuildReadWords(int station, const QString &device, int address, int count,
                            QByteArray &request, int kind)
{
    const int size = elementBytes(kind);
    const qint64 bytes = qint64(size) * count;
    QByteArray frame = frameHead(station, "51");
    appendHex(frame, BaseAddress(device) + qint64(size) * address, 4);
    appendHex(frame, bytes, 2);
    AppendSealed(frame, request);
    return ReplyLength(bytes);
}

int VigorVH::BuildWriteBits(int station, const QString &device, int address, int count,
                            const QByteArray &data, QByteArray &request)
{
    QByteArray frame;
    if (count == 1) {
        // Only the value 1 sets the bit.
        frame = frameHead(station, hostByte(data, 0) == 1 ? "70" : "71");
        appendHex(frame, ((BaseAddress(device) + address / 8) * 8 + address % 8) & 0xFFFF, 4);
    } else {
        const qint64 bytes = count / 8;
        frame = frameHead(station, "61");
        appendHex(frame, BaseAddress(device) + address / 8, 4);
        appendHex(frame, bytes, 2);
        for (qint64 j = 0; j < bytes; ++j)
            appendHex(frame, packedBits(data, j), 2);
    }
    AppendSealed(frame, request);
    return ReplyLength(0);
}

int VigorVH::BuildWriteWords(int station, const QString &device, int address, int count,
                             const QByteArray &data, QByteArray &request, int kind)
{
    const int size = elementBytes(kind);
    const qint64 bytes = qint64(size) * count;
    QByteArray frame = frameHead(station, "61");
    appendHex(frame, BaseAddress(device) + qint64(size) * address, 4);
    appendHex(frame, bytes, 2);
    // Exactly the bytes the count announces, zeros where the host's array ends.
    for (qint64 i = 0; i < bytes; ++i)
        appendHex(frame, hostByte(data, i), 2);
    AppendSealed(frame, request);
    return ReplyLength(0);
}
