// Request frames: the device name and number become one VigorVH request, and
// the request tells how long its reply must be.
#include "VigorVH.h"

#include <limits>

#include "DrvStatus.h"

namespace {
// Upper-case hexadecimal with leading zeros up to width; wider values keep every digit.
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

qint64 VigorVH::WriteBytes(int kind, int count, bool single_bit)
{
    if (kind == 1)
        return single_bit ? 0 : count / 8;
    return qint64(elementBytes(kind)) * count;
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

bool VigorVH::AddressExists(int kind, const QString &device, qint64 index, bool single_bit) const
{
    const qint64 base = BaseAddress(device);
    // A negative bit number has no byte and bit position; a bit address must fit its 16 bits.
    if (kind == 1)
        return index >= 0 && (!single_bit || base * 8 + index <= 0xFFFF);
    return base + elementBytes(kind) * index >= 0;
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
    if (CheckDeviceType(direction, device) != Status_Ok) {
        last_status_ = Protocol_Invalid_Device;
        return 0;
    }
    const qint64 index = WireIndex(device, address);
    const int kind = DeviceKind(device);
    const bool single_bit = direction != kRead && count == 1;
    if (kind < 1 || kind > 3 || !AddressExists(kind, device, index, single_bit)) {
        last_status_ = Protocol_Invalid_Device;
        return 0;
    }
    // Numbers no hexadecimal field can carry: no frame, which the loop reports as a length fault.
    if (station < 0 || count < 0)
        return 0;
    // Nor a write of more bytes than the 16-bit byte addresses reach: no PLC
    // takes it, and its frame would outgrow memory.
    if (direction != kRead && WriteBytes(kind, count, single_bit) > kAddressSpace)
        return 0;
    const int number = int(index);   // AddressExists keeps it within int
    QByteArray frame;
    int expected = 0;
    if (direction == kRead) {
        expected = kind == 1 ? BuildReadBits(station, device, number, count, frame)
                             : BuildReadWords(station, device, number, count, frame, kind);
    } else {
        expected = kind == 1 ? BuildWriteBits(station, device, number, count, data, frame)
                             : BuildWriteWords(station, device, number, count, data, frame, kind);
    }
    // A reply too long to announce leaves no frame behind.
    if (expected > 0)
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
