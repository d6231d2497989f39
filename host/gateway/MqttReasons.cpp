/*
 * Turns the codes with which a broker connection fails or ends into short phrases. Two functions
 * choose the table: refusal goes by the protocol version, disconnect by the size of the number,
 * since the broker's reason codes start at 128 and library errors lie below. A refusal or a
 * broker's reason code also gets the reason string from the MQTT 5 properties, if there is one.
 * Nothing here keeps state, and a code outside the tables still comes out with its number.
 */
#include "MqttReasons.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace {
// Returns text unchanged when there is no reason string or it holds nothing but white space. The
// properties are only read and stay the caller's.
QString withBrokerText(const QString &text, const mosquitto_property *properties)
{
    char *reason = nullptr;
    // The read allocates a copy of the string, which this function then owns and must free.
    if (!properties || !mosquitto_property_read_string(properties, MQTT_PROP_REASON_STRING, &reason, false) || !reason)
        return text;
    // The broker's own words, kept to one short line.
    QString extra = QString::fromUtf8(reason).simplified().left(200);
    std::free(reason);
    // Control characters are masked one for one, which keeps the limit of 200. simplified() has
    // already turned line breaks and tabs into spaces.
    for (QChar &c : extra) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    // Both values go in with one arg call: with chained calls, a %2 inside the first value would
    // be taken for a place marker.
    return extra.isEmpty() ? text : QStringLiteral("%1 (the broker says: %2)").arg(text, extra);
}

// These small numbers mean this only under MQTT 3.1.1. MQTT 5 refuses with codes from 128 up, so 5
// here and 135 in reasonCode both read "not authorised".
QString mqtt3Refusal(int code)
{
    switch (code) {
    case 1: return QStringLiteral("the broker does not speak this MQTT version");
    case 2: return QStringLiteral("the broker does not accept the client id");
    case 3: return QStringLiteral("the broker is unavailable");
    case 4: return QStringLiteral("bad user name or password");
    case 5: return QStringLiteral("not authorised");
    default: return QStringLiteral("refusal code %1").arg(code);
    }
}
} // namespace

QString MqttReasons::libraryError(int rc, int error_number, int keepalive_s)
{
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        // A broken pipe and a reset both mean that an open connection went away, so they share the
        // wording of MOSQ_ERR_CONN_LOST and add the system's text.
        if (error_number == EPIPE || error_number == ECONNRESET)
            return QStringLiteral("the connection was lost (%1)")
                .arg(QString::fromLocal8Bit(std::strerror(error_number)).toLower());
        // With an error number of 0, strerror would describe a success, so a general phrase stands
        // in.
        return error_number ? QString::fromLocal8Bit(std::strerror(error_number)).toLower()
                            : QStringLiteral("a system call failed");
    case MOSQ_ERR_EAI:
        // For a failed lookup error_number is read as a getaddrinfo code, not as an errno;
        // strerror would give an unrelated text.
        return QStringLiteral("the host name was not found (%1)").arg(QString::fromLocal8Bit(gai_strerror(error_number)));
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("no answer from the broker within the keep-alive time (%1 s)").arg(keepalive_s);
    case MOSQ_ERR_CONN_LOST: return QStringLiteral("the connection was lost");
    case MOSQ_ERR_NO_CONN: return QStringLiteral("not connected");
    case MOSQ_ERR_PROTOCOL: return QStringLiteral("the broker broke the MQTT protocol");
    case MOSQ_ERR_MALFORMED_PACKET: return QStringLiteral("the broker sent a malformed packet");
    case MOSQ_ERR_MALFORMED_UTF8: return QStringLiteral("the broker sent a text that is not valid UTF-8");
    case MOSQ_ERR_OVERSIZE_PACKET: return QStringLiteral("the broker sent a packet larger than allowed");
    case MOSQ_ERR_TLS: return QStringLiteral("the TLS connection failed");
    case MOSQ_ERR_TLS_HANDSHAKE: return QStringLiteral("the TLS handshake failed");
    case MOSQ_ERR_NOMEM: return QStringLiteral("out of memory");
    case MOSQ_ERR_CONN_REFUSED: return QStringLiteral("the broker refused the connection");
    case MOSQ_ERR_INVAL: return QStringLiteral("the MQTT library refused the settings");
    case MOSQ_ERR_LOOKUP: return QStringLiteral("the host name was not found");
    default: return QStringLiteral("MQTT library error %1 (%2)").arg(rc).arg(QString::fromUtf8(mosquitto_strerror(rc)));
    }
}

