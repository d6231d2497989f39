/*
 * Converts between the raw byte array of a device request and single values as text or JSON. A
 * codec is fixed at construction to one device, format and word order. The device's kind and the
 * format settle the width in valueBytes(), and the offsets and count conversions follow from it.
 * Reading goes through raw(), which puts a value's bits together, and then text() or json()
 * interprets them; encode() runs the other way and ends in appendRaw(). The device is held by
 * pointer, so it must outlive the codec.
 */
#include "ValueCodec.h"

#include <QStringList>

#include <cmath>
#include <cstring>

#include "NumberText.h"

namespace {
struct FormatName
{
    ValueCodec::Format format;
    const char *name;
};

// Default has no row, so it can't be chosen by name and nameOf() gives "" for it. A new format
// needs a row here and its name in the literal of formatNames().
const FormatName kFormats[] = {
    {ValueCodec::U16, "u16"}, {ValueCodec::S16, "s16"},     {ValueCodec::Hex, "hex"},
    {ValueCodec::U32, "u32"}, {ValueCodec::S32, "s32"},     {ValueCodec::Float, "float"},
    {ValueCodec::Bits, "bits"},
};

// Binary digits of value, most significant first, '_' between groups of four,
// so that the text can be written back as a value.
QString binaryText(quint32 value, int bits)
{
    QString text = QStringLiteral("0b");
    for (int bit = bits - 1; bit >= 0; --bit) {
        text += QLatin1Char((value >> bit) & 1 ? '1' : '0');
        // For 16 bits the separators follow bits 12, 8 and 4, so 0x1234 gives
        // 0b0001_0010_0011_0100; the test for bit > 0 prevents a trailing one.
        if (bit > 0 && bit % 4 == 0)
            text += QLatin1Char('_');
    }
    return text;
}

// Copies the bits instead of converting the number: 0x3F800000 becomes 1.0. memcpy is used because
// reading through a cast pointer would break the aliasing rules.
float asFloat(quint32 raw)
{
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

quint32 floatBits(float value)
{
    quint32 raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}
} // namespace

// Default is settled here once, so the later switches needn't know the device's kind. A bit device
// keeps Default, and its methods branch on isBit() before they look at the format.
ValueCodec::ValueCodec(const DeviceInfo *device, Format format, WordOrder order)
    : device_(device), format_(format), order_(order)
{
    if (format_ == Default && device_->kind == DeviceInfo::Word)
        format_ = U16;
    else if (format_ == Default && device_->kind == DeviceInfo::DoubleWord)
        format_ = U32;
}

// The match is exact and case-sensitive; *format is left untouched when nothing matches.
bool ValueCodec::parseFormat(const QString &text, Format *format)
{
    for (const FormatName &entry : kFormats) {
        if (text == QLatin1String(entry.name)) {
            *format = entry.format;
            return true;
        }
    }
    return false;
}

bool ValueCodec::parseWordOrder(const QString &text, WordOrder *order)
{
    if (text == QLatin1String("low-first"))
        *order = LowWordFirst;
    else if (text == QLatin1String("high-first"))
        *order = HighWordFirst;
    else
        return false;
    return true;
}

const char *ValueCodec::formatNames()
{
    return "u16|s16|hex|u32|s32|float|bits";
}

const char *ValueCodec::wordOrderNames()
{
    return "low-first|high-first";
}

const char *ValueCodec::nameOf(Format format)
{
    for (const FormatName &entry : kFormats) {
        if (entry.format == format)
            return entry.name;
    }
    return "";
}

QString ValueCodec::formatName() const
{
    return isBit() ? QStringLiteral("bit") : QLatin1String(nameOf(format_));
}

// Only the 16-bit formats can clash with a double-word device. Hex and bits pass because they take
// their width from the device.
bool ValueCodec::usable(QString *error) const
{
    if (device_->kind == DeviceInfo::DoubleWord && (format_ == U16 || format_ == S16)) {
        *error = QStringLiteral("%1 holds 32-bit double words; --format %2 does not fit them "
                                "(use u32, s32, float, hex or bits)")
                     .arg(device_->nameString(), formatName());
        return false;
    }
    return true;
}

int ValueCodec::valueBytes() const
{
    if (isBit())
        return 1;
    if (device_->kind == DeviceInfo::DoubleWord)
        return 4;
    // On word devices a 32-bit format spans two words; hex and bits stay at one.
    return format_ == U32 || format_ == S32 || format_ == Float ? 4 : 2;
}

qint64 ValueCodec::elementsFor(qint64 count) const
{
    // Multiplies before dividing to stay in whole numbers: 3 floats over 2-byte elements are 3 * 4
    // / 2 = 6 elements.
    return isBit() ? count : count * valueBytes() / device_->elementBytes();
}

// Counts whole values only: 7 bytes of 4-byte values give 1. The index passed to the reading
// methods must stay below this count, as they don't check it.
int ValueCodec::valueCount(const QByteArray &data) const
{
    return int(data.size() / valueBytes());
}

quint32 ValueCodec::raw(const QByteArray &data, int index) const
{
    const int at = index * valueBytes();
    // The quint8 step stops a negative char from being sign-extended into the upper bits.
    auto byte = [&](int i) { return quint32(quint8(data.at(at + i))); };
    const quint32 low = byte(0) | byte(1) << 8;
    if (!isWide())
        return low;
    const quint32 high = byte(2) | byte(3) << 8;
    // The bytes 34 12 78 56 give 0x56781234 with the low word first and 0x12345678 with the high
    // word first.
    return order_ == LowWordFirst ? (low | high << 16) : (low << 16 | high);
}

// The inverse of raw(): the word order moves whole words, while the bytes inside each word stay
// low first.
void ValueCodec::appendRaw(quint32 value, QByteArray *data) const
{
    auto word = [data](quint32 w) {
        data->append(char(w & 0xFF));
        data->append(char((w >> 8) & 0xFF));
    };
    if (!isWide()) {
        word(value & 0xFFFF);
    } else if (order_ == LowWordFirst) {
        word(value & 0xFFFF);
        word(value >> 16);
    } else {
        word(value >> 16);
        word(value & 0xFFFF);
    }
}

QString ValueCodec::text(const QByteArray &data, int index) const
{
    if (isBit())
        return QString::number(quint8(data.at(index)));
    const quint32 value = raw(data, index);
    switch (format_) {
    // Narrowing to 16 bits before the sign is applied turns 0xFFFE into -2; straight from 32 bits
    // it would read 65534.
    case S16: return QString::number(qint16(quint16(value)));
    case S32: return QString::number(qint32(value));
    case Float: return NumberText::shortestFloat(asFloat(value));
    case Hex: return rawHex(data, index);
    case Bits: return binaryText(value, isWide() ? 32 : 16);
    default: return QString::number(value);
    }
}

QString ValueCodec::rawHex(const QByteArray &data, int index) const
{
    if (isBit())
        return QString();
    const int digits = isWide() ? 8 : 4;
    return QLatin1String("0x") + NumberText::hexDigits(raw(data, index), digits);
}

QJsonValue ValueCodec::json(const QByteArray &data, int index) const
{
    if (isBit())
        return QJsonValue(int(quint8(data.at(index))));
    const quint32 value = raw(data, index);
    switch (format_) {
    case S16: return QJsonValue(int(qint16(quint16(value))));
    case S32: return QJsonValue(qint64(qint32(value)));
    case Float: {
        // Through the shortest text, so that 0.1 stays 0.1 and not its float neighbour.
        const float f = asFloat(value);
        // JSON has no NaN or infinity, so these become null.
        return std::isfinite(f) ? QJsonValue(NumberText::shortestFloat(f).toDouble()) : QJsonValue();
    }
    case Hex:
    case Bits: return QJsonValue(text(data, index));
    // qint64 holds the whole unsigned range, so 0xFFFFFFFF stays 4294967295 and doesn't turn into
    // -1.
    default: return QJsonValue(qint64(value));
    }
}

bool ValueCodec::encodeBit(const QString &text, QByteArray *data, QString *error) const
{
    if (text == QLatin1String("0") || text == QLatin1String("1")) {
        data->append(char(text == QLatin1String("1") ? 1 : 0));
        return true;
    }
    *error = QStringLiteral("a bit of %1 is 0 or 1, not '%2'").arg(device_->nameString(), text);
    return false;
}

// Appends, so that several values can be encoded into one buffer; each failure returns before
// anything is added to data.
bool ValueCodec::encode(const QString &text, QByteArray *data, QString *error) const
{
    if (isBit())
        return encodeBit(text, data, error);
    if (format_ == Float) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        // Up to where a float rounds to FLT_MAX, so that FLT_MAX's own
        // shortest text (3.4028235e+38, above it) reads back.
        static const double rounds_to_infinity = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
        if (!ok || !std::isfinite(value) || std::fabs(value) >= rounds_to_infinity) {
            *error = QStringLiteral("malformed float value '%1' (a decimal number such as 3.5 or "
                                    "-1e-3, within the range of a 32-bit float)").arg(text);
            return false;
        }
        appendRaw(floatBits(float(value)), data);
        return true;
    }
    qint64 value = 0;
    if (!NumberText::parseInteger(text, &value)) {
        *error = QStringLiteral("malformed value '%1' for %2 (decimal, 0x hex or 0b binary, such "
                                "as 4660, 0x1234 or 0b1010)").arg(text, device_->nameString());
        return false;
    }
    // One range serves signed and unsigned formats alike: in a 16-bit word both -1 and 65535 are
    // stored as 0xFFFF, and the format decides how that reads back.
    const qint64 lowest = isWide() ? -2147483648LL : -32768;
    const qint64 highest = isWide() ? 4294967295LL : 65535;
    if (value < lowest || value > highest) {
        *error = QStringLiteral("value '%1' does not fit %2 (%3 to %4)")
                     .arg(text, QLatin1String(isWide() ? "32 bits" : "a 16-bit word"))
                     .arg(lowest).arg(highest);
        return false;
    }
    appendRaw(quint32(value), data);
    return true;
}
