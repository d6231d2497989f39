#ifndef MQTTPROBE_H
#define MQTTPROBE_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct mosquitto;
struct mosquitto_message;

// An MQTT client of its own for tests and benchmarks (libmosquitto on a
// thread of ours): subscribes, records every message with its arrival time,
// publishes, and waits for what it is looking for, always within a budget.
class MqttProbe
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retained = false;
        qint64 arrival_ns = 0;   // steady clock

        QJsonObject json() const;
    };
    using Match = std::function<bool(const Message &)>;

    MqttProbe();
    ~MqttProbe();
    MqttProbe(const MqttProbe &) = delete;
    MqttProbe &operator=(const MqttProbe &) = delete;

    // A persistent session under client_id from the next connect on: what
    // comes while the probe is away waits for it at the broker.
    void setSession(const QString &client_id);
    // The login for the next connect.
    void setLogin(const QString &user, const QString &password);
    // Connects and subscribes; true once the broker has confirmed the subscription.
    bool connect(quint16 port, const QString &filter = QStringLiteral("#"), int timeout_ms = 10000);
    void disconnect();
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);

    // The first message from index from on that matches, waiting up to timeout_ms.
    bool waitFor(const Match &match, Message *found, int timeout_ms, int from = 0);
    // The same for a topic; with payload_has set, one whose payload contains it.
    bool waitFor(const QString &topic, Message *found, int timeout_ms, const QByteArray &payload_has = QByteArray(),
                 int from = 0);
    QList<Message> messages() const;
    int count() const;

private:
    void makeClient(const char *client_id, bool clean);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onSubscribe(mosquitto *, void *self, int, int, const int *);

    mosquitto *mosq_ = nullptr;
    std::thread loop_;
    std::atomic<bool> running_{false};
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    QList<Message> messages_;
    bool subscribed_ = false;
};

#endif // MQTTPROBE_H
