/*
 * Translates between the gateway's values and Sparkplug B protobuf messages. Outward, dataTypeOf()
 * fixes a tag's datatype and encode() writes each metric's value into the protobuf field this
 * datatype calls for, with quality and unit as properties. Inward, decodeCommands() records which
 * field a metric's value came in, and setPayload() turns it into text once the caller knows the
 * datatype of the metric addressed. The functions keep no state between calls.
 */
#include "SparkplugCodec.h"

#include <cmath>
#include <cstring>
#include <string>

#include <QJsonArray>
#include <QLocale>

#include "DeviceTable.h"
#include "NumberText.h"
#include "sparkplug_b.pb.h"

namespace pb = org::eclipse::tahu::protobuf;

namespace {
const char kQualityKey[] = "Quality";
const char kUnitKey[] = "engUnit";

// Hex and bits values arrive as text ("0x1234"); the metric carries the number.
qint64 integerOf(const QJsonValue &value)
{
    // Text that does not parse becomes 0, as does a JSON value that is no string, boolean or
    // number.
    if (value.isString()) {
        qint64 number = 0;
        return NumberText::parseInteger(value.toString(), &number) ? number : 0;
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return qint64(value.toDouble());
}

template <typename T>
void appendLittleEndian(T value, std::string *bytes)
{
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));   // the machines this runs on are little-endian
    bytes->append(reinterpret_cast<const char *>(raw), sizeof(T));
}

// An array metric's bytes_value.
std::string arrayBytes(quint32 datatype, const QJsonArray &values)
{
    using namespace SparkplugCodec;
    std::string bytes;
    // The count goes first because the last byte may be padded: true, false, true gives 03 00 00
    // 00 A0, with the first value in the highest bit.
    if (datatype == BooleanArray) {
        appendLittleEndian(quint32(values.size()), &bytes);
        for (int i = 0; i < values.size(); i += 8) {
            unsigned char packed = 0;
            for (int bit = 0; bit < 8 && i + bit < values.size(); ++bit)
                packed |= (integerOf(values.at(i + bit)) != 0 ? 0x80 : 0) >> bit;
            bytes.push_back(char(packed));
        }
        return bytes;
    }
    // No count here: the length divided by the element size gives it. 1 and 258 as UInt16Array are
    // 01 00 02 01.
    for (const QJsonValue &value : values) {
        switch (datatype) {
        case Int16Array: appendLittleEndian(qint16(integerOf(value)), &bytes); break;
        case UInt16Array: appendLittleEndian(quint16(integerOf(value)), &bytes); break;
        case Int32Array: appendLittleEndian(qint32(integerOf(value)), &bytes); break;
        case UInt32Array: appendLittleEndian(quint32(integerOf(value)), &bytes); break;
        case FloatArray: appendLittleEndian(float(value.toDouble()), &bytes); break;
        // DoubleArray, the one array type left of those dataTypeOf() returns.
        default: appendLittleEndian(value.toDouble(), &bytes); break;
        }
    }
    return bytes;
}

void setValue(const SparkplugCodec::Metric &metric, pb::Payload_Metric *out)
{
    using namespace SparkplugCodec;
    // A null metric still carries its datatype, which encode() has set before; only the value is
    // left out.
    if (metric.value.isNull() || metric.value.isUndefined()) {
        out->set_is_null(true);
        return;
    }
    // Tested before the switch, which has no cases for the array types and would write them as
    // strings.
    if (metric.value.isArray()) {
        out->set_bytes_value(arrayBytes(metric.datatype, metric.value.toArray()));
        return;
    }
    switch (metric.datatype) {
    case Boolean: out->set_boolean_value(integerOf(metric.value) != 0); break;
    // Signed types travel as their 32-bit two's complement.
    case Int16:
    // -2 becomes 0xFFFFFFFE; setPayload() reverses this for commands.
    case Int32: out->set_int_value(quint32(qint32(integerOf(metric.value)))); break;
    case UInt16: out->set_int_value(quint32(integerOf(metric.value))); break;
    // UInt32 goes in the 64-bit field, as the schema's type table has it.
    case UInt32:
    case Int64: out->set_long_value(quint64(integerOf(metric.value))); break;
    case Float: out->set_float_value(float(metric.value.toDouble())); break;
    case Double: out->set_double_value(metric.value.toDouble()); break;
    default: out->set_string_value(metric.value.toVariant().toString().toStdString()); break;
    }
}