QString MqttReasons::reasonCode(int code)
{
    switch (code) {
    case MQTT_RC_NORMAL_DISCONNECTION: return QStringLiteral("the broker closed the connection");
    case MQTT_RC_UNSPECIFIED: return QStringLiteral("unspecified error");
    case MQTT_RC_MALFORMED_PACKET: return QStringLiteral("the broker found a packet malformed");
    case MQTT_RC_PROTOCOL_ERROR: return QStringLiteral("the broker found a protocol error");
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION: return QStringLiteral("the broker does not speak this MQTT version");
    case MQTT_RC_CLIENTID_NOT_VALID: return QStringLiteral("the broker does not accept the client id");
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD: return QStringLiteral("bad user name or password");
    case MQTT_RC_NOT_AUTHORIZED: return QStringLiteral("not authorised");
    case MQTT_RC_SERVER_UNAVAILABLE: return QStringLiteral("the broker is unavailable");
    case MQTT_RC_SERVER_BUSY: return QStringLiteral("the broker is busy");
    case MQTT_RC_BANNED: return QStringLiteral("banned by the broker");
    case MQTT_RC_SERVER_SHUTTING_DOWN: return QStringLiteral("the broker is shutting down");
    case MQTT_RC_KEEP_ALIVE_TIMEOUT: return QStringLiteral("the broker heard nothing within the keep-alive time");
    case MQTT_RC_SESSION_TAKEN_OVER:
        return QStringLiteral("session taken over by another client with the same client id");
    case MQTT_RC_RECEIVE_MAXIMUM_EXCEEDED: return QStringLiteral("too many messages unacknowledged");
    case MQTT_RC_PACKET_TOO_LARGE: return QStringLiteral("a packet was too large for the broker");
    case MQTT_RC_MESSAGE_RATE_TOO_HIGH: return QStringLiteral("messages came too fast for the broker");
    case MQTT_RC_QUOTA_EXCEEDED: return QStringLiteral("over the broker's quota");
    case MQTT_RC_ADMINISTRATIVE_ACTION: return QStringLiteral("disconnected by the broker's administrator");
    case MQTT_RC_USE_ANOTHER_SERVER: return QStringLiteral("the broker asks to use another server");
    case MQTT_RC_SERVER_MOVED: return QStringLiteral("the broker has moved");
    case MQTT_RC_CONNECTION_RATE_EXCEEDED: return QStringLiteral("connections came too fast for the broker");
    case MQTT_RC_MAXIMUM_CONNECT_TIME: return QStringLiteral("the broker's longest connection time is over");
    default: return QStringLiteral("reason code %1").arg(code);
    }
}

QString MqttReasons::refusal(int code, bool mqtt5, const mosquitto_property *properties)
{
    return withBrokerText(QStringLiteral("the broker refused the connection: %1")
                              .arg(mqtt5 ? reasonCode(code) : mqtt3Refusal(code)),
                          properties);
}

QString MqttReasons::disconnect(int rc, int error_number, int keepalive_s, const mosquitto_property *properties)
{
    // rc carries two kinds of number: 142 is MQTT_RC_SESSION_TAKEN_OVER and goes to reasonCode,
    // which needs neither the error number nor the keep-alive time.
    if (rc >= MQTT_RC_UNSPECIFIED)
        return withBrokerText(reasonCode(rc), properties);
    // 0 is handled here because reasonCode would read it as the broker closing the connection, and
    // libraryError has no phrase of its own for it.
    if (rc == MOSQ_ERR_SUCCESS)
        return QStringLiteral("disconnected");
    return libraryError(rc, error_number, keepalive_s);
}
