#include "FrameOracle.h"

#include "DrvStatus.h"

namespace FrameOracle {
namespace {
const char *const kNames[] = {"X", "Y", "M",  "S", "SM", "TC", "CC", "TS", "CS", "T", "SD",
                              "C", "CL", "D", "d", "",   "Q",  "DD", "M ", "sm", "CL2"};

unsigned char sum(const QByteArray &frame)
{
    unsigned sum = 0;
    for (int i = 1; i <= frame.size() - 3; ++i)
        sum += static_cast<unsigned char>(frame[i]);
    return static_cast<unsigned char>(sum);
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
    return frame.right(2) == QByteArray::number(sum(frame) | 0x100, 16).toUpper().right(2);
}

void seal(QByteArray &frame)
{
    frame[0] = '\x02';
    frame[frame.size() - 3] = '\x03';
    const QByteArray digits = QByteArray::number(sum(frame) | 0x100, 16).toUpper().right(2);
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

} // namespace FrameOracle
