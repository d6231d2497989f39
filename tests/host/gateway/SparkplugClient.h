#ifndef SPARKPLUGCLIENT_H
#define SPARKPLUGCLIENT_H

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

#include <functional>

// A Sparkplug B client written elsewhere: node/sparkplug_client.js on
// Node.js with the npm packages sparkplug-payload and mqtt, installed into
// the build folder by install(). Records every message it decodes; publishes
// commands and host states.
class SparkplugClient
{
public:
    using Match = std::function<bool(const QJsonObject &)>;

    SparkplugClient() = default;
    ~SparkplugClient();
    SparkplugClient(const SparkplugClient &) = delete;
    SparkplugClient &operator=(const SparkplugClient &) = delete;

    // npm install of the packages (once per build folder); false with the reason.
    static bool install(QString *error);

    // Connects to the broker and subscribes to spBv1.0/#; true once subscribed.
    bool start(quint16 port, int timeout_ms);
    // A payload of metrics ({"name", "type", "value"} each) on topic.
    bool publishMetrics(const QString &topic, const QJsonArray &metrics, int timeout_ms);
    bool publishText(const QString &topic, const QByteArray &text, bool retain, int timeout_ms);

    // The first message from index from on that matches, waiting up to timeout_ms.
    bool waitFor(const Match &match, QJsonObject *found, int timeout_ms, int from = 0);
    // The first message of type ("DBIRTH") for device ("" for the node) from index from on.
    bool waitForType(const QString &type, const QString &device, QJsonObject *found, int timeout_ms, int from = 0);
    const QList<QJsonObject> &messages() const { return messages_; }
    int count() const { return messages_.size(); }
    // Reads what has come so far, without waiting.
    void drain();

private:
    bool send(const QJsonObject &ask, int timeout_ms);
    void readLines();

    QProcess process_;
    QList<QJsonObject> messages_;   // Sparkplug messages only
    QList<QJsonObject> replies_;    // "ready", "published", "error"
    QByteArray partial_;
};

#endif // SPARKPLUGCLIENT_H
