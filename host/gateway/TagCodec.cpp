/*
 * Turns the bytes of a poll's data array into JSON values, and turns set values into the bytes to
 * write. Reading goes from decode through decodeOne, which tries integerAt before the codec and
 * then applies the tag's scale; shown is a separate step for the published form. Writing goes from
 * encode through encodeOne, which picks the bit, float, whole number or scaled path; encode then
 * decodes the new bytes again to report the value. Nothing is kept between calls, and a refusal is
 * a false return with the reason in error.
 */
#include "TagCodec.h"

#include <charconv>
#include <cmath>

#include <QJsonArray>

#include "DeviceTable.h"
#include "NumberText.h"

namespace {
struct IntegerRange
{
    qint64 lowest;
    qint64 highest;
};

// Both ends are inclusive, and qint64 holds the signed and unsigned 32-bit limits alike. Whatever
// is not S16 or S32 counts as unsigned, so encodeOne has to deal with bits and floats before it
// asks for a range.
IntegerRange rangeOf(const ValueCodec &codec)
{
    const bool wide = codec.valueBytes() == 4;
    switch (codec.format()) {
    case ValueCodec::S16: return {-32768, 32767};
    case ValueCodec::S32: return {-2147483648LL, 2147483647LL};
    default: return {0, wide ? 4294967295LL : 65535};
    }
}

// A number as written, read exactly (never through a double, which would
// round 4.9999999999999999 to 5).
bool exactInteger(const SetValue &value, qint64 *number)
{
    NumberText::Decimal decimal;
    // Flags and lists fail both tests below and give false.
    if (value.kind == SetValue::Number)
        return NumberText::parseDecimal(value.text, &decimal) && NumberText::decimalToInteger(decimal, number);
    return value.kind == SetValue::Text && NumberText::parseInteger(value.text, number);
}

bool encodeBit(const TagConfig &tag, const SetValue &value, QByteArray *data, QString *error)
{
    qint64 bit = -1;
    // The tag's own words are tried before true and false: with off_text set to "true", the text
    // true writes 0.
    if (value.kind == SetValue::Flag)
        bit = value.flag ? 1 : 0;
    else if (value.kind == SetValue::Text && (value.text == tag.on_text || value.text == tag.off_text))
        bit = value.text == tag.on_text ? 1 : 0;
    else if (value.kind == SetValue::Text && (value.text == QLatin1String("true") || value.text == QLatin1String("false")))
        bit = value.text == QLatin1String("true") ? 1 : 0;
    else if (!exactInteger(value, &bit) || (value.kind == SetValue::Text && value.text.size() != 1))
        bit = -1;
    // The last branch above lets whole numbers other than 0 and 1 through, so a 2 is caught here.
    // Text must be a single character there, so the text 01 is refused although the number 1 is
    // taken.
    if (bit != 0 && bit != 1) {
        *error = QStringLiteral("a bit is 0, 1, true, false, %1 or %2").arg(tag.on_text, tag.off_text);
        return false;
    }
    data->append(char(bit));
    return true;
}

// A float is written only when it is exactly the value given: the nearest
// 32-bit float, in its shortest form, must be the same decimal number.
bool floatValue(const SetValue &value, float *number, QString *error)
{
    NumberText::Decimal decimal;
    const bool is_decimal = value.kind != SetValue::Flag && NumberText::parseDecimal(value.text, &decimal);
    // from_chars takes no leading plus, so that is stepped over. It also stops without complaint
    // at the first character it cannot use, which is why parseDecimal has to accept the text as
    // well.
    const QByteArray text = value.text.toLatin1();
    const char *first = text.constData() + (text.startsWith('+') ? 1 : 0);
    const std::from_chars_result read = std::from_chars(first, text.constData() + text.size(), *number);
    // from_chars reports too large and too small with the same code, and the position of the
    // decimal point tells them apart: 1e39 gives 1 + 39 = 40, beyond a float, while 1e-60 gives 1
    // - 60 = -59 and goes on as zero.
    const bool beyond = read.ec == std::errc::result_out_of_range && decimal.digits.size() + decimal.exponent > 0;
    if (!is_decimal || beyond || (read.ec == std::errc() && !std::isfinite(*number))) {
        *error = QStringLiteral("not a number within the range of a 32-bit float");
        return false;
    }
    if (read.ec != std::errc())
        *number = decimal.negative ? -0.0f : 0.0f;   // below the smallest float
    NumberText::Decimal nearest;
    const QString shortest = NumberText::shortestFloat(*number);
    // 16777217 is refused because its nearest float is 16777216, while 0.1 passes because the
    // shortest form of its nearest float is 0.1 again.
    if (!NumberText::parseDecimal(shortest, &nearest) || !(nearest == decimal)) {
        *error = QStringLiteral("%1 cannot be written exactly as a 32-bit float (the nearest is %2)").arg(value.text, shortest);
        return false;
    }
    return true;
}

// An engineering value back to the one raw value that gives exactly it.
bool scaledValue(const TagConfig &tag, const SetValue &value, const IntegerRange &range, qint64 *number,
                 QString *error)
{
    NumberText::Decimal decimal;
    if (value.kind == SetValue::Flag || !NumberText::parseDecimal(value.text, &decimal)) {
        *error = QStringLiteral("not a decimal number");
        return false;
    }
    // The limits are those of the raw value in the device, not of the engineering value that was
    // sent.
    return tag.scale.rawFor(decimal, range.lowest, range.highest, number, error);
}

bool integerValue(const SetValue &value, const IntegerRange &range, qint64 *number, QString *error)
{
    if (!exactInteger(value, number)) {
        *error = QStringLiteral("not a whole number (decimal, 0x hex or 0b binary)");
        return false;
    }
    // 65535 for an S16 tag is refused here, since its 16 bits would read back as -1.
    if (*number < range.lowest || *number > range.highest) {
        *error = QStringLiteral("%1 is out of range (%2 to %3)").arg(*number).arg(range.lowest).arg(range.highest);
        return false;
    }
    return true;
}
} // namespace

