#ifndef TAGCODEC_H
#define TAGCODEC_H

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include "GatewayConfig.h"
#include "SetPayload.h"

// A tag's value between the driver's data array and MQTT: decoded for
// publishing, and encoded from a set message only when it fits the tag's
// format exactly (no rounding, no wrapping, nothing out of range).
namespace TagCodec {

// Bytes of the tag's value in a data array (1 for a bit: one byte per bit).
int valueBytes(const TagConfig &tag);
// The value found at offset in data (scaled when the tag has a scale); null
// when data is too short for it. Bits are 0 and 1.
QJsonValue decode(const TagConfig &tag, const QByteArray &data, int offset);
// A decoded value in the form the tag publishes it (a bit as its boolean or
// its on/off word when the tag says so).
QJsonValue shown(const TagConfig &tag, const QJsonValue &value);
// The data array that writes value to the tag, and the value as it will be
// read back; false with the reason when value does not fit the tag.
bool encode(const TagConfig &tag, const SetValue &value, QByteArray *data, QJsonValue *written, QString *error);

} // namespace TagCodec

#endif // TAGCODEC_H
