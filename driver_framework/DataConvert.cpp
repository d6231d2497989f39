/*
 * Converts numbers to and from wire bytes, raw or as hexadecimal character pairs, and to and from
 * digit text. Towards the wire, values are loaded from memory, split into bytes by shifts and
 * appended; from the wire, bytes are gathered by shifts into a 32-bit value and then stored. The
 * two directions share one pair of conventions, the order code and the hex flag. The internal
 * helpers check neither pointers nor ranges, so the public functions validate before they call
 * them. No state is kept between calls.
 */
#include "DataConvert.h"

#include <QDebug>

#include <cstring>

#include "DrvStatus.h"
#include "FrameworkLogging.h"
#include "HexDigits.h"

namespace {
// Compared for equality only, so any other order code counts as most significant byte first.
constexpr int kLsbFirst = 1;

bool isGroup(int group)
{
    return group >= 1 && group <= 4;
}

// Wire characters that carry one byte.
int charsPerByte(bool hex)
{
    return hex ? 2 : 1;
}

void appendWireByte(QByteArray &out, quint8 byte, bool hex)
{
    // The high half goes first: 0x3A becomes the character for 3, then the one for A.
    if (hex) {
        out.append(value2Hex(char(byte >> 4)));
        out.append(value2Hex(char(byte & 0x0F)));
    } else {
        out.append(char(byte));
    }
}

// The width bytes of value, least or most significant first.
void appendWireValue(QByteArray &out, quint32 value, int width, bool lsbFirst, bool hex)
{
    for (int j = 0; j < width; ++j) {
        // For width 4, most significant first, the shifts run 24, 16, 8, 0; least significant
        // first they run 0, 8, 16, 24.
        const int shift = 8 * (lsbFirst ? j : width - 1 - j);
        appendWireByte(out, quint8(value >> shift), hex);
    }
}

// Loads and stores through memcpy: the caller's values need not be aligned.
quint32 loadNative(const char *p, int width)
{
    if (width == 2) {
        quint16 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    if (width == 4) {
        quint32 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // The cast keeps 0xFF at 255 where char is signed, instead of extending it to 0xFFFFFFFF.
    return quint8(*p);
}

void storeNative(char *p, quint32 value, int width)
{
    if (width == 2) {
        const quint16 v = quint16(value);
        std::memcpy(p, &v, sizeof v);
    } else if (width == 4) {
        std::memcpy(p, &value, sizeof value);
    } else {
        *p = char(value);
    }
}

void appendNativeValues(QByteArray &out, const char *values, int width, qint64 count, int order,
                        bool hex)
{
    // The 64-bit index keeps i * width from overflowing int when count is large.
    for (qint64 i = 0; i < count; ++i)
        appendWireValue(out, loadNative(values + i * width, width), width, order == kLsbFirst, hex);
}

// Byte number index of wire: one raw byte or one pair of hexadecimal digits.
quint8 wireByte(const uchar *wire, qint64 index, bool hex)
{
    if (!hex)
        return wire[index];
    // index counts bytes, not characters, so byte 3 sits in characters 6 and 7.
    return quint8((hex2Value(wire[2 * index]) << 4) | hex2Value(wire[2 * index + 1]));
}

// The value of the group bytes from byte number first on.
quint32 wireGroup(const uchar *wire, qint64 first, int group, int order, bool hex)
{
    quint32 value = 0;
    for (int j = 0; j < group; ++j) {
        const int shift = 8 * (order == kLsbFirst ? j : group - 1 - j);
        // Widened before the shift, as a byte moved up by 24 could reach the sign bit of an int.
        // The bytes 12 34 (hexadecimal) give 0x3412 for order 1 and 0x1234 otherwise.
        value |= quint32(wireByte(wire, first + j, hex)) << shift;
    }
    return value;
}

bool rejectCompose()
{
    qCDebug(lcToolkit) << "composeDataArray: Invalid parameter!";
    return false;
}

QByteArray digitsOf(quint32 value, quint32 base)
{
    QByteArray text;
    // Digits come out lowest first, hence the prepend. Zero yields an empty text, so a zero shows
    // only through the padding that zeroFilled adds.
    for (; value != 0; value /= base) {
        const char d = char(value % base);
        text.prepend(d <= 9 ? char('0' + d) : char('A' + d - 10));
    }
    return text;
}

QByteArray zeroFilled(QByteArray text, int width)
{
    // Pads only: a text longer than width is kept whole, never cut.
    if (text.size() < width)
        text.prepend(QByteArray(width - text.size(), '0'));
    return text;
}

bool numberFormatValid(int width, unsigned int base)
{
    if (base < 2 || base > 36) {
        qCDebug(lcToolkit) << "number2Str: Numerical base error!";
        return false;
    }
    // Only the upper bound is checked; zero or a negative width passes and means no padding.
    if (width > 32) {
        qCDebug(lcToolkit) << "number2Str: Filed width error!";
        return false;
    }
    return true;
}
} // namespace

int hostByteOrder()
{
    return kLsbFirst;
}

unsigned short byteOrder16(unsigned short value, int order)
{
    if (order == kLsbFirst)
        return value;
    // The operands are promoted to int, so the cast must drop what the left shift moved above bit
    // 15: 0x1234 gives 0x3412.
    return static_cast<unsigned short>((value >> 8) | (value << 8));
}

unsigned int byteOrder32(unsigned int value, int order)
{
    if (order == kLsbFirst)
        return value;
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u)
           | (value << 24);
}

void appendByte(QByteArray &out, char byte, bool hex)
{
    appendWireByte(out, quint8(byte), hex);
}

void appendWord(QByteArray &out, unsigned short value, bool littleEndian, bool hex)
{
    appendWireValue(out, value, 2, littleEndian, hex);
}

void appendDword(QByteArray &out, unsigned int value, bool littleEndian, bool hex)
{
    appendWireValue(out, value, 4, littleEndian, hex);
}

int appendValues(QByteArray &out, const void *values, int width, int count, int order, bool hex)
{
    if (values && count > 0 && (width == 1 || width == 2 || width == 4))
        appendNativeValues(out, static_cast<const char *>(values), width, count, order, hex);
    return 0;
}

bool composeDataArray(QByteArray &out, const char *values, int size, int group, int order,
                      bool hex)
{
    if (!values || !isGroup(group))
        return rejectCompose();
    if (size <= 0)
        return true;
    // isGroup lets 3 through because groupBytes handles it, but there is no 3-byte native value to
    // load here. Tested before the size, so it fails without a message whatever the size is.
    if (group == 3)
        return false;
    if (size % group != 0)
        return rejectCompose();
    appendNativeValues(out, values, group, size / group, order, hex);
    return true;
}

unsigned int bytes2Number(const QByteArray &wire, bool littleEndian, bool hex)
{
    const uchar *bytes = reinterpret_cast<const uchar *>(wire.constData());
    const qint64 n = wire.size() / charsPerByte(hex);
    quint32 result = 0;
    for (qint64 j = 0; j < n; ++j) {
        // Bytes above the fourth would fall outside the 32-bit result.
        const qint64 shift = 8 * (littleEndian ? j : n - 1 - j);
        // With five bytes 01 to 05, most significant first, the first has shift 32 and is skipped,
        // giving 0x02030405.
        if (shift < 32)
            result |= quint32(wireByte(bytes, j, hex)) << shift;
    }
    return result;
}

bool composeDataArray(QByteArray &out, const unsigned char *wire, int size, int group, int order,
                      bool hex)
{
    // Cleared before any check so that every failure leaves out empty. wire must therefore not
    // point into out's own data.
    out.clear();
    if (!wire || !isGroup(group) || size < 0)
        return rejectCompose();
    if (size == 0)
        return true;
    if (group == 3)
        return false;
    if (size % (group * charsPerByte(hex)) != 0)
        return rejectCompose();
    const int n = size / charsPerByte(hex);
    out.resize(n);
    // n is a multiple of group here, so the last store ends exactly at the end of out.
    for (qint64 first = 0; first < n; first += group)
        storeNative(out.data() + first, wireGroup(wire, first, group, order, hex), group);
    return true;
}

int groupBytes(void *dest, int destSize, const QByteArray &wire, int start, int size, int group,
               int order, bool hex)
{
    if (!isGroup(group)) {
        qCDebug(lcToolkit).nospace() << "Warning: Not support byte group operation of " << group;
        return Link_Unavailable;
    }
    // Decided before dest is looked at, so an empty request succeeds even with a null dest.
    if (size <= 0)
        return Status_Ok;
    const int perGroup = group * charsPerByte(hex);
    // The sum is made in 64 bits, as start + size could overflow int and slip past the range
    // check.
    if (!dest || start < 0 || qint64(start) + size > wire.size() || size % perGroup != 0)
        return Link_Unavailable;
    const qint64 groups = size / perGroup;
    // For example, 12 hex characters in groups of 2 make 3 groups and need 6 bytes in dest.
    if (destSize < groups * group)
        return Link_Unavailable;

    // start counts characters with hex, so it is added to the pointer here, before wireGroup
    // indexes by byte.
    const uchar *first = reinterpret_cast<const uchar *>(wire.constData()) + start;
    uchar *out = static_cast<uchar *>(dest);
    for (qint64 g = 0; g < groups; ++g) {
        const quint32 value = wireGroup(first, g * group, group, order, hex);
        // Written byte by byte, which also serves a group of 3 with no gap between values.
        for (int j = 0; j < group; ++j)
            out[g * group + j] = uchar(value >> (8 * j));
    }
    return Status_Ok;
}

int str2Number(const QByteArray &digits, unsigned int base)
{
    if (base < 2 || base > 36) {
        qCDebug(lcToolkit) << "str2Number: Numerical base error!";
        return 0;
    }
    quint32 result = 0;   // unsigned, so that overflow wraps
    bool negative = false;
    for (const char c : digits) {
        // A zero byte ends the number, as in a C string.
        if (c == '\0')
            break;
        if (c == '-')
            negative = true;
        else
            result = result * base + quint32(hex2Value(uchar(c)));
    }
    return static_cast<int>(negative ? 0u - result : result);
}

QByteArray number2Str(unsigned int value, int width, unsigned int base)
{
    if (!numberFormatValid(width, base))
        return QByteArray();
    return zeroFilled(digitsOf(value, base), width);
}

QByteArray number2Str(int value, int width, unsigned int base)
{
    // Other bases take the unsigned path: -1 in base 16 gives FFFFFFFF.
    if (value >= 0 || base != 10)
        return number2Str(static_cast<unsigned int>(value), width, base);
    if (!numberFormatValid(width, base))
        return QByteArray();
    // The sign leads and counts towards width, as in printf's "%0*d"; a width
    // of one or less (INT_MIN included) asks for no padding.
    const int digits_width = width > 1 ? width - 1 : 0;
    // Subtracting in unsigned gives the magnitude even for INT_MIN, which has no positive int. -5
    // with width 4 becomes -005.
    return '-' + zeroFilled(digitsOf(0u - static_cast<unsigned int>(value), 10), digits_width);
}

int rebaseNumber(int value, int toBase, int fromBase)
{
    if (fromBase == 0)
        return 0;
    // Exact integer powers, wrapping at 32 bits: a floating-point power can
    // come out just below the integer and be rounded down a whole unit.
    quint32 result = 0;
    quint32 power = 1;
    qint64 rest = value;   // 64-bit: the minimum divided by -1 does not overflow
    for (int k = 0;; ++k) {
        const qint64 quotient = rest / fromBase;
        // 0x12 (18) from base 16 to base 10 gives 2 * 1 + 1 * 10 = 12. A negative value has
        // negative remainders, which wrap and add up to the negative result.
        result += quint32(rest % fromBase) * power;
        // The limit of eight digits also ends the loop for fromBase 1, where the quotient never
        // shrinks.
        if (quotient == 0 || k == 7)
            break;
        rest = quotient;
        power *= quint32(toBase);
    }
    return static_cast<int>(result);
}
