#ifndef SPARKPLUGCODEC_H
#define SPARKPLUGCODEC_H

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "GatewayConfig.h"

// Sparkplug B payloads as plain values: what the gateway publishes encoded
// into the protobuf wire form, and the metrics of a command decoded from
// an untrusted one. Knows nothing of sessions, sequence numbers or topics.
namespace SparkplugCodec {

// The data types of the published schema that the gateway uses.
enum DataType : quint32 {
    Unknown = 0,
    Int16 = 2,
    Int32 = 3,
    Int64 = 4,
    UInt16 = 6,
    UInt32 = 7,
    Float = 9,
    Double = 10,
    Boolean = 11,
    String = 12,
    // A tag of several values: little-endian values in bytes_value
    // (BooleanArray: the count in 4 bytes, then the bits from the high one).
    Int16Array = 23,
    Int32Array = 24,
    UInt16Array = 27,
    UInt32Array = 28,
    FloatArray = 30,
    DoubleArray = 31,
    BooleanArray = 32,
};

// The values of the "Quality" property.
enum Quality { Bad = 0, Good = 192, Stale = 500, NoQuality = -1 };

// Commands larger than this are refused unread.
constexpr int kMaxCommandBytes = 65536;

struct Metric
{
    QString name;              // empty: sent by alias alone
    quint64 alias = 0;
    bool has_alias = false;
    quint32 datatype = Unknown;
    QJsonValue value;          // null: is_null
    int quality = NoQuality;   // NoQuality: no "Quality" property
    QString unit;              // non-empty: an "engUnit" property (births)
    quint64 timestamp_ms = 0;
};

struct Payload
{
    quint64 timestamp_ms = 0;
    int seq = -1;              // -1: none (NDEATH)
    QList<Metric> metrics;
};

// A metric of an NCMD or DCMD: its name or alias and its value as sent.
struct Command
{
    enum Kind { None, Integer, Long, Real, Flag, Text };

    QString name;
    quint64 alias = 0;
    bool has_alias = false;
    quint32 datatype = Unknown;  // as sent; Unknown when left out
    Kind kind = None;
    quint64 integer = 0;         // Integer (32 bits as sent) and Long
    double real = 0.0;
    bool flag = false;
    QString text;
};

// The datatype a tag's value is published as: Boolean for bit devices, the
// integer type of its width and sign for words (hex and bits as unsigned
// numbers), Float for float, Double for a scaled value; the array type of
// that for a tag of several values.
quint32 dataTypeOf(const TagConfig &tag);
// "UInt16", "Boolean", ...
QString dataTypeName(quint32 datatype);

QByteArray encode(const Payload &payload);
// False with the reason when bytes are not a payload (or too large).
bool decodeCommands(const QByteArray &bytes, QList<Command> *metrics, QString *error);
// A command's value as the text of a set message for a metric of datatype
// (an Int16 sent as 0xFFFFFFFB is -5); empty when it carries no value.
QByteArray setPayload(const Command &command, quint32 datatype);

} // namespace SparkplugCodec

#endif // SPARKPLUGCODEC_H
