// Gateway::reload: the running gateway moved to a configuration read again
// (on SIGHUP), touching only what changed.
#include "Gateway.h"

#include "ConfigCompare.h"
#include "GatewayLog.h"
#include "LinkRunner.h"
#include "MqttClient.h"
#include "StoreQueue.h"
#include "TopicNames.h"

namespace {
const QByteArray kOffline("offline");
constexpr int kCloseBudgetMs = 500;

const LinkConfig *findLink(const GatewayConfig &config, const QString &name)
{
    for (const LinkConfig &link : config.links) {
        if (link.name == name)
            return &link;
    }
    return nullptr;
}

// Whether next changes nothing but what may change under Sparkplug, whose
// births and aliases describe the links as they were at the start.
bool onlyStatsChange(const GatewayConfig &old, const GatewayConfig &next)
{
    if (!ConfigCompare::sameOutputs(old, next) || old.topic_prefix != next.topic_prefix
        || !ConfigCompare::sameBroker(old.broker, next.broker) || old.links.size() != next.links.size())
        return false;
    for (int i = 0; i < old.links.size(); ++i) {
        if (!ConfigCompare::sameLink(old.links.at(i), next.links.at(i)))
            return false;
    }
    return true;
}

// Discovery configs follow the links; where they stand may not move.
bool sameDiscoveryPlace(const GatewayConfig &old, const GatewayConfig &next)
{
    return ConfigCompare::sameOutputs(old, next) && old.topic_prefix == next.topic_prefix
           && ConfigCompare::sameBroker(old.broker, next.broker);
}

bool sameHttp(const HttpConfig &a, const HttpConfig &b)
{
    return a.enabled == b.enabled && a.host == b.host && a.port == b.port && a.username == b.username
           && a.password == b.password;
}

bool hasTag(const LinkConfig &link, const QString &name)
{
    for (const TagConfig &tag : link.tags) {
        if (tag.name == name)
            return true;
    }
    return false;
}
} // namespace

void Gateway::reload(const GatewayConfig &next)
{
    if (stopping_)
        return;
    if (mode_ != Run) {
        GatewayLog::info(QStringLiteral("reload: not in a single run (--once)"));
        return;
    }
    const GatewayConfig old = config_;
    const bool sparkplug = old.sparkplug.enabled || next.sparkplug.enabled;
    if (sparkplug && !onlyStatsChange(old, next)) {
        GatewayLog::error(QStringLiteral("reload refused, the running configuration stays: with sparkplug on, a "
                                         "reload changes stats_every_ms only; restart the gateway for the rest"));
        return;
    }
    const bool discovery = old.homeassistant.enabled || next.homeassistant.enabled;
    if (discovery && !sameDiscoveryPlace(old, next)) {
        GatewayLog::error(QStringLiteral("reload refused, the running configuration stays: with homeassistant on, "
                                         "a reload keeps the homeassistant block, topic_prefix and the broker; "
                                         "restart the gateway for those"));
        return;
    }
    const bool prefix_changed = next.topic_prefix != old.topic_prefix;
    const bool broker_changed = prefix_changed || !ConfigCompare::sameBroker(old.broker, next.broker);
    config_ = next;
    int unchanged = 0;
    int changed = 0;
    int removed = 0;
    std::vector<std::unique_ptr<LinkRunner>> running;
    running.swap(links_);
    for (std::unique_ptr<LinkRunner> &runner : running) {
        const LinkConfig *before = findLink(old, runner->name());
        const LinkConfig *after = findLink(next, runner->name());
        if (before && after && !prefix_changed && ConfigCompare::sameLink(*before, *after)) {
            links_.push_back(std::move(runner));
            ++unchanged;
        } else if (before) {
            ++(after ? changed : removed);
            retireLink(std::move(runner), *before, after, old.topic_prefix);
        }
    }
    if (broker_changed)
        replaceBroker(next.broker, old.topic_prefix);
    if (next.store != old.store)
        reloadStore();
    int added = 0;
    for (const LinkConfig &link : next.links) {
        if (!findLink(old, link.name)) {
            addLink(link)->start();
            ++added;
        }
    }
    if (next.stats_every_ms != old.stats_every_ms)
        stats_timer_.start(next.stats_every_ms);
    if (discovery_)
        refreshDiscovery();
    if (changed + removed + added > 0 || broker_changed || !sameHttp(old.http, next.http))
        restartConsole();
    GatewayLog::info(QStringLiteral("reload: %1 links unchanged, %2 changed, %3 added, %4 removed%5%6")
                         .arg(unchanged).arg(changed).arg(added).arg(removed)
                         .arg(broker_changed ? QStringLiteral("; connecting to the broker anew") : QString())
                         .arg(next.store != old.store ? QStringLiteral("; the store anew") : QString()));
}

