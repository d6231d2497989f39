#ifndef GATEWAYCONSOLE_H
#define GATEWAYCONSOLE_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

#include "GatewayConfig.h"

class ConsoleModel;
class HttpConsole;
class LinkRunner;
class Liveness;
class MqttClient;
struct ConsoleWrites;

// The gateway's side of the HTTP console, in its main thread: feeds the
// console's model (links observed, tag payloads as they are published, the
// broker's figures every second) and carries the console's writes to the
// links through the same checks as a set message. It serves the links the
// gateway has when it is made; a reload that changes them makes it anew.
class GatewayConsole : public QObject
{
    Q_OBJECT

public:
    GatewayConsole(const GatewayConfig &config, const std::vector<std::unique_ptr<LinkRunner>> &links,
                   const std::unique_ptr<MqttClient> &mqtt, const Liveness &liveness, QObject *parent = nullptr);
    ~GatewayConsole() override;

    bool start(QString *error);
    // Every message the gateway publishes passes here first.
    void published(const QString &topic, const QByteArray &payload);
    void brokerChanged(const QString &problem);

private:
    QByteArray submit(int link, const QString &tag, const QByteArray &value, int budget_ms);
    void beat();

    GatewayConfig config_;
    const std::vector<std::unique_ptr<LinkRunner>> &links_;
    const std::unique_ptr<MqttClient> &mqtt_;   // replaced when a reload changes the broker
    QList<QPointer<LinkRunner>> observed_;
    std::unique_ptr<ConsoleModel> model_;
    std::shared_ptr<ConsoleWrites> writes_;
    std::unique_ptr<HttpConsole> http_;
    QString broker_problem_;
    QTimer beat_timer_;
};

#endif // GATEWAYCONSOLE_H
