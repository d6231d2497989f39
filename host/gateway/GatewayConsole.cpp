#include "GatewayConsole.h"

#include <QDateTime>

#include <chrono>
#include <deque>
#include <future>
#include <mutex>

#include "ConsoleModel.h"
#include "GatewayLog.h"
#include "HttpConsole.h"
#include "LinkRunner.h"
#include "MqttClient.h"
#include "StoreQueue.h"
#include "Payloads.h"
#include "TopicNames.h"

namespace {
constexpr int kBeatMs = 1000;

// Which request groups have the link's shortest period.
QVector<bool> fastestGroups(const QList<PollGroup> &groups)
{
    int fastest = 0;
    for (const PollGroup &group : groups)
        fastest = fastest == 0 ? group.period_ms : qMin(fastest, group.period_ms);
    QVector<bool> marks;
    for (const PollGroup &group : groups)
        marks << (group.period_ms == fastest);
    return marks;
}
} // namespace

// Writes from the console waiting for their result, shared by the HTTP
// threads (which wait) and the main thread (which answers).
struct ConsoleWrites
{
    struct Pending
    {
        QString topic;
        std::shared_ptr<std::promise<QByteArray>> result;
    };

    std::mutex lock;
    bool closed = false;
    std::deque<Pending> pending;
};

GatewayConsole::GatewayConsole(const GatewayConfig &config, const std::vector<std::unique_ptr<LinkRunner>> &links,
                               const std::unique_ptr<MqttClient> &mqtt, const Liveness &liveness, QObject *parent)
    : QObject(parent), config_(config), links_(links), mqtt_(mqtt), writes_(std::make_shared<ConsoleWrites>())
{
    // In the file's order, whatever order a reload left the runners in.
    for (const LinkConfig &link : config.links) {
        for (const auto &runner : links_) {
            if (runner->name() == link.name)
                observed_ << QPointer<LinkRunner>(runner.get());
        }
    }
    QList<LinkConfig> configs;
    std::vector<QVector<bool>> fastest;
    for (const QPointer<LinkRunner> &runner : qAsConst(observed_)) {
        configs << runner->config();
        fastest.push_back(fastestGroups(runner->groups()));
    }
    model_ = std::make_unique<ConsoleModel>(config.topic_prefix, configs, fastest, liveness);
    for (int i = 0; i < observed_.size(); ++i)
        observed_.at(i)->setObserver(model_->link(i));
    beat_timer_.setInterval(kBeatMs);
    connect(&beat_timer_, &QTimer::timeout, this, &GatewayConsole::beat);
}

GatewayConsole::~GatewayConsole()
{
    // Also those a reload has taken out of the gateway's list and that still stop.
    for (const QPointer<LinkRunner> &runner : qAsConst(observed_)) {
        if (runner)
            runner->setObserver(nullptr);
    }
    {
        // Waiting writes end now: the HTTP threads must finish before the server stops.
        std::lock_guard<std::mutex> hold(writes_->lock);
        writes_->closed = true;
        for (ConsoleWrites::Pending &pending : writes_->pending)
            pending.result->set_value(QByteArray());
        writes_->pending.clear();
    }
    if (http_)
        http_->stop();
}

bool GatewayConsole::start(QString *error)
{
    http_ = std::make_unique<HttpConsole>(config_.http, *model_,
        [this](int link, const QString &tag, const QByteArray &value, int budget_ms) {
            return submit(link, tag, value, budget_ms);
        });
    beat();
    if (!http_->start(error))
        return false;
    beat_timer_.start();
    GatewayLog::info(QStringLiteral("http: console on %1%2").arg(http_->describe(),
        config_.http.requiresLogin() ? QStringLiteral(" (login %1, writes allowed)").arg(config_.http.username)
                                     : QStringLiteral(" (read-only)")));
    return true;
}

void GatewayConsole::beat()
{
    ConsoleModel::Broker broker;
    if (mqtt_) {
        broker.connected = mqtt_->isConnected();
        broker.published = mqtt_->counters().published;
        broker.dropped = mqtt_->counters().dropped;
        broker.reconnects = mqtt_->counters().reconnects;
        broker.queued = mqtt_->unacknowledged();
        if (const StoreQueue *store = mqtt_->store()) {
            broker.store = true;
            broker.store_queued = store->counters().queued;
            broker.store_replayed = store->counters().replayed;
            broker.store_dropped = store->counters().dropped;
        }
    }
    broker.problem = broker.connected ? QString() : broker_problem_;
    model_->setBroker(broker);
    model_->postLinks();
}

void GatewayConsole::brokerChanged(const QString &problem)
{
    broker_problem_ = problem;
    beat();
}

void GatewayConsole::published(const QString &topic, const QByteArray &payload)
{
    model_->published(topic, payload);
    std::lock_guard<std::mutex> hold(writes_->lock);
    for (auto it = writes_->pending.begin(); it != writes_->pending.end(); ++it) {
        if (it->topic == topic) {
            it->result->set_value(payload);
            writes_->pending.erase(it);
            return;
        }
    }
}

// In an HTTP thread: the write goes to the link in the main thread, as a
// set message would, and its result comes back through published().
QByteArray GatewayConsole::submit(int link, const QString &tag, const QByteArray &value, int budget_ms)
{
    auto result = std::make_shared<std::promise<QByteArray>>();
    std::future<QByteArray> done = result->get_future();
    {
        std::lock_guard<std::mutex> hold(writes_->lock);
        if (writes_->closed)
            return Payloads::writeResult(QLatin1String(Payloads::kRefused), QJsonValue(),
                                         QStringLiteral("the gateway is stopping"), QDateTime::currentDateTime());
        writes_->pending.push_back({TopicNames::result(config_.topic_prefix, model_->linkFigures(link).name(), tag),
                                    result});
    }
    // The runner is looked up when the write runs: a reload may have
    // replaced this console (and then the write is answered from above).
    const QPointer<LinkRunner> runner = observed_.value(link);
    QMetaObject::invokeMethod(this, [runner, tag, value] {
        if (runner)
            runner->handleSet(tag, value, false);
    }, Qt::QueuedConnection);
    if (done.wait_for(std::chrono::milliseconds(budget_ms)) == std::future_status::ready)
        return done.get();
    std::lock_guard<std::mutex> hold(writes_->lock);
    for (auto it = writes_->pending.begin(); it != writes_->pending.end(); ++it) {
        if (it->result == result) {
            writes_->pending.erase(it);
            break;
        }
    }
    return QByteArray();
}
