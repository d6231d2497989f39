/*
 * Joins the links to the broker and runs the gateway from start to orderly stop. start() builds
 * the store, broker client, links, extra outputs and console in that order, then starts them;
 * after that everything runs on signals and timers. What the runners publish passes through
 * publish(), and set messages go the other way through message(). A single run holds its
 * publications back until the links are done and the broker is connected. stop() halts the
 * runners, linkStopped() closes the clients once all are stopped, and clientClosed() reports the
 * exit code after the last one.
 */
#include "Gateway.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>

#include "GatewayConsole.h"
#include "GatewayLog.h"
#include "HomeAssistantDiscovery.h"
#include "LinkRunner.h"
#include "MqttClient.h"
#include "Payloads.h"
#include "SparkplugNode.h"
#include "StoreQueue.h"
#include "TopicNames.h"

namespace {
constexpr int kTurnMs = 1000;
const QByteArray kOnline("online");
const QByteArray kOffline("offline");
constexpr int kCloseBudgetMs = 500;
constexpr int kOnceBrokerBudgetMs = 10000;

// --once beside a running gateway of the same configuration must not take
// its session over: a client id of its own.
BrokerConfig onceBroker(BrokerConfig broker)
{
    // A given id gw becomes gw-once-4321 in process 4321. Without a given id the configuration is
    // left as it is.
    if (broker.client_id_given)
        broker.client_id = QStringLiteral("%1-once-%2").arg(broker.client_id).arg(QCoreApplication::applicationPid());
    return broker;
}
} // namespace

// live_ opens publish(): at once in a normal run, only in finishOnce() for a single run.
Gateway::Gateway(const GatewayConfig &config, const DriverPlugin &plugin, Mode mode, QObject *parent)
    : QObject(parent), config_(config), plugin_(plugin), mode_(mode), live_(mode == Run)
{
    uptime_.start();
    stats_timer_.setInterval(config_.stats_every_ms);
    once_timer_.setSingleShot(true);
    connect(&stats_timer_, &QTimer::timeout, this, &Gateway::publishStats);
    turn_timer_.setInterval(kTurnMs);
    // The timer fires only while the event loop turns, so a blocked main thread stops reporting
    // and liveness can notice.
    connect(&turn_timer_, &QTimer::timeout, this, [this] { liveness_.mainTurned(); });
    connect(&once_timer_, &QTimer::timeout, this, [this] {
        GatewayLog::error(QStringLiteral("broker: not reached within %1 s").arg(kOnceBrokerBudgetMs / 1000));
        exit_code_ = ExitCode::Unavailable;
        stop();
    });
}

Gateway::~Gateway()
{
    // The console first, then the links: their workers end before the broker connections go.
    console_.reset();
    // Cleared while mqtt_ still exists, since the runners' signals lead to slots that use it.
    links_.clear();
    retiring_.clear();
    sparkplug_.reset();
    mqtt_.reset();
    store_.reset();
}

void Gateway::connectBroker(const BrokerConfig &broker)
{
    // The client gets the gateway's state topic and its offline payload, the same pair that
    // linkStopped() publishes on an orderly end.
    mqtt_ = std::make_unique<MqttClient>(broker, TopicNames::gateway(config_.topic_prefix), kOffline);
    connect(mqtt_.get(), &MqttClient::SigConnected, this, &Gateway::brokerConnected);
    connect(mqtt_.get(), &MqttClient::SigConnectionLost, this, &Gateway::brokerLost);
    connect(mqtt_.get(), &MqttClient::SigMessage, this, &Gateway::message);
    connect(mqtt_.get(), &MqttClient::SigClosed, this, &Gateway::clientClosed);
    // Null when no store is configured and in a single run.
    mqtt_->setStore(store_.get());
}

// A runner for link, subscribed to its set messages; not started yet.
LinkRunner *Gateway::addLink(const LinkConfig &link)
{
    // A single run takes no set messages, so it does not subscribe. mqtt_ must exist by now, which
    // is why start() calls connectBroker() first.
    if (mode_ == Run)
        mqtt_->addSubscription(TopicNames::setFilter(config_.topic_prefix, link.name));
    links_.push_back(std::make_unique<LinkRunner>(link, config_.topic_prefix, plugin_, mode_ == Once));
    LinkRunner *runner = links_.back().get();
    runner->watchWith(&liveness_);
    connect(runner, &LinkRunner::SigPublish, this, &Gateway::publish);
    // Many links' answers in one loop turn: the broker is served between them.
    connect(runner, &LinkRunner::SigAnswerTaken, this, [this] {
        if (mqtt_)
            mqtt_->serviceBacklog();
    });
    connect(runner, &LinkRunner::SigStopped, this, &Gateway::linkStopped);
    connect(runner, &LinkRunner::SigOnceDone, this, &Gateway::linkOnceDone);
    return runner;
}