int TagCodec::valueBytes(const TagConfig &tag)
{
    return tag.codec().valueBytes() * tag.count;
}

namespace {
// The integer formats of word devices read straight from the data array, as
// ValueCodec::json reads them, without a copy of the value's bytes: a poll
// decodes hundreds of tags. False for the other formats and devices.
bool integerAt(const TagConfig &tag, const ValueCodec &codec, const QByteArray &data, int offset, QJsonValue *value)
{
    if (tag.device->kind == DeviceInfo::Bit)
        return false;
    // There is no bounds check here: decode has made sure that the whole value lies within data.
    // The bytes are read as unsigned, since a signed char of 0x80 or more would spread its sign
    // into the upper bits.
    const auto *at = reinterpret_cast<const uchar *>(data.constData()) + offset;
    const quint32 low = quint32(at[0]) | quint32(at[1]) << 8;
    const bool wide = codec.valueBytes() == 4;
    const quint32 high = wide ? quint32(at[2]) | quint32(at[3]) << 8 : 0;
    // The bytes 01 00 02 00 give low 1 and high 2, hence 131073 with the low word first and 65538
    // otherwise.
    const quint32 raw = !wide ? low : (tag.word_order == ValueCodec::LowWordFirst ? (low | high << 16) : (low << 16 | high));
    switch (codec.format()) {
    case ValueCodec::U16:
    case ValueCodec::U32: *value = QJsonValue(qint64(raw)); return true;
    // Narrowing to the signed type of the same width brings the sign back: a raw 65535 becomes -1.
    case ValueCodec::S16: *value = QJsonValue(int(qint16(quint16(raw)))); return true;
    case ValueCodec::S32: *value = QJsonValue(qint64(qint32(raw))); return true;
    default: return false;
    }
}

QJsonValue decodeOne(const TagConfig &tag, const QByteArray &data, int offset)
{
    const ValueCodec codec = tag.codec();
    QJsonValue raw;
    if (!integerAt(tag, codec, data, offset, &raw))
        raw = codec.json(data.mid(offset, codec.valueBytes()), 0);
    // Whatever is not a number passes through unscaled.
    if (tag.scale.isIdentity() || !raw.isDouble())
        return raw;
    return tag.scale.value(qint64(raw.toDouble()));
}

bool encodeOne(const TagConfig &tag, const SetValue &value, QByteArray *data, QString *error)
{
    const ValueCodec codec = tag.codec();
    if (value.kind == SetValue::List) {
        *error = QStringLiteral("a value is a number, true, false or a string");
        return false;
    }
    if (tag.device->kind == DeviceInfo::Bit)
        return encodeBit(tag, value, data, error);
    // The codec gets the shortest text of the float that floatValue settled on, not the text as it
    // was sent.
    if (codec.format() == ValueCodec::Float) {
        float number = 0.0f;
        return floatValue(value, &number, error) && codec.encode(NumberText::shortestFloat(number), data, error);
    }
    qint64 number = 0;
    return (tag.scale.isIdentity() ? integerValue(value, rangeOf(codec), &number, error)
                                   : scaledValue(tag, value, rangeOf(codec), &number, error))
           && codec.encode(QString::number(number), data, error);
}
} // namespace

