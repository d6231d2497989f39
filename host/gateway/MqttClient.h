#ifndef MQTTCLIENT_H
#define MQTTCLIENT_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <list>
#include <memory>
#include <vector>

#include "BrokerBackoff.h"
#include "GatewayConfig.h"
#include "OutboundQueue.h"

class ConnectAttempt;
class QSocketNotifier;
class StoreQueue;
struct mosquitto;
struct mosquitto_message;
typedef struct mqtt5__property mosquitto_property;

// The gateway's connection to the MQTT broker, run in the thread's Qt event
// loop. Each attempt makes a fresh library client on a thread of its own
// (the name lookup never holds the loop up); it speaks MQTT 5 and falls back
// to 3.1.1 for a broker that speaks only that; it reconnects after every
// loss (see BrokerBackoff), subscribes its filters again on each connection
// and leaves a last will.
//
// Publications wait here, not in the library: retained topics with their
// latest payload, other messages in a bounded queue (OutboundQueue), and
// only a small window of them is handed to the library unacknowledged, so
// memory stays bounded whatever the broker does. A retained value in
// flight when the connection went is sent again on the next one, unless a
// newer value of its topic waits; events go with their connection.
//
// With a store (StoreQueue), changes of values and states wait there
// instead, each of them, until the broker has acknowledged it: they go in
// the order they were made, before any repetition of a retained topic
// (which is newer), so a retained topic ends on its latest value.
class MqttClient : public QObject
{
    Q_OBJECT

public:
    struct Counters
    {
        qint64 published = 0;    // acknowledged by the broker
        qint64 dropped = 0;      // never delivered: see README, stats
        qint64 reconnects = 0;   // connections after the first
    };

    // Bounds: messages handed to the library unacknowledged (fewer when the
    // broker asks for fewer), events waiting, and what the broker may send.
    static constexpr int kWindow = 64;
    static constexpr int kMaxWaitingEvents = 4096;
    static constexpr int kReceiveMaximum = 16;
    static constexpr int kMaxPacketBytes = 262144;
    static constexpr int kConnectBudgetMs = 10000;

    MqttClient(const BrokerConfig &broker, const QString &will_topic, const QByteArray &will_payload,
               QObject *parent = nullptr);
    ~MqttClient() override;

    // Starts connecting; false (with the reason) when the library refuses the settings.
    bool start(QString *error);
    bool isConnected() const { return state_ == Connected; }
    bool speaksMqtt5() const { return mqtt5_; }
    void addSubscription(const QString &filter);
    // The last will from the next connection on (the constructor's: QoS 1, retained).
    void setWill(const QString &topic, const QByteArray &payload, int qos, bool retain);
    // QoS 1 unless told otherwise (0 or 1). Retained messages wait for the
    // broker; others are dropped (false) while it is away.
    bool publish(const QString &topic, const QByteArray &payload, bool retain, int qos = 1);
    // For a busy event loop, between its other work: when publications wait
    // for room in the window and the broker was last served a while ago,
    // takes its acknowledgements in and sends what they make room for. A
    // loop turn that handles many links' answers would otherwise serve the
    // broker once, a window's worth of messages a turn.
    void serviceBacklog();
    // A change of a retained topic: into the store when there is one
    // (QoS 1, kept until acknowledged), otherwise as publish().
    void publishChange(const QString &topic, const QByteArray &payload);
    // The store changes go through from now on (not owned; null: none).
    // What this connection had taken from an earlier one goes again.
    void setStore(StoreQueue *store);
    const StoreQueue *store() const { return store_; }
    // Published but not yet acknowledged, waiting ones included.
    int unacknowledged() const;
    const Counters &counters() const { return counters_; }
    // Sends what waits and waits (at most budget_ms) until it is
    // acknowledged, then disconnects; SigClosed follows in any case.
    void close(int budget_ms);

signals:
    void SigConnected();
    void SigConnectionLost(QString reason, int retry_ms);
    void SigMessage(QString topic, QByteArray payload, bool retained);
    void SigClosed();

private:
    enum State { Idle, Connecting, Connected, Waiting, Closing, Closed };

    struct Sent
    {
        int mid = 0;
        OutboundQueue::Message message;
        qint64 store_id = 0;   // > 0: an entry of the store
    };

    static void onConnect(mosquitto *mosq, void *self, int rc, int flags, const mosquitto_property *properties);
    static void onDisconnect(mosquitto *mosq, void *self, int rc, const mosquitto_property *properties);
    static void onPublish(mosquitto *mosq, void *self, int mid, int reason, const mosquitto_property *properties);
    static void onMessage(mosquitto *mosq, void *self, const mosquitto_message *message,
                          const mosquitto_property *properties);

    int setUp(mosquitto *mosq) const;
    void attempt();
    void attemptDone();
    void connected(const mosquitto_property *properties);
    void lost(const QString &reason);
    void retire();
    void destroyRetired();
    void pump();
    void sendWaiting();
    bool sendQueued();
    bool sendStored();
    void sendSoon();
    void forgetStored();
    void acknowledged(int mid, int reason);
    void watchSocket();
    bool socketFailed();
    void disconnectNow();
    void finishClose();

    BrokerConfig broker_;
    QString will_topic_;
    QByteArray will_payload_;
    int will_qos_ = 1;
    bool will_retain_ = true;
    mosquitto *mosq_ = nullptr;
    std::vector<mosquitto *> retired_;   // clients of connections that are over
    std::shared_ptr<ConnectAttempt> attempt_;
    State state_ = Idle;
    bool mqtt5_ = true;
    bool ever_connected_ = false;
    bool disconnect_sent_ = false;
    bool send_queued_ = false;
    int window_ = kWindow;
    bool pumping_ = false;
    QElapsedTimer served_;    // since the library last read the broker's socket
    BrokerBackoff backoff_;
    QElapsedTimer connected_since_;
    QTimer retry_timer_;
    QTimer attempt_timer_;    // looks whether the attempt's thread is done
    QTimer connect_timer_;    // how long a connection attempt may take
    QTimer misc_timer_;       // keep-alive pings and the library's timers
    QTimer close_timer_;
    QSocketNotifier *attempt_notifier_ = nullptr;   // the attempt's thread is done
    QSocketNotifier *reader_ = nullptr;
    QSocketNotifier *writer_ = nullptr;
    int socket_ = -1;
    QStringList subscriptions_;
    OutboundQueue queue_{kMaxWaitingEvents};
    std::list<Sent> in_flight_;
    int in_flight_stored_ = 0;
    StoreQueue *store_ = nullptr;
    Counters counters_;
};

#endif // MQTTCLIENT_H