// The store's file closed once what waits for it is written (its changes
// not yet delivered stay in it), and the new one opened; one that cannot be
// opened leaves the gateway without a store, as with store: false.
void Gateway::reloadStore()
{
    mqtt_->setStore(nullptr);
    store_.reset();
    if (!config_.store.enabled)
        return;
    QString problem;
    store_ = StoreQueue::open(config_.store, &problem);
    if (!store_)
        GatewayLog::error(QStringLiteral("reload: store: %1; going on without a store").arg(problem));
    mqtt_->setStore(store_.get());
}

// The runner stops ("stopped" on its $state); once it has, the topics of its
// tags that are gone are cleared and a changed link's successor starts.
void Gateway::retireLink(std::unique_ptr<LinkRunner> runner, const LinkConfig &old, const LinkConfig *next,
                         const QString &old_prefix)
{
    Retiring retiring;
    const bool same_prefix = old_prefix == config_.topic_prefix;
    for (const TagConfig &tag : old.tags) {
        if (!next || !same_prefix || !hasTag(*next, tag.name))
            retiring.cleared_topics << TopicNames::value(old_prefix, old.name, tag.name);
    }
    if (next) {
        retiring.has_next = true;
        retiring.next = *next;
    }
    LinkRunner *raw = runner.get();
    disconnect(raw, &LinkRunner::SigStopped, this, &Gateway::linkStopped);
    connect(raw, &LinkRunner::SigStopped, this, [this, raw] { linkRetired(raw); });
    retiring.runner = std::move(runner);
    retiring_.push_back(std::move(retiring));
    raw->stop();
}

void Gateway::linkRetired(LinkRunner *runner)
{
    for (auto it = retiring_.begin(); it != retiring_.end(); ++it) {
        if (it->runner.get() != runner)
            continue;
        // An empty retained message deletes what the broker retained.
        for (const QString &topic : qAsConst(it->cleared_topics))
            publish(topic, QByteArray(), true);
        if (it->has_next && !stopping_) {
            addLink(it->next)->start();
            restartConsole();
        }
        // Deleted once its own signal has returned.
        it->runner.release()->deleteLater();
        retiring_.erase(it);
        break;
    }
    linkStopped();
}

// The old connection says "offline" on its $gateway and closes on its own;
// the new one subscribes to the set topics of every link and connects.
void Gateway::replaceBroker(const BrokerConfig &broker, const QString &old_prefix)
{
    MqttClient *old = mqtt_.release();
    old->disconnect(this);
    old->setStore(nullptr);   // its changes go through the new connection
    old->setParent(this);
    old->publish(TopicNames::gateway(old_prefix), kOffline, true);
    connect(old, &MqttClient::SigClosed, old, &QObject::deleteLater);
    old->close(kCloseBudgetMs);
    last_broker_problem_.clear();
    connectBroker(broker);
    for (const auto &runner : links_)
        mqtt_->addSubscription(TopicNames::setFilter(config_.topic_prefix, runner->name()));
    QString error;
    if (!mqtt_->start(&error))
        GatewayLog::error(QStringLiteral("reload: broker: %1").arg(error));
}
