/*
 * Computes what a request frame must hold, which replies count as valid and which values they
 * carry, so that a test can compare a driver with it. For a request, frame() classifies the
 * device, turns its number into a protocol address, counts the bytes and then either names a
 * refusal or fills in the fields and both lengths. For a reply, sealed(), errorFieldOk() and
 * answers() judge separate parts, and readValues() decodes the data without repeating those
 * checks. The functions share constant tables and keep no state between calls.
 */
#include "FrameOracle.h"

#include <QMap>

#include <array>

#include "DrvStatus.h"
#include "TestFrames.h"

namespace FrameOracle {
namespace {
// The first fourteen are devices; the rest are near misses in case, length or a trailing space,
// plus the empty name. deviceName() picks by position, so reordering the list changes what a saved
// fuzz input means.
const char *const kNames[] = {"X", "Y", "M",  "S", "SM", "TC", "CC", "TS", "CS", "T", "SD",
                              "C", "CL", "D", "d", "",   "Q",  "DD", "M ", "sm", "CL2"};

// The checksum characters of a frame of at least 3 bytes: the sum of its
// bytes after STX up to and including ETX.
QByteArray checksumOf(const QByteArray &frame)
{
    // In a 14-byte frame this covers offsets 1 to 11, with ETX at 11 and the digits at 12 and 13.
    // The view copies nothing and is used only within this call.
    return checksumDigits(QByteArray::fromRawData(frame.constData() + 1, int(frame.size()) - 3));
}

// A character that is no hex digit counts as 0, so decoding cannot fail; answers() therefore tests
// the characters itself first.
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
    static const char *const kBits[] = {"X", "Y", "M", "S", "SM", "TC", "CC", "TS", "CS"};
    static const char *const kWords[] = {"T", "SD", "C", "D"};
    for (const char *name : kBits) {
        if (device == QLatin1String(name))
            return 1;
    }
    for (const char *name : kWords) {
        if (device == QLatin1String(name))
            return 2;
    }
    return device == QLatin1String("CL") ? 3 : 0;
}

QString deviceName(int pick)
{
    constexpr int n = int(sizeof kNames / sizeof kNames[0]);
    // Made once: every run shares them.
    static const std::array<QString, n> kStrings = [] {
        std::array<QString, n> strings;
        for (int i = 0; i < n; ++i)
            strings[size_t(i)] = QString::fromLatin1(kNames[i]);
        return strings;
    }();
    // The remainder keeps the sign of pick in C++, so n is added before the second one: with 21
    // names, -1 becomes 20, the last name.
    return kStrings[size_t(((pick % n) + n) % n)];
}

bool sealed(const QByteArray &frame)
{
    // Four bytes is the least that works: at three, STX and ETX would have to be the same byte.
    if (frame.size() < 4 || frame[0] != '\x02' || frame[frame.size() - 3] != '\x03')
        return false;
    const QByteArray digits = checksumOf(frame);
    return frame[frame.size() - 2] == digits[0] && frame[frame.size() - 1] == digits[1];
}

void seal(QByteArray &frame)
{
    frame[0] = '\x02';
    // ETX is part of the sum, so it must be in place before the checksum is taken.
    frame[frame.size() - 3] = '\x03';
    const QByteArray digits = checksumOf(frame);
    frame[frame.size() - 2] = digits[0];
    frame[frame.size() - 1] = digits[1];
}

// Needs at least 7 bytes, as offsets 5 and 6 are read unchecked. A character that is no digit
// counts as 0, so "1A" reads as 10 and is an error.
bool errorFieldOk(const QByteArray &reply)
{
    auto decimal = [&](int i) { return reply[i] >= '0' && reply[i] <= '9' ? reply[i] - '0' : 0; };
    const int field = 10 * decimal(5) + decimal(6);
    return field != 10 && field != 11 && field != 12 && field != 14 && field != 28 && field != 30;
}

QByteArray dataBytes(const QByteArray &reply)
{
    QByteArray bytes;
    const char *text = reply.constData();
    // A 14-byte reply gives the pairs at 7 and 9. An odd last digit is paired with ETX, which
    // counts as 0, so a lone "5" becomes 0x50.
    for (int i = 7; i + 1 < reply.size() - 2; i += 2)
        bytes.append(char(digit(text[i]) * 16 + digit(text[i + 1])));
    return bytes;
}

QByteArray readValues(const QString &device, int address, int count, const QByteArray &reply)
{
    const QByteArray bytes = dataBytes(reply);
    if (kind(device) != 1)
        return bytes;
    if (address < 0)
        return QByteArray("no bit below bit 0");
    // SM numbers start at 9000, a multiple of 8, so the raw address gives the same bit position as
    // the index frame() uses.
    const qint64 first = address % 8;
    // Address 11 and count 7 with two data bytes: first is 3, 13 bits are left, so n is 7. The
    // lower bound turns a negative count or an empty reply into no values.
    const qint64 n = qBound<qint64>(0, qMin<qint64>(count, qint64(bytes.size()) * 8 - first), bytes.size() * 8);
    QByteArray bits(int(n), '\0');
    const unsigned char *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    char *out = bits.data();
    for (qint64 i = 0; i < n; ++i)
        out[i] = char((data[(first + i) / 8] >> ((first + i) % 8)) & 1);
    return bits;
}

bool driverStatus(int status)
{
    return statusName(status) && status != Function_Not_Supported && status != No_Device_Check;
}

namespace {
int baseAddress(const QString &device)
{
    // Bases of bit devices count bytes; frame() multiplies them by 8 for a single-bit write, so M5
    // becomes 0x80 * 8 + 5 = 0x405.
    static const QMap<QString, int> kBases{
        {"X", 0x0000},  {"Y", 0x0040},  {"M", 0x0080},  {"S", 0x0300},  {"TS", 0x0380},
        {"CS", 0x03A0}, {"SM", 0x03E0}, {"TC", 0x0780}, {"CC", 0x07A0}, {"T", 0x1400},
        {"SD", 0x1600}, {"C", 0x1800},  {"CL", 0x1A00}, {"D", 0x1C00}};
    return kBases.value(device, -1);
}

// value (0 or more) in upper-case hex, with leading zeros up to width.
QByteArray hexField(qint64 value, int width)
{
    // Sixteen digits hold any positive qint64. They are produced lowest first and appended in
    // reverse; a value too wide for the field is not cut, so callers check the range beforehand.
    char digits[16];
    int n = 0;
    for (; value > 0; value /= 16)
        digits[n++] = "0123456789ABCDEF"[value % 16];
    QByteArray field(qMax(width - n, 0), '0');
    while (n > 0)
        field.append(digits[--n]);
    return field;
}

// The bytes a write carries: the host's bits packed eight a byte, or its
// words' bytes; what the host's data does not reach is 0.
QByteArray writeBytes(bool bits, qint64 bytes, const QByteArray &data)
{
    QByteArray out(int(bytes), '\0');
    char *to = out.data();
    const char *from = data.constData();
    // Lowest bit first: host values 1, 0, 0, 1 give 0x09. Values beyond the byte count are
    // ignored.
    for (qint64 i = 0; i < data.size() && i < (bits ? 8 * bytes : bytes); ++i) {
        if (!bits)
            to[i] = from[i];
        else if (from[i] != 0)
            to[i / 8] = char(to[i / 8] | (1 << (i % 8)));
    }
    return out;
}
} // namespace

Frame frame(int direction, const QString &device, int address, int count, int station,
            const QByteArray &data)
{
    Frame out;
    const int base = baseAddress(device);
    const int device_kind = kind(device);
    // The refusals are tested in a fixed order, device and address before length, so a request
    // wrong in several ways reports the first.
    if (base < 0 || device_kind == 0) {
        out.refusal = Protocol_Invalid_Device;
        return out;
    }
    const bool numbered_from_9000 = device == QLatin1String("SM") || device == QLatin1String("SD");
    const qint64 index = qint64(address) - (numbered_from_9000 ? 9000 : 0);
    const bool bits = device_kind == 1;
    const bool single_bit = bits && direction != 0 && count == 1;
    qint64 where = 0;
    // Tested apart because division rounds towards zero: -3 / 8 is 0 and would pass as the
    // device's first byte.
    if (bits && index < 0)
        where = -1;   // no bit below bit 0
    else if (single_bit)
        where = qint64(base) * 8 + index;
    else if (bits)
        where = base + index / 8;
    else
        where = base + (device_kind == 2 ? 2 : 4) * index;
    if (where < 0 || where > 0xFFFF) {
        out.refusal = Protocol_Invalid_Device;
        return out;
    }
    qint64 bytes = 0;
    if (!bits)
        bytes = qint64(device_kind == 2 ? 2 : 4) * count;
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
        // Only a first byte of exactly 1 selects "70"; a 2 gives "71", unlike in writeBytes(),
        // where any non-zero value sets the bit.
        out.head += (!data.isEmpty() && data.at(0) == 1 ? "70" : "71") + hexField(where, 4);
        out.length = 12;
        out.reply_length = 10;
        return out;
    }
    // Station 1 reading two words from D10: the address is 0x1C00 + 20, the count 4 bytes, so head
    // is "01511C1404", the frame 14 bytes and the reply 18.
    out.head += (direction == 0 ? "51" : "61") + hexField(where, 4) + hexField(bytes, 2);
    if (direction != 0)
        out.data = writeBytes(bits, bytes, data).toHex().toUpper();
    out.length = int(14 + (direction == 0 ? 0 : 2 * bytes));
    out.reply_length = int(10 + (direction == 0 ? 2 * bytes : 0));
    return out;
}