void setProperties(const SparkplugCodec::Metric &metric, pb::Payload_Metric *out)
{
    if (metric.quality == SparkplugCodec::NoQuality && metric.unit.isEmpty())
        return;
    // Keys and values are parallel lists matched by position, so each key needs its value added in
    // the same step.
    pb::Payload_PropertySet *properties = out->mutable_properties();
    if (metric.quality != SparkplugCodec::NoQuality) {
        properties->add_keys(kQualityKey);
        pb::Payload_PropertyValue *value = properties->add_values();
        value->set_type(SparkplugCodec::Int32);
        value->set_int_value(quint32(metric.quality));
    }
    if (!metric.unit.isEmpty()) {
        properties->add_keys(kUnitKey);
        pb::Payload_PropertyValue *value = properties->add_values();
        value->set_type(SparkplugCodec::String);
        value->set_string_value(metric.unit.toStdString());
    }
}

void readValue(const pb::Payload_Metric &metric, SparkplugCodec::Command *command)
{
    using Command = SparkplugCodec::Command;
    // The kind stays None, from which setPayload() makes an empty text.
    if (metric.has_is_null() && metric.is_null())
        return;
    switch (metric.value_case()) {
    // The 32 bits are widened without a sign; setPayload() decides later, from the datatype,
    // whether they mean a negative number.
    case pb::Payload_Metric::kIntValue: command->kind = Command::Integer; command->integer = metric.int_value(); break;
    case pb::Payload_Metric::kLongValue: command->kind = Command::Long; command->integer = metric.long_value(); break;
    case pb::Payload_Metric::kFloatValue: command->kind = Command::Real; command->real = double(metric.float_value()); break;
    case pb::Payload_Metric::kDoubleValue: command->kind = Command::Real; command->real = metric.double_value(); break;
    case pb::Payload_Metric::kBooleanValue: command->kind = Command::Flag; command->flag = metric.boolean_value(); break;
    case pb::Payload_Metric::kStringValue:
        command->kind = Command::Text;
        command->text = QString::fromStdString(metric.string_value());
        break;
    default: break;
    }
}

bool isSigned(quint32 datatype)
{
    return datatype == SparkplugCodec::Int16 || datatype == SparkplugCodec::Int32 || datatype == SparkplugCodec::Int64;
}
} // namespace

quint32 SparkplugCodec::dataTypeOf(const TagConfig &tag)
{
    // The type of one element is found first, then its array type: three scaled words are Double
    // each and so DoubleArray together.
    if (tag.count > 1) {
        TagConfig one = tag;
        one.count = 1;
        switch (dataTypeOf(one)) {
        case Boolean: return BooleanArray;
        case Int16: return Int16Array;
        case Int32: return Int32Array;
        case UInt16: return UInt16Array;
        case UInt32: return UInt32Array;
        case Float: return FloatArray;
        default: return DoubleArray;
        }
    }
    // The order decides: a bit device is Boolean whatever its scale, and a scaled word is Double
    // whatever its format. tag.device must be set, as it is dereferenced unchecked.
    if (tag.device->kind == DeviceInfo::Bit)
        return Boolean;
    if (!tag.scale.isIdentity())
        return Double;
    const ValueCodec codec = tag.codec();
    // Used for the formats not named in the switch, which count as unsigned: 4 bytes give UInt32,
    // any other width UInt16.
    const bool wide = codec.valueBytes() == 4;
    switch (codec.format()) {
    case ValueCodec::S16: return Int16;
    case ValueCodec::S32: return Int32;
    case ValueCodec::Float: return Float;
    default: return wide ? UInt32 : UInt16;
    }
}

