#ifndef MQTTCLIENT_H
#define MQTTCLIENT_H

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "Backoff.h"
#include "GatewayConfig.h"

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

// The gateway's connection to the MQTT broker, run in the thread's Qt event
// loop (no thread of the library's own): it connects without blocking,
// reconnects with bounded back-off after every loss, subscribes its filters
// again on each connection and leaves a last will. Publishing while the
// broker is away drops the message (the gateway publishes its whole state
// again on connection), so nothing queues up without bound.
class MqttClient : public QObject
{
    Q_OBJECT

public:
    struct Counters
    {
        qint64 published = 0;
        qint64 dropped = 0;      // not connected, or too many unacknowledged
        qint64 reconnects = 0;   // connections after the first
    };

    MqttClient(const BrokerConfig &broker, const QString &will_topic, const QByteArray &will_payload,
               QObject *parent = nullptr);
    ~MqttClient() override;

    // Starts connecting; false (with the reason) when the library refuses the settings.
    bool start(QString *error);
    bool isConnected() const { return state_ == Connected; }
    void addSubscription(const QString &filter);
    // The last will from the next connection on (the constructor's: QoS 1, retained).
    void setWill(const QString &topic, const QByteArray &payload, int qos, bool retain);
    // QoS 1 unless told otherwise (0 or 1). False when the message was dropped.
    bool publish(const QString &topic, const QByteArray &payload, bool retain, int qos = 1);
    int unacknowledged() const { return unacknowledged_; }
    const Counters &counters() const { return counters_; }
    // Waits (at most budget_ms) until what was published is acknowledged,
    // then disconnects; SigClosed follows in any case.
    void close(int budget_ms);

signals:
    void SigConnected();
    void SigConnectionLost(QString reason, int retry_ms);
    void SigMessage(QString topic, QByteArray payload, bool retained);
    void SigClosed();

private:
    enum State { Idle, Connecting, Connected, Waiting, Closing, Closed };

    static void onConnect(mosquitto *mosq, void *self, int rc);
    static void onDisconnect(mosquitto *mosq, void *self, int rc);
    static void onPublish(mosquitto *mosq, void *self, int mid);
    static void onMessage(mosquitto *mosq, void *self, const mosquitto_message *message);

    void attempt();
    void lost(const QString &reason);
    void pump();
    void watchSocket();
    void disconnectNow();
    void finishClose();

    BrokerConfig broker_;
    mosquitto *mosq_ = nullptr;
    State state_ = Idle;
    bool ever_connected_ = false;
    bool disconnect_sent_ = false;
    Backoff backoff_;
    QTimer retry_timer_;
    QTimer connect_timer_;    // how long a connection attempt may take
    QTimer misc_timer_;       // keep-alive pings and the library's timers
    QTimer close_timer_;
    QSocketNotifier *reader_ = nullptr;
    QSocketNotifier *writer_ = nullptr;
    int socket_ = -1;
    QStringList subscriptions_;
    int unacknowledged_ = 0;
    Counters counters_;
};

#endif // MQTTCLIENT_H