// Builds and wires everything before the first client or runner starts, so that no signal finds a
// part missing. On false, *error tells why where this method or the failing part has set it.
bool Gateway::start(QString *error)
{
    // A single run keeps nothing for later: what it could not deliver is
    // its exit code, and a store would be another gateway's file.
    if (mode_ == Run && config_.store.enabled) {
        QString problem;
        // Opened before connectBroker(), which passes the pointer on to the client.
        store_ = StoreQueue::open(config_.store, &problem);
        if (!store_) {
            *error = QStringLiteral("store: %1").arg(problem);
            return false;
        }
    }
    connectBroker(mode_ == Once ? onceBroker(config_.broker) : config_.broker);
    // Counts the clients whose closing clientClosed() waits for; startOutputs() adds one for
    // Sparkplug.
    open_clients_ = 1;
    for (const LinkConfig &link : qAsConst(config_.links))
        addLink(link);
    // After the links, because the Sparkplug wiring goes through links_ by index.
    startOutputs();
    if (config_.http.enabled && mode_ == Run) {
        console_ = std::make_unique<GatewayConsole>(config_, links_, mqtt_, liveness_);
        if (!console_->start(error))
            return false;
    }
    // Sparkplug is started only if the main client could be, and the links only after both.
    if (!mqtt_->start(error) || (sparkplug_ && !sparkplug_->start(error)))
        return false;
    for (const auto &runner : links_)
        runner->start();
    // A first sign of life now, as the timer gives its own only after a full interval.
    liveness_.mainTurned();
    turn_timer_.start();
    if (mode_ == Run)
        stats_timer_.start();
    else
        once_timer_.start(kOnceBrokerBudgetMs);
    return true;
}

// Gives for example "2 of 3 links online, broker connected, 0 queued". The checks of mqtt_ let it
// be called before the client exists.
QString Gateway::summary() const
{
    int online = 0;
    for (const auto &runner : links_)
        online += runner->state() == LinkRunner::Online ? 1 : 0;
    return QStringLiteral("%1 of %2 links online, broker %3, %4 queued")
        .arg(online).arg(links_.size())
        .arg(mqtt_ && mqtt_->isConnected() ? QStringLiteral("connected") : QStringLiteral("not connected"))
        .arg(mqtt_ ? mqtt_->unacknowledged() : 0);
}

// Sparkplug B (its own connection) and Home Assistant discovery, when asked for.
void Gateway::startOutputs()
{
    if (config_.homeassistant.enabled) {
        discovery_ = std::make_unique<HomeAssistantDiscovery>(config_);
        // Brings back the configs the broker has retained, so that message() can remove those of
        // tags that are gone.
        if (mode_ == Run)
            mqtt_->addSubscription(discovery_->ownConfigs());
    }
    if (!config_.sparkplug.enabled || mode_ != Run)
        return;
    sparkplug_ = std::make_unique<SparkplugNode>(config_);
    ++open_clients_;
    connect(sparkplug_.get(), &SparkplugNode::SigClosed, this, &Gateway::clientClosed);
    connect(sparkplug_.get(), &SparkplugNode::SigWrite, this,
            [this](int link, const QString &tag, const QByteArray &payload, bool retained) {
                QString refusal;
                // The index from Sparkplug is the position in links_. The refusal stays empty when
                // the write is accepted, so only refused ones are logged.
                links_.at(size_t(link))->handleSet(tag, payload, retained, &refusal);
                if (!refusal.isEmpty())
                    GatewayLog::warning(QStringLiteral("sparkplug: DCMD %1/%2 refused: %3").arg(links_.at(size_t(link))->name(), tag, refusal));
            });
    for (size_t i = 0; i < links_.size(); ++i) {
        connect(links_.at(i).get(), &LinkRunner::SigOnline, sparkplug_.get(),
                [this, i](bool online) { sparkplug_->setLinkOnline(int(i), online); });
        connect(links_.at(i).get(), &LinkRunner::SigTagsPublished, sparkplug_.get(),
                [this, i](const QList<TagBoard::Message> &messages) { sparkplug_->tagsPublished(int(i), messages); });
    }
}