QJsonValue TagCodec::decode(const TagConfig &tag, const QByteArray &data, int offset)
{
    const int size = valueBytes(tag);
    // A value that is cut short gives null as a whole, so an array does not come back with some of
    // its elements missing.
    if (offset < 0 || offset + size > data.size())
        return QJsonValue();
    if (tag.count == 1)
        return decodeOne(tag, data, offset);
    QJsonArray values;
    for (int i = 0; i < tag.count; ++i)
        values.append(decodeOne(tag, data, offset + i * tag.codec().valueBytes()));
    return values;
}

QJsonValue TagCodec::shown(const TagConfig &tag, const QJsonValue &value)
{
    if (value.isArray()) {
        QJsonArray values = value.toArray();
        for (auto it = values.begin(); it != values.end(); ++it)
            *it = shown(tag, *it);
        return values;
    }
    // A null, as decode returns for short data, is not a number and stays null whatever the bit
    // form.
    if (tag.device->kind != DeviceInfo::Bit || !value.isDouble() || tag.bit_form == TagConfig::BitNumber)
        return value;
    const bool on = value.toInt() != 0;
    if (tag.bit_form == TagConfig::BitBoolean)
        return on;
    return on ? tag.on_text : tag.off_text;
}

bool TagCodec::encode(const TagConfig &tag, const SetValue &value, QByteArray *data, QJsonValue *written,
                      QString *error)
{
    // On a false return data may already hold the elements before the bad one, so use it only
    // after true.
    data->clear();
    bool ok = true;
    if (tag.count == 1) {
        ok = encodeOne(tag, value, data, error);
    } else if (value.kind != SetValue::List || int(value.items.size()) != tag.count) {
        *error = QStringLiteral("the tag is an array: write all %1 values at once, as a JSON array").arg(tag.count);
        ok = false;
    } else {
        // Stops at the first value that does not fit. The position in the message counts from 0,
        // so the third value is called value 2.
        for (size_t i = 0; ok && i < value.items.size(); ++i) {
            QByteArray one;
            ok = encodeOne(tag, value.items.at(i), &one, error);
            if (!ok)
                *error = QStringLiteral("value %1: %2").arg(i).arg(*error);
            data->append(one);
        }
    }
    // Read back from the bytes just made, so a 1 sent to a bit tag that publishes words is
    // reported as its on_text.
    if (ok)
        *written = shown(tag, decode(tag, *data, 0));
    return ok;
}
