/*
 * Turns an item and its data into table rows, a line of plain values, a JSON object or a failure
 * line. Nothing is printed here: callers get strings or objects and choose where they go. Values
 * are decoded by the item's codec, except in the table of a bit device, which reads one data byte
 * for each bit. Where no cause was found, text and JSON both fall back on the general meaning of
 * the status.
 */
#include "Report.h"

#include <QJsonArray>

#include "DrvStatus.h"
#include "NumberText.h"
#include "StatusText.h"

namespace {
constexpr int kBitsPerRow = 8;

QString bitRow(const QByteArray &data, int from, int to)
{
    QStringList bits;
    for (int i = from; i < to; ++i)
        bits << QString::number(quint8(data.at(i)));
    return bits.join(QLatin1Char(' '));
}

QStringList bitTable(const AccessItem &item, const QByteArray &data)
{
    QStringList labels;
    QStringList rows;
    // Each row is labelled with its first bit: 20 bits give rows from 0, 8 and 16, the last with
    // four bits.
    for (int from = 0; from < data.size(); from += kBitsPerRow) {
        labels << item.label(from);
        rows << bitRow(data, from, qMin<int>(from + kBitsPerRow, int(data.size())));
    }
    // The widest label is known only after all rows are made, so the labels are put in front in a
    // second pass.
    int width = 0;
    for (const QString &label : labels)
        width = qMax(width, int(label.size()));
    for (int i = 0; i < rows.size(); ++i)
        rows[i] = labels.at(i).leftJustified(width + 2) + rows.at(i);
    return rows;
}
} // namespace

QStringList Report::valueTable(const AccessItem &item, const QByteArray &data)
{
    if (item.range.device->kind == DeviceInfo::Bit)
        return bitTable(item, data);
    const ValueCodec &codec = item.codec;
    // The column shows the raw digits beside a decoded value; in the Hex and Bits formats the
    // value already shows them.
    const bool hex_column = codec.format() != ValueCodec::Hex && codec.format() != ValueCodec::Bits;
    QStringList labels, values;
    int label_width = 0, value_width = 0;
    // The number of rows follows from the data received, not from the count the item asked for.
    for (int i = 0; i < codec.valueCount(data); ++i) {
        labels << item.label(i);
        values << codec.text(data, i);
        label_width = qMax(label_width, int(labels.last().size()));
        value_width = qMax(value_width, int(values.last().size()));
    }
    QStringList rows;
    for (int i = 0; i < labels.size(); ++i) {
        // Labels are aligned left and values right, so that the digits of numbers stand below each
        // other.
        QString row = labels.at(i).leftJustified(label_width + 2) + values.at(i).rightJustified(value_width);
        if (hex_column)
            row += QLatin1String("  ") + codec.rawHex(data, i);
        rows << row;
    }
    return rows;
}

QString Report::plainValues(const AccessItem &item, const QByteArray &data)
{
    QStringList values;
    for (int i = 0; i < item.codec.valueCount(data); ++i)
        values << item.codec.text(data, i);
    return values.join(QLatin1Char(' '));
}

void Report::addStatus(QJsonObject *object, int status, const QString &cause, const QJsonObject &cause_fields)
{
    object->insert(QStringLiteral("status"), status);
    object->insert(QStringLiteral("status_name"), StatusText::name(status));
    if (status == Status_Ok)
        return;
    object->insert(QStringLiteral("cause"), cause.isEmpty() ? StatusText::meaning(status) : cause);
    // insert() replaces what is there under the same key, so a cause field named like an earlier
    // member would take its place.
    for (auto it = cause_fields.begin(); it != cause_fields.end(); ++it)
        object->insert(it.key(), it.value());
}

QJsonObject Report::itemJson(const AccessItem &item, int status, const QByteArray &data, const QString &cause,
                             const QJsonObject &cause_fields)
{
    QJsonArray values;
    const int count = item.codec.valueCount(data);
    for (int i = 0; i < count; ++i)
        values.append(item.codec.json(data, i));
    QJsonObject object;
    if (!item.name.isEmpty())
        object.insert(QStringLiteral("name"), item.name);
    object.insert(QStringLiteral("device"), item.range.device->nameString());
    object.insert(QStringLiteral("number"), item.range.number);
    object.insert(QStringLiteral("count"), item.range.count);
    object.insert(QStringLiteral("station"), item.station);
    object.insert(QStringLiteral("format"), item.codec.formatName());
    // QJsonObject sorts its keys, so the order of the calls does not show in the output. It
    // matters only for equal keys: bytes and values, inserted later, win over cause fields of
    // those names.
    addStatus(&object, status, cause, cause_fields);
    object.insert(QStringLiteral("bytes"), QString::fromLatin1(data.toHex()).toUpper());
    object.insert(QStringLiteral("values"), values);
    return object;
}

QString Report::failure(const QString &what, int status, const QString &cause)
{
    // One arg() call fills all three places, so a percent sign in what or in the cause is left as
    // it is.
    return QStringLiteral("%1: %2: %3").arg(what, StatusText::label(status),
                                            cause.isEmpty() ? StatusText::meaning(status) : cause);
}

QString Report::hexBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ')).toUpper();
}

QString Report::escapedText(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const quint8 byte = quint8(c);
        // The backslash is doubled so that an escaped byte cannot be mixed up with the same
        // characters sent as text: 41 5C 02 becomes A\\\x02. Bytes from 7F up are escaped as well.
        if (byte >= 0x20 && byte < 0x7F && c != '\\')
            text += QLatin1Char(c);
        else if (c == '\\')
            text += QLatin1String("\\\\");
        else
            text += QLatin1String("\\x") + NumberText::hexDigits(byte, 2);
    }
    return text;
}