// After a reload: the configs of the tags of now, and those of tags gone emptied.
void Gateway::refreshDiscovery()
{
    // discovery_ must be set already: its configs are compared with the new ones before it is
    // replaced.
    auto next = std::make_unique<HomeAssistantDiscovery>(config_);
    for (const HomeAssistantDiscovery::Config &config : discovery_->configs()) {
        // An empty retained payload makes an MQTT broker forget the message it keeps for that
        // topic.
        if (!next->contains(config.topic))
            mqtt_->publish(config.topic, QByteArray(), true);
    }
    discovery_ = std::move(next);
    for (const HomeAssistantDiscovery::Config &config : discovery_->configs())
        mqtt_->publish(config.topic, config.payload, true);
}

void Gateway::clientClosed()
{
    // With Sparkplug the count starts at 2: the first close leaves 1 and returns, the second
    // reaches 0 and finishes.
    if (--open_clients_ > 0)
        return;
    const int unacknowledged = mqtt_ ? mqtt_->unacknowledged() : 0;
    // In a single run undelivered publications override a link failure as the exit code. If the
    // code is Unavailable already, its cause has been logged and no second error is added.
    if (mode_ == Once && unacknowledged > 0 && exit_code_ != ExitCode::Unavailable) {
        GatewayLog::error(QStringLiteral("broker: %1 publications not acknowledged").arg(unacknowledged));
        exit_code_ = ExitCode::Unavailable;
    }
    emit SigFinished(exit_code_);
}

// After a reload changed the links or the http block: the console serves
// the gateway as it is now (its streams start afresh, the page stays).
void Gateway::restartConsole()
{
    // The old console goes before the new one is built, and stays gone when http is now disabled
    // or the gateway is stopping.
    console_.reset();
    if (!config_.http.enabled || mode_ != Run || stopping_)
        return;
    console_ = std::make_unique<GatewayConsole>(config_, links_, mqtt_, liveness_);
    QString error;
    if (!console_->start(&error)) {
        GatewayLog::error(QStringLiteral("reload: %1; the console is off").arg(error));
        console_.reset();
    }
}

void Gateway::brokerConnected()
{
    // Forgotten on success, so that the same problem is logged again if it returns after this
    // connection.
    last_broker_problem_.clear();
    if (console_)
        console_->brokerChanged(QString());
    GatewayLog::info(QStringLiteral("broker: connected to %1:%2").arg(config_.broker.host).arg(config_.broker.port));
    mqtt_->publish(TopicNames::gateway(config_.topic_prefix), kOnline, true);
    if (discovery_) {
        for (const HomeAssistantDiscovery::Config &config : discovery_->configs())
            mqtt_->publish(config.topic, config.payload, true);
    }
    if (mode_ == Once) {
        // The links may finish before or after the broker connects. This covers the first order
        // and linkOnceDone() the second; with no links at all, 0 equals 0 and the run ends here.
        if (links_once_done_ == int(links_.size()))
            finishOnce();
        return;
    }
    // The broker may have lost what it retained: everything again.
    for (const auto &runner : links_)
        runner->publishSnapshot();
}

void Gateway::brokerLost(const QString &reason, int retry_ms)
{
    if (console_)
        console_->brokerChanged(reason);
    // One line per new problem, not one per attempt.
    if (reason == last_broker_problem_)
        return;
    last_broker_problem_ = reason;
    GatewayLog::warning(QStringLiteral("broker: %1:%2: %3; trying again in %4 ms")
                         .arg(config_.broker.host).arg(config_.broker.port).arg(reason).arg(retry_ms));
}

// Sorts incoming messages into discovery configs and set messages. Nothing is passed on once
// stopping has begun, since the runners are being halted.
void Gateway::message(const QString &topic, const QByteArray &payload, bool retained)
{
    if (stopping_)
        return;
    if (discovery_ && discovery_->isOwn(topic)) {
        // A config left from a tag that is gone: removed.
        if (retained && discovery_->isStale(topic, payload))
            mqtt_->publish(topic, QByteArray(), true);
        return;
    }
    // Counts each message that is not a discovery config, even if no link matches it. Writes from
    // Sparkplug go straight to the runner and are not included.
    ++set_messages_;
    for (const auto &runner : links_) {
        QString tag;
        // The first link whose name fits the topic takes the message, and the search ends there.
        if (TopicNames::parseSet(config_.topic_prefix, runner->name(), topic, &tag)) {
            runner->handleSet(tag, payload, retained);
            return;
        }
    }
}