QString SparkplugCodec::dataTypeName(quint32 datatype)
{
    return pb::DataType_IsValid(int(datatype)) ? QString::fromStdString(pb::DataType_Name(pb::DataType(datatype)))
                                               : QStringLiteral("Unknown");
}

QByteArray SparkplugCodec::encode(const Payload &payload)
{
    pb::Payload out;
    out.set_timestamp(payload.timestamp_ms);
    // 0 is a real sequence number, that of an NBIRTH, so only a negative one is left out.
    if (payload.seq >= 0)
        out.set_seq(quint64(payload.seq));
    for (const Metric &metric : payload.metrics) {
        pb::Payload_Metric *m = out.add_metrics();
        if (!metric.name.isEmpty())
            m->set_name(metric.name.toStdString());
        if (metric.has_alias)
            m->set_alias(metric.alias);
        m->set_timestamp(metric.timestamp_ms);
        m->set_datatype(metric.datatype);
        setValue(metric, m);
        setProperties(metric, m);
    }
    const std::string bytes = out.SerializeAsString();
    return QByteArray(bytes.data(), int(bytes.size()));
}

bool SparkplugCodec::decodeCommands(const QByteArray &bytes, QList<Command> *metrics, QString *error)
{
    // Cleared before any check, so that a failure leaves an empty list and not the commands of an
    // earlier call.
    metrics->clear();
    if (bytes.size() > kMaxCommandBytes) {
        *error = QStringLiteral("the payload has %1 bytes, more than %2").arg(bytes.size()).arg(kMaxCommandBytes);
        return false;
    }
    pb::Payload payload;
    if (!payload.ParseFromArray(bytes.constData(), bytes.size())) {
        *error = QStringLiteral("the payload is not a Sparkplug B payload");
        return false;
    }
    for (const pb::Payload_Metric &metric : payload.metrics()) {
        Command command;
        command.name = QString::fromStdString(metric.name());
        // Tells alias 0 from no alias, since alias() gives 0 for both.
        command.has_alias = metric.has_alias();
        command.alias = metric.alias();
        command.datatype = metric.datatype();
        readValue(metric, &command);
        metrics->append(command);
    }
    return true;
}

// The datatype is that of the metric addressed, as the caller knows it; command.datatype is not
// looked at.
QByteArray SparkplugCodec::setPayload(const Command &command, quint32 datatype)
{
    switch (command.kind) {
    case Command::Integer: {
        // 32 bits as sent: a signed type's negative values are its two's complement.
        const quint32 raw = quint32(command.integer);
        // Not narrowed to 16 bits: 70000 for an Int16 stays 70000 and can still be refused as out
        // of range, where a cast would make it 4464. 0xFFFFFFFE is -2 for a signed type and
        // 4294967294 for an unsigned one.
        return isSigned(datatype) ? QByteArray::number(qint32(raw)) : QByteArray::number(raw);
    }
    case Command::Long:
        return isSigned(datatype) ? QByteArray::number(qint64(command.integer)) : QByteArray::number(command.integer);
    case Command::Real:
        // Not finite: a word the set checks refuse, not a number they might take.
        // The shortest text that reads back as the same double: a scaled
        // value of 21.5 written as 21.5, not 21.500000000000000.
        return std::isfinite(command.real) ? QByteArray::number(command.real, 'g', QLocale::FloatingPointShortest)
                                           : QByteArray("nan");
    case Command::Flag: return command.flag ? QByteArray("true") : QByteArray("false");
    case Command::Text: return command.text.toUtf8();
    default: return QByteArray();
    }
}