bool widened(int direction, const QString &device, int address, int count, qint64 &start, qint64 &bits)
{
    // A single bit has its own command and whole bytes need no merging, so neither is widened. On
    // false, start and bits are left untouched.
    if (direction != 1 || kind(device) != 1 || count == 1 || address < 0 || count < 0
        || (address % 8 == 0 && count % 8 == 0))
        return false;
    start = address - address % 8;
    const qint64 end = qint64(address) + count;   // one past the last bit written
    // Address 11 and count 7: start is 8, end is 18, rounded up to 24, so bits is 16.
    bits = (end + 7) / 8 * 8 - start;
    if (count == 0)
        bits = 8;
    return true;
}

int replyLength(const QByteArray &request)
{
    // The command sits at offset 3 and the byte count at 9, so a read needs 11 bytes before its
    // count can be taken.
    if (request.size() < 11 || request.mid(3, 2) != "51")
        return 10;
    return 10 + 2 * request.mid(9, 2).toInt(nullptr, 16);
}

bool answers(const QByteArray &reply, int station, const QByteArray &command)
{
    if (reply.size() < 5 || command.size() != 2)
        return false;
    const auto isHexDigit = [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
    };
    const char *text = reply.constData();
    // Without this test "G1" would pass for station 1, as digit() turns the G into 0.
    if (!isHexDigit(text[1]) || !isHexDigit(text[2]))
        return false;
    const int named = digit(text[1]) * 16 + digit(text[2]);
    return named == station && text[3] == command.at(0) && text[4] == command.at(1);
}

} // namespace FrameOracle