void Gateway::publish(const QString &topic, const QByteArray &payload, bool retain, bool change)
{
    if (console_)
        console_->published(topic, payload);
    // Only a message that is both a change and retained takes the publishChange() path; a change
    // without retain is published plainly. While live_ is false nothing is sent, as the links of a
    // single run are still reading.
    if (live_ && change && retain)
        mqtt_->publishChange(topic, payload);
    else if (live_)
        mqtt_->publish(topic, payload, retain);
}

void Gateway::publishStats()
{
    QJsonObject links;
    for (const auto &runner : links_)
        links.insert(runner->name(), runner->takeStats());
    const MqttClient::Counters &counters = mqtt_->counters();
    // JSON numbers are doubles, which hold whole counts exactly up to 2 to the power of 53.
    const QJsonObject broker{{QStringLiteral("published"), double(counters.published)},
                             {QStringLiteral("dropped"), double(counters.dropped)},
                             {QStringLiteral("reconnects"), double(counters.reconnects)},
                             {QStringLiteral("set_messages"), double(set_messages_)}};
    QJsonObject stats{{QStringLiteral("time"), Payloads::isoTime(QDateTime::currentDateTime())},
                      {QStringLiteral("uptime_s"), double(uptime_.elapsed() / 1000)},
                      {QStringLiteral("broker"), broker},
                      {QStringLiteral("links"), links}};
    // The store block appears only when a store is open, so readers of the statistics must allow
    // for its absence.
    if (store_) {
        const StoreQueue::Counters &store = store_->counters();
        stats.insert(QStringLiteral("store"), QJsonObject{{QStringLiteral("queued"), double(store.queued)},
                                                          {QStringLiteral("replayed"), double(store.replayed)},
                                                          {QStringLiteral("dropped"), double(store.dropped)}});
    }
    mqtt_->publish(TopicNames::stats(config_.topic_prefix), Payloads::compact(stats), false);
}

void Gateway::linkOnceDone()
{
    ++links_once_done_;
    // Without a connection nothing happens yet: brokerConnected() makes the same comparison and
    // finishes then.
    if (links_once_done_ == int(links_.size()) && mqtt_->isConnected())
        finishOnce();
}

void Gateway::finishOnce()
{
    if (stopping_)
        return;
    once_timer_.stop();
    // Opened before the snapshots, because publish() drops everything while it is false.
    live_ = true;
    // Starts as Ok, and a single link that did not succeed turns it into Failure. The other links'
    // snapshots are still published.
    exit_code_ = ExitCode::Ok;
    for (const auto &runner : links_) {
        runner->publishSnapshot();
        if (!runner->onceSucceeded())
            exit_code_ = ExitCode::Failure;
    }
    stop();
}

void Gateway::stop()
{
    if (stopping_)
        return;
    // Set before the runners are stopped: linkStopped() ignores their signals while it is false.
    stopping_ = true;
    stats_timer_.stop();
    once_timer_.stop();
    for (const auto &runner : links_)
        runner->stop();
    // Called directly as well, for the case that there are no links or all have stopped already
    // and no further signal would come.
    linkStopped();
}

// Runs for each runner that stops and goes on only when the last one has. closing_ then keeps the
// farewell and the closing of the clients to a single time.
void Gateway::linkStopped()
{
    if (!stopping_ || closing_)
        return;
    for (const auto &runner : links_) {
        if (runner->state() != LinkRunner::Stopped)
            return;
    }
    // Runners in retiring_ count too, as the clients must not close while one of them is still at
    // work.
    for (const Retiring &retiring : retiring_) {
        if (retiring.runner->state() != LinkRunner::Stopped)
            return;
    }
    closing_ = true;
    // Replaces the retained online state, and has to be handed over before close() ends the
    // connection.
    mqtt_->publish(TopicNames::gateway(config_.topic_prefix), kOffline, true);
    // --once is there to deliver: it waits as long as it waited for the broker.
    mqtt_->close(mode_ == Once ? kOnceBrokerBudgetMs : kCloseBudgetMs);
    if (sparkplug_)
        sparkplug_->close(kCloseBudgetMs);
}
