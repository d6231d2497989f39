#ifndef FAKEBROKER_H
#define FAKEBROKER_H

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// A broker that misbehaves on purpose, on a free port of 127.0.0.1, on a
// thread of its own: it speaks just enough MQTT (3.1.1 and 5) to take a
// client's CONNECT and then does what the test asks. One client at a time.
class FakeBroker
{
public:
    enum Behaviour
    {
        CloseAfterConnack,   // CONNACK, then the connection closed 10 ms later
        NeverAcknowledge,    // CONNACK and SUBACK, then silence: no PUBACK, no PINGRESP
        Qos2Flood,           // CONNACK, SUBACK, then QoS 2 PUBLISH messages, never a PUBREL
        Mqtt311Only,         // refuses MQTT 5 as a 3.1.1 broker does; 3.1.1 gets the NeverAcknowledge treatment
        TakesSessionOver,    // 0.2 s after SUBACK, an MQTT 5 DISCONNECT "session taken over" with a reason string
    };

    struct Connect
    {
        qint64 at_ms = 0;            // since start()
        int protocol = 0;            // 4: 3.1.1, 5: MQTT 5
        int receive_maximum = -1;    // MQTT 5 CONNECT properties; -1 when absent
        qint64 maximum_packet = -1;
        QString client_id;
        int publishes = 0;           // PUBLISH packets the client sent on this connection
    };

    explicit FakeBroker(Behaviour behaviour);
    ~FakeBroker();
    FakeBroker(const FakeBroker &) = delete;
    FakeBroker &operator=(const FakeBroker &) = delete;

    // Qos2Flood: count messages of bytes payload bytes each, on topic.
    void setFlood(int count, int bytes, const QString &topic);
    bool start();
    quint16 port() const { return port_; }
    QList<Connect> connects() const;

private:
    void run();
    void serve(int socket);
    void flood(int socket, bool mqtt5);
    void record(const Connect &connect);
    void countPublish();

    Behaviour behaviour_;
    int flood_count_ = 0;
    int flood_bytes_ = 0;
    QByteArray flood_topic_;
    int listener_ = -1;
    quint16 port_ = 0;
    qint64 started_ms_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    QList<Connect> connects_;
};

#endif // FAKEBROKER_H
