#include "SetPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

#include <mosquitto.h>

namespace {
bool fromScalar(const QJsonValue &json, SetValue *value, QString *error)
{
    switch (json.type()) {
    case QJsonValue::Double:
        if (!std::isfinite(json.toDouble())) {
            *error = QStringLiteral("the number is out of range");
            return false;
        }
        value->kind = SetValue::Number;
        value->number = json.toDouble();
        return true;
    case QJsonValue::Bool:
        value->kind = SetValue::Flag;
        value->flag = json.toBool();
        return true;
    case QJsonValue::String:
        value->kind = SetValue::Text;
        value->text = json.toString().trimmed();
        return true;
    default:
        *error = QStringLiteral("a value is a number, true, false or a string");
        return false;
    }
}

// Qt keeps the last of keys given twice; a writer that sent two values did
// not say which one it meant.
bool keyGivenTwice(const QByteArray &text)
{
    static const QRegularExpression key(QStringLiteral("(?<!\\\\)\"value\"\\s*:"));
    QRegularExpressionMatchIterator matches = key.globalMatch(QString::fromUtf8(text));
    int count = 0;
    while (matches.hasNext()) {
        matches.next();
        ++count;
    }
    return count > 1;
}

bool fromJson(const QJsonValue &json, const QByteArray &text, SetValue *value, QString *error)
{
    if (!json.isObject())
        return fromScalar(json, value, error);
    const QJsonObject object = json.toObject();
    if (object.size() != 1 || !object.contains(QLatin1String("value")) || keyGivenTwice(text)) {
        *error = QStringLiteral("an object must hold exactly one key, \"value\"");
        return false;
    }
    return fromScalar(object.value(QLatin1String("value")), value, error);
}

bool hasControlCharacters(const QByteArray &payload)
{
    for (const char c : payload) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}
} // namespace

bool SetValue::parse(const QByteArray &payload, SetValue *value, QString *error)
{
    if (payload.size() > kMaxPayloadBytes) {
        *error = QStringLiteral("the payload has %1 bytes, more than the %2 a value may have")
                     .arg(payload.size()).arg(kMaxPayloadBytes);
        return false;
    }
    // Blanks around the value (a line end from a shell) do not count.
    const QByteArray text = payload.trimmed();
    if (mosquitto_validate_utf8(text.constData(), int(text.size())) != MOSQ_ERR_SUCCESS || hasControlCharacters(text)) {
        *error = QStringLiteral("the payload is not text (UTF-8 without control characters)");
        return false;
    }
    if (text.isEmpty()) {
        *error = QStringLiteral("the payload is empty");
        return false;
    }
    // Qt reads only arrays and objects as documents: a scalar goes in brackets.
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &parse_error);
    if (parse_error.error == QJsonParseError::NoError && document.isArray()) {
        if (document.array().size() != 1) {
            *error = QStringLiteral("the payload holds more than one value");
            return false;
        }
        return fromJson(document.array().at(0), text, value, error);
    }
    value->kind = Text;
    value->text = QString::fromUtf8(text);
    return true;
}
