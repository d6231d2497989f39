#ifndef SPARKPLUGNODE_H
#define SPARKPLUGNODE_H

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

#include "GatewayConfig.h"
#include "SparkplugCodec.h"
#include "SparkplugTopics.h"
#include "TagBoard.h"

class MqttClient;

// The gateway as a Sparkplug B edge node, on a broker connection of its own
// (its last will is the node's death certificate): each link a device, each
// tag a metric with an alias. Keeps the session: bdSeq per connection, seq
// over every message, births on each connection (once the primary host is
// online, when one is named) and on a rebirth command, a device's death when
// its link goes and its birth when it is back, data messages with the
// changed metrics only. Device commands become set messages, checked as
// those are (SigWrite).
class SparkplugNode : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kRebirth = "Node Control/Rebirth";
    static constexpr const char *kBdSeq = "bdSeq";

    explicit SparkplugNode(const GatewayConfig &config, QObject *parent = nullptr);
    ~SparkplugNode() override;

    bool start(QString *error);
    void setLinkOnline(int link, bool online);
    // What the link published of its tags (changed or due values).
    void tagsPublished(int link, const QList<TagBoard::Message> &messages);
    // The node's death certificate, then a clean disconnect; SigClosed follows.
    void close(int budget_ms);

signals:
    void SigWrite(int link, QString tag, QByteArray payload, bool retained);
    void SigClosed();

private:
    struct Value
    {
        QJsonValue value;
        int quality = SparkplugCodec::Bad;
    };
    struct Device
    {
        QString name;
        bool online = false;
        QVector<bool> fresh;   // polled since the link came online
        bool polled = false;   // every tag polled since then
        bool born = false;
        quint64 first_alias = 0;
        QVector<quint32> datatypes;
        QVector<Value> latest;
        QVector<Value> sent;
    };

    void connected();
    void lost(const QString &reason, int retry_ms);
    void message(const QString &topic, const QByteArray &payload, bool retained);
    void hostState(const QByteArray &payload);
    void nodeCommand(const QByteArray &payload);
    void deviceCommand(const QString &device, const QByteArray &payload, bool retained);
    void birth();
    void deviceBirth(int link);
    void deviceData(int link);
    void deviceDeath(int link);
    void nodeDeath();
    bool send(const char *type, const QString &device, SparkplugCodec::Payload payload);
    SparkplugCodec::Metric metric(int link, int tag, bool birth) const;
    QByteArray deathCertificate() const;
    bool mayBeBorn() const { return connected_ && host_online_ && !closing_; }

    GatewayConfig config_;
    SparkplugTopics topics_;
    std::unique_ptr<MqttClient> mqtt_;
    QVector<Device> devices_;
    int bdseq_ = 0;            // of the current connection's will
    int seq_ = 0;              // of the next message
    bool connected_ = false;
    bool born_ = false;
    bool host_online_ = true;  // no primary host: always
    qint64 host_time_ms_ = -1;
    bool closing_ = false;
    QString last_problem_;
};

#endif // SPARKPLUGNODE_H
