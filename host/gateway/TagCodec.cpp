#include "TagCodec.h"

#include <cfloat>
#include <cmath>

#include "DeviceTable.h"
#include "NumberText.h"

namespace {
struct IntegerRange
{
    qint64 lowest;
    qint64 highest;
};

IntegerRange rangeOf(const ValueCodec &codec)
{
    const bool wide = codec.valueBytes() == 4;
    switch (codec.format()) {
    case ValueCodec::S16: return {-32768, 32767};
    case ValueCodec::S32: return {-2147483648LL, 2147483647LL};
    default: return {0, wide ? 4294967295LL : 65535};
    }
}

bool encodeBit(const SetValue &value, QByteArray *data, QString *error)
{
    int bit = -1;
    if (value.kind == SetValue::Flag)
        bit = value.flag ? 1 : 0;
    else if (value.kind == SetValue::Number && (value.number == 0.0 || value.number == 1.0))
        bit = int(value.number);
    else if (value.kind == SetValue::Text && (value.text == QLatin1String("0") || value.text == QLatin1String("1")))
        bit = value.text.toInt();
    else if (value.kind == SetValue::Text && (value.text == QLatin1String("true") || value.text == QLatin1String("false")))
        bit = value.text == QLatin1String("true") ? 1 : 0;
    if (bit < 0) {
        *error = QStringLiteral("a bit is 0, 1, true or false");
        return false;
    }
    data->append(char(bit));
    return true;
}

bool floatValue(const SetValue &value, double *number, QString *error)
{
    bool ok = value.kind == SetValue::Number;
    *number = value.number;
    if (value.kind == SetValue::Text)
        *number = value.text.toDouble(&ok);
    if (!ok || !std::isfinite(*number) || std::fabs(*number) > double(FLT_MAX)) {
        *error = QStringLiteral("not a number within the range of a 32-bit float");
        return false;
    }
    return true;
}

bool integerValue(const SetValue &value, const IntegerRange &range, qint64 *number, QString *error)
{
    bool ok = false;
    if (value.kind == SetValue::Number && std::trunc(value.number) == value.number
        && std::fabs(value.number) < 9.0e15) {
        *number = qint64(value.number);
        ok = true;
    } else if (value.kind == SetValue::Text) {
        ok = NumberText::parseInteger(value.text, number);
    }
    if (!ok) {
        *error = QStringLiteral("not a whole number (decimal, 0x hex or 0b binary)");
        return false;
    }
    if (*number < range.lowest || *number > range.highest) {
        *error = QStringLiteral("%1 is out of range (%2 to %3)").arg(*number).arg(range.lowest).arg(range.highest);
        return false;
    }
    return true;
}
} // namespace

int TagCodec::valueBytes(const TagConfig &tag)
{
    return tag.codec().valueBytes();
}

QJsonValue TagCodec::decode(const TagConfig &tag, const QByteArray &data, int offset)
{
    const int size = valueBytes(tag);
    if (offset < 0 || offset + size > data.size())
        return QJsonValue();
    return tag.codec().json(data.mid(offset, size), 0);
}

bool TagCodec::encode(const TagConfig &tag, const SetValue &value, QByteArray *data, QJsonValue *written,
                      QString *error)
{
    const ValueCodec codec = tag.codec();
    data->clear();
    bool ok = false;
    if (tag.device->kind == DeviceInfo::Bit) {
        ok = encodeBit(value, data, error);
    } else if (codec.format() == ValueCodec::Float) {
        double number = 0.0;
        ok = floatValue(value, &number, error)
             && codec.encode(QString::number(number, 'g', 17), data, error);
    } else {
        qint64 number = 0;
        ok = integerValue(value, rangeOf(codec), &number, error)
             && codec.encode(QString::number(number), data, error);
    }
    if (ok)
        *written = codec.json(*data, 0);
    return ok;
}
