#ifndef MQTTREASONS_H
#define MQTTREASONS_H

#include <QString>

typedef struct mqtt5__property mosquitto_property;

// Why the broker connection failed or ended, in words for the log: the MQTT
// library's own error codes, MQTT 3.1.1 CONNACK codes and MQTT 5 reason
// codes (with the broker's reason string, when it sent one).
namespace MqttReasons {

// A library error; error_number is errno as the failing call left it.
QString libraryError(int rc, int error_number, int keepalive_s);
// A refused CONNACK (MQTT 5 reason code, or the 3.1.1 code under 3.1.1).
QString refusal(int code, bool mqtt5, const mosquitto_property *properties);
// What the disconnect callback reports: a reason code the broker sent with
// its DISCONNECT (128 and up, MQTT 5) or a library error.
QString disconnect(int rc, int error_number, int keepalive_s, const mosquitto_property *properties);
// An MQTT 5 reason code in words.
QString reasonCode(int code);

} // namespace MqttReasons

#endif // MQTTREASONS_H
