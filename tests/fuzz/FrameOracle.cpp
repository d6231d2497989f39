#include "FrameOracle.h"

#include <QMap>

#include "DrvStatus.h"
#include "TestFrames.h"

namespace FrameOracle {
namespace {
const char *const kNames[] = {"X", "Y", "M",  "S", "SM", "TC", "CC", "TS", "CS", "T", "SD",
                              "C", "CL", "D", "d", "",   "Q",  "DD", "M ", "sm", "CL2"};

// The checksum characters of a frame of at least 3 bytes: the sum of its
// bytes after STX up to and including ETX.
QByteArray checksumOf(const QByteArray &frame)
{
    return checksumDigits(QByteArray::fromRawData(frame.constData() + 1, int(frame.size()) - 3));
}

int digit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return 0;
}
} // namespace

int kind(const QString &device)
{
    static const QString kBits[] = {"X", "Y", "M", "S", "SM", "TC", "CC", "TS", "CS"};
    static const QString kWords[] = {"T", "SD", "C", "D"};
    for (const QString &name : kBits) {
        if (device == name)
            return 1;
    }
    for (const QString &name : kWords) {
        if (device == name)
            return 2;
    }
    return device == QLatin1String("CL") ? 3 : 0;
}

QString deviceName(int pick)
{
    const int n = int(sizeof kNames / sizeof kNames[0]);
    return QString::fromLatin1(kNames[((pick % n) + n) % n]);
}

bool sealed(const QByteArray &frame)
{
    if (frame.size() < 4 || frame[0] != '\x02' || frame[frame.size() - 3] != '\x03')
        return false;
    return frame.right(2) == checksumOf(frame);
}

void seal(QByteArray &frame)
{
    frame[0] = '\x02';
    frame[frame.size() - 3] = '\x03';
    const QByteArray digits = checksumOf(frame);
    frame[frame.size() - 2] = digits[0];
    frame[frame.size() - 1] = digits[1];
}

bool errorFieldOk(const QByteArray &reply)
{
    auto decimal = [&](int i) { return reply[i] >= '0' && reply[i] <= '9' ? reply[i] - '0' : 0; };
    const int field = 10 * decimal(5) + decimal(6);
    return field != 10 && field != 11 && field != 12 && field != 14 && field != 28 && field != 30;
}

QByteArray dataBytes(const QByteArray &reply)
{
    QByteArray bytes;
    for (int i = 7; i + 1 < reply.size() - 2; i += 2)
        bytes.append(char(digit(reply[i]) * 16 + digit(reply[i + 1])));
    return bytes;
}

QByteArray readValues(const QString &device, int address, int count, const QByteArray &reply)
{
    const QByteArray bytes = dataBytes(reply);
    if (kind(device) != 1)
        return bytes;
    if (address < 0)
        return QByteArray("no bit below bit 0");
    QByteArray bits;
    for (qint64 bit = address % 8; bit < qint64(bytes.size()) * 8 && bits.size() < count; ++bit)
        bits.append(char((static_cast<unsigned char>(bytes[int(bit / 8)]) >> (bit % 8)) & 1));
    return bits;
}

bool driverStatus(int status)
{
    return statusName(status) && status != Function_Not_Supported && status != No_Device_Check;
}

namespace {
int baseAddress(const QString &device)
{
    static const QMap<QString, int> kBases{
        {"X", 0x0000},  {"Y", 0x0040},  {"M", 0x0080},  {"S", 0x0300},  {"TS", 0x0380},
        {"CS", 0x03A0}, {"SM", 0x03E0}, {"TC", 0x0780}, {"CC", 0x07A0}, {"T", 0x1400},
        {"SD", 0x1600}, {"C", 0x1800},  {"CL", 0x1A00}, {"D", 0x1C00}};
    return kBases.value(device, -1);
}

QByteArray hexField(qint64 value, int width)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(width, '0');
}
} // namespace

Frame frame(int direction, const QString &device, int address, int count, int station,
            const QByteArray &data)
{
    Frame out;
    const int base = baseAddress(device);
    if (base < 0 || kind(device) == 0) {
        out.refusal = Protocol_Invalid_Device;
        return out;
    }
    const bool numbered_from_9000 = device == QLatin1String("SM") || device == QLatin1String("SD");
    const qint64 index = qint64(address) - (numbered_from_9000 ? 9000 : 0);
    const bool bits = kind(device) == 1;
    const bool single_bit = bits && direction != 0 && count == 1;
    qint64 where = 0;
    if (bits && index < 0)
        where = -1;   // no bit below bit 0
    else if (single_bit)
        where = qint64(base) * 8 + index;
    else if (bits)
        where = base + index / 8;
    else
        where = base + (kind(device) == 2 ? 2 : 4) * index;
    if (where < 0 || where > 0xFFFF) {
        out.refusal = Protocol_Invalid_Device;
        return out;
    }
    qint64 bytes = 0;
    if (!bits)
        bytes = qint64(kind(device) == 2 ? 2 : 4) * count;
    else if (direction == 0)
        bytes = (index + count - 1) / 8 - index / 8 + 1;   // C division, as the frames count
    else
        bytes = count / 8;
    if (station < 0 || station > 0xFF || count < 0 || (!single_bit && bytes > 0xFF)) {
        out.refusal = Protocol_Invalid_Length;
        return out;
    }
    out.head = hexField(station, 2);
    if (single_bit) {
        out.head += (!data.isEmpty() && data.at(0) == 1 ? "70" : "71") + hexField(where, 4);
        out.length = 12;
        out.reply_length = 10;
        return out;
    }
    out.head += (direction == 0 ? "51" : "61") + hexField(where, 4) + hexField(bytes, 2);
    out.length = int(14 + (direction == 0 ? 0 : 2 * bytes));
    out.reply_length = int(10 + (direction == 0 ? 2 * bytes : 0));
    return out;
}

bool widened(int direction, const QString &device, int address, int count, qint64 &start, qint64 &bits)
{
    if (direction != 1 || kind(device) != 1 || count == 1 || address < 0 || count < 0
        || (address % 8 == 0 && count % 8 == 0))
        return false;
    start = address - address % 8;
    const qint64 end = qint64(address) + count;   // one past the last bit written
    bits = (end + 7) / 8 * 8 - start;
    if (count == 0)
        bits = 8;
    return true;
}

int replyLength(const QByteArray &request)
{
    if (request.size() < 11 || request.mid(3, 2) != "51")
        return 10;
    return 10 + 2 * request.mid(9, 2).toInt(nullptr, 16);
}

bool answers(const QByteArray &reply, int station, const QByteArray &command)
{
    if (reply.size() < 5)
        return false;
    bool ok = false;
    const int named = reply.mid(1, 2).toInt(&ok, 16);
    const bool hex_digits = QByteArray("0123456789ABCDEFabcdef").contains(reply.at(1))
                            && QByteArray("0123456789ABCDEFabcdef").contains(reply.at(2));
    return ok && hex_digits && named == station && reply.mid(3, 2) == command;
}

} // namespace FrameOracle
