#ifndef GATEWAY_H
#define GATEWAY_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

#include "ExitCode.h"
#include "GatewayConfig.h"
#include "Liveness.h"

class DriverPlugin;
class GatewayConsole;
class HomeAssistantDiscovery;
class LinkRunner;
class MqttClient;
class SparkplugNode;
class StoreQueue;

// The whole gateway: one LinkRunner per link, the broker connection, the
// routing of set messages, the counters every stats_every_ms, and the
// orderly end: every link stopped and published as such, "offline" on
// <prefix>/$gateway, what was published acknowledged, then a clean disconnect.
// A reload (GatewayReload.cpp) keeps what did not change running untouched.
class Gateway : public QObject
{
    Q_OBJECT

public:
    enum Mode { Run, Once };

    // Exit codes (ExitCode): Ok done, Failure --once read some tag without
    // success, Unavailable the broker was not reached or did not acknowledge
    // everything (--once), or the MQTT library refused the settings.

    Gateway(const GatewayConfig &config, const DriverPlugin &plugin, Mode mode, QObject *parent = nullptr);
    ~Gateway() override;

    bool start(QString *error);
    // Ends the gateway in order; SigFinished follows.
    void stop();
    // Runs next from now on: links that did not change keep polling, changed
    // ones are rebuilt, removed ones stop and their tags' retained topics are
    // cleared, new ones start; a changed broker is connected anew. Logs one
    // line saying what changed. Nothing happens while stopping or in --once;
    // with Sparkplug on, only stats_every_ms may change (its births describe
    // the links of the start); Home Assistant's configs follow the tags.
    void reload(const GatewayConfig &next);
    // The console made anew for the links and http block of now (a reload).
    void restartConsole();
    // The main loop and every link's worker thread (a health check reads it).
    const Liveness &liveness() const { return liveness_; }
    // "2 of 3 links online, broker connected, 0 queued"
    QString summary() const;

signals:
    void SigFinished(int exit_code);

private:
    void brokerConnected();
    void brokerLost(const QString &reason, int retry_ms);
    void message(const QString &topic, const QByteArray &payload, bool retained);
    void publish(const QString &topic, const QByteArray &payload, bool retain, bool change = false);
    void reloadStore();
    void publishStats();
    void linkOnceDone();
    void finishOnce();
    void linkStopped();
    void startOutputs();
    void refreshDiscovery();
    void clientClosed();
    void connectBroker(const BrokerConfig &broker);
    LinkRunner *addLink(const LinkConfig &link);
    void retireLink(std::unique_ptr<LinkRunner> runner, const LinkConfig &old, const LinkConfig *next,
                    const QString &old_prefix);
    void linkRetired(LinkRunner *runner);
    void replaceBroker(const BrokerConfig &broker, const QString &old_prefix);

    // A link on its way out after a reload: its tags' topics cleared once it
    // has stopped, then its successor (a changed link) started.
    struct Retiring
    {
        std::unique_ptr<LinkRunner> runner;
        QStringList cleared_topics;
        bool has_next = false;
        LinkConfig next;
    };

    GatewayConfig config_;
    const DriverPlugin &plugin_;
    Mode mode_;
    // Before the links: their worker threads report to it until they end.
    Liveness liveness_;
    // Before the broker connection, which takes its changes from it.
    std::unique_ptr<StoreQueue> store_;      // none in --once or with store: false
    std::unique_ptr<MqttClient> mqtt_;
    std::vector<std::unique_ptr<LinkRunner>> links_;
    std::unique_ptr<SparkplugNode> sparkplug_;            // opt-in
    std::unique_ptr<HomeAssistantDiscovery> discovery_;   // opt-in
    std::unique_ptr<GatewayConsole> console_;   // the http block's console, if any
    int open_clients_ = 0;
    std::vector<Retiring> retiring_;
    QTimer stats_timer_;
    QTimer once_timer_;
    QTimer turn_timer_;          // the main loop's turns, for liveness_
    QElapsedTimer uptime_;
    bool live_ = true;           // link messages go out (--once: only at the end)
    bool stopping_ = false;
    bool closing_ = false;
    int links_once_done_ = 0;
    int exit_code_ = ExitCode::Ok;
    qint64 set_messages_ = 0;
    QString last_broker_problem_;
};

#endif // GATEWAY_H
