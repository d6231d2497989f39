/*
 * Publishes the gateway's links as the devices of one Sparkplug edge node. MQTT events arrive in
 * connected(), lost() and message(), link states and polled values in setLinkOnline() and
 * tagsPublished(); they meet in devices_, which is indexed like config_.links. The node is born
 * first, by birth(), then a device by deviceBirth() once its link is online and its tags are
 * polled; after that deviceData() sends what changed. Losing the connection, the primary host or a
 * link undoes the births that depend on it. Births, data and device deaths go out through send(),
 * which numbers them.
 */
#include "SparkplugNode.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include "GatewayLog.h"
#include "MqttClient.h"

namespace {
constexpr int kSeqModulus = 256;
constexpr int kBdSeqModulus = 256;
constexpr int kQosData = 0;    // births and data: at most once, never retained
constexpr int kQosDeath = 1;
constexpr int kMaxStateBytes = 4096;

quint64 nowMs()
{
    return quint64(QDateTime::currentMSecsSinceEpoch());
}

int qualityOf(const TagBoard::Message &message)
{
    if (message.good)
        return SparkplugCodec::Good;
    return message.value.isNull() ? SparkplugCodec::Bad : SparkplugCodec::Stale;
}
} // namespace

// With no primary host configured, host_online_ starts as true, since start() then subscribes to
// no STATE that could set it.
SparkplugNode::SparkplugNode(const GatewayConfig &config, QObject *parent)
    : QObject(parent), config_(config), topics_(config.sparkplug.group_id, config.sparkplug.edge_node_id),
      host_online_(config.sparkplug.primary_host_id.isEmpty())
{
    // Not 0 on every start: a will of the process before, delivered late,
    // must not match this process's first birth.
    bdseq_ = int(QRandomGenerator::global()->bounded(kBdSeqModulus));
    // Aliases run on across links: with 3 tags on the first link and 2 on the second, they are 1
    // to 3 and 4 to 5. deviceCommand() subtracts first_alias to get the tag back, so the lists of
    // a device must keep the order of link.tags.
    quint64 alias = 1;
    for (const LinkConfig &link : qAsConst(config_.links)) {
        Device device;
        device.name = link.name;
        device.first_alias = alias;
        for (const TagConfig &tag : link.tags)
            device.datatypes << SparkplugCodec::dataTypeOf(tag);
        device.latest.resize(link.tags.size());
        device.fresh.resize(link.tags.size());
        device.sent.resize(link.tags.size());
        alias += quint64(link.tags.size());
        devices_ << device;
    }
}

SparkplugNode::~SparkplugNode() = default;

bool SparkplugNode::start(QString *error)
{
    BrokerConfig broker = config_.broker;
    broker.client_id = config_.sparkplug.client_id;
    mqtt_ = std::make_unique<MqttClient>(broker, topics_.topic("NDEATH"), deathCertificate());
    // The will must be in place before start(), since MQTT hands it to the broker in the CONNECT
    // packet.
    mqtt_->setWill(topics_.topic("NDEATH"), deathCertificate(), kQosDeath, false);
    connect(mqtt_.get(), &MqttClient::SigConnected, this, &SparkplugNode::connected);
    connect(mqtt_.get(), &MqttClient::SigConnectionLost, this, &SparkplugNode::lost);
    connect(mqtt_.get(), &MqttClient::SigMessage, this, &SparkplugNode::message);
    connect(mqtt_.get(), &MqttClient::SigClosed, this, &SparkplugNode::SigClosed);
    if (!config_.sparkplug.primary_host_id.isEmpty())
        mqtt_->addSubscription(SparkplugTopics::hostState(config_.sparkplug.primary_host_id));
    mqtt_->addSubscription(topics_.nodeCommands());
    mqtt_->addSubscription(topics_.deviceCommands());
    return mqtt_->start(error);
}

void SparkplugNode::connected()
{
    last_problem_.clear();
    connected_ = true;
    GatewayLog::info(QStringLiteral("sparkplug: connected to %1:%2 as %3 (bdSeq %4)%5")
                         .arg(config_.broker.host).arg(config_.broker.port)
                         .arg(topics_.topic("NBIRTH"), QString::number(bdseq_),
                              host_online_ ? QString()
                                           : QStringLiteral("; births when primary host %1 is online")
                                                 .arg(config_.sparkplug.primary_host_id)));
    if (mayBeBorn())
        birth();
}

void SparkplugNode::lost(const QString &reason, int retry_ms)
{
    // Only the first loss after a connect moves bdSeq on; further calls before the next
    // connected() leave it and the will as they are.
    if (connected_) {
        // The broker has sent (or will send) this connection's will: the
        // next connection gets a death certificate of its own.
        connected_ = false;
        // 255 is followed by 0. The will has to be renewed with it, because a receiver matches a
        // death to its birth by bdSeq.
        bdseq_ = (bdseq_ + 1) % kBdSeqModulus;
        mqtt_->setWill(topics_.topic("NDEATH"), deathCertificate(), kQosDeath, false);
    }
    born_ = false;
    for (Device &device : devices_)
        device.born = false;
    // Each connection waits for the host's STATE anew (the broker sends the retained one).
    host_online_ = config_.sparkplug.primary_host_id.isEmpty();
    // Failures with the same reason are logged once, until connected() clears the text.
    if (reason == last_problem_)
        return;
    last_problem_ = reason;
    GatewayLog::warning(QStringLiteral("sparkplug: %1:%2: %3; trying again in %4 ms")
                         .arg(config_.broker.host).arg(config_.broker.port).arg(reason).arg(retry_ms));
}

void SparkplugNode::message(const QString &topic, const QByteArray &payload, bool retained)
{
    // Once close() has begun, no command may start a write or a rebirth.
    if (closing_)
        return;
    QString device;
    if (!config_.sparkplug.primary_host_id.isEmpty()
        && topic == SparkplugTopics::hostState(config_.sparkplug.primary_host_id))
        hostState(payload);
    else if (topic == topics_.nodeCommands())
        nodeCommand(payload);
    else if (topics_.parseDeviceCommand(topic, &device))
        deviceCommand(device, payload, retained);
}

// {"online": true|false, "timestamp": ms}; an older one than the last is stale.
void SparkplugNode::hostState(const QByteArray &payload)
{
    // A host's state is a few dozen bytes; anything far larger is not one.
    const QJsonObject state = payload.size() <= kMaxStateBytes ? QJsonDocument::fromJson(payload).object() : QJsonObject();
    const QJsonValue online = state.value(QLatin1String("online"));
    const QJsonValue timestamp = state.value(QLatin1String("timestamp"));
    // Text that is not a JSON object, or a payload that is too large, has become an empty object
    // and ends here as well.
    if (!online.isBool() || !timestamp.isDouble()) {
        GatewayLog::warning(QStringLiteral("sparkplug: STATE of %1 ignored: not {\"online\": true|false, \"timestamp\": ...}")
                             .arg(config_.sparkplug.primary_host_id));
        return;
    }
    const qint64 time_ms = qint64(timestamp.toDouble());
    // An equal timestamp passes: lost() resets host_online_ but not host_time_ms_, and after a
    // reconnect the retained STATE may come again with the time already seen. With <= host_online_
    // would stay false until a newer STATE came.
    if (time_ms < host_time_ms_)
        return;
    host_time_ms_ = time_ms;
    if (online.toBool() == host_online_)
        return;
    host_online_ = online.toBool();
    GatewayLog::info(QStringLiteral("sparkplug: primary host %1 is %2")
                         .arg(config_.sparkplug.primary_host_id,
                              QLatin1String(host_online_ ? "online" : "offline; no births or data until it is back")));
    if (host_online_ && mayBeBorn() && !born_)
        birth();
    else if (!host_online_ && born_)
        nodeDeath();
}

void SparkplugNode::nodeCommand(const QByteArray &payload)
{
    QList<SparkplugCodec::Command> commands;
    QString error;
    if (!SparkplugCodec::decodeCommands(payload, &commands, &error)) {
        GatewayLog::warning(QStringLiteral("sparkplug: NCMD ignored: %1").arg(error));
        return;
    }
    for (const SparkplugCodec::Command &command : qAsConst(commands)) {
        if (command.name == QLatin1String(kRebirth) && command.kind == SparkplugCodec::Command::Flag) {
            // A false value, or true while the node is not born, is passed over in silence; only a
            // value that is no boolean gets the warning.
            if (command.flag && born_)
                birth();
        } else {
            GatewayLog::warning(QStringLiteral("sparkplug: NCMD metric '%1' ignored: the node takes %2 (Boolean) only")
                                 .arg(command.name, QLatin1String(kRebirth)));
        }
    }
}

void SparkplugNode::deviceCommand(const QString &device, const QByteArray &payload, bool retained)
{
    int link = -1;
    for (int i = 0; i < devices_.size() && link < 0; ++i) {
        if (devices_.at(i).name == device)
            link = i;
    }
    QList<SparkplugCodec::Command> commands;
    QString error;
    if (link < 0)
        error = QStringLiteral("no link is named '%1'").arg(device);
    if (link < 0 || !SparkplugCodec::decodeCommands(payload, &commands, &error)) {
        GatewayLog::warning(QStringLiteral("sparkplug: DCMD for %1 refused: %2").arg(device, error));
        return;
    }
    const Device &target = devices_.at(link);
    const QList<TagConfig> &tags = config_.links.at(link).tags;
    for (const SparkplugCodec::Command &command : qAsConst(commands)) {
        int tag = -1;
        // The alias goes before the name. With first_alias 4 and 2 tags, alias 5 is tag 1; alias 6
        // lies outside this link, so the command falls back on its name.
        if (command.has_alias && command.alias >= target.first_alias
            && command.alias < target.first_alias + quint64(tags.size()))
            tag = int(command.alias - target.first_alias);
        for (int i = 0; i < tags.size() && tag < 0 && !command.name.isEmpty(); ++i) {
            if (tags.at(i).name == command.name)
                tag = i;
        }
        if (tag < 0) {
            GatewayLog::warning(QStringLiteral("sparkplug: DCMD for %1 refused: no metric %2").arg(device,
                command.has_alias ? QStringLiteral("with alias %1").arg(command.alias) : QLatin1Char('\'') + command.name + QLatin1Char('\'')));
            continue;
        }
        emit SigWrite(link, tags.at(tag).name, SparkplugCodec::setPayload(command, target.datatypes.at(tag)), retained);
    }
}

// NBIRTH (seq 0, this connection's bdSeq), then a DBIRTH for every link online.
void SparkplugNode::birth()
{
    SparkplugCodec::Payload payload;
    payload.timestamp_ms = nowMs();
    SparkplugCodec::Metric bdseq;
    bdseq.name = QLatin1String(kBdSeq);
    bdseq.datatype = SparkplugCodec::Int64;
    // The same number as in the will of this connection; otherwise the NDEATH would not be matched
    // to this birth.
    bdseq.value = bdseq_;
    bdseq.timestamp_ms = payload.timestamp_ms;
    SparkplugCodec::Metric rebirth;
    rebirth.name = QLatin1String(kRebirth);
    rebirth.datatype = SparkplugCodec::Boolean;
    rebirth.value = false;
    rebirth.timestamp_ms = payload.timestamp_ms;
    payload.metrics << bdseq << rebirth;
    // Reset before send(), which puts seq_ into the NBIRTH; the DBIRTHs below then take 1, 2 and
    // so on.
    seq_ = 0;
    born_ = send("NBIRTH", QString(), payload);
    for (int link = 0; link < devices_.size(); ++link) {
        // Cleared for every device, because an NBIRTH voids earlier device births. A device that
        // is not ready now gets its DBIRTH later, from tagsPublished().
        devices_[link].born = false;
        if (born_ && devices_.at(link).online && devices_.at(link).polled)
            deviceBirth(link);
    }
}

void SparkplugNode::deviceBirth(int link)
{
    Device &device = devices_[link];
    SparkplugCodec::Payload payload;
    payload.timestamp_ms = nowMs();
    // All tags go in, changed or not, since later DDATA messages refer to them by alias alone.
    for (int tag = 0; tag < device.latest.size(); ++tag)
        payload.metrics << metric(link, tag, true);
    device.born = send("DBIRTH", device.name, payload);
    // From here on deviceData() compares with what the birth carried. After a failed send the next
    // tagsPublished() tries the birth again.
    if (device.born)
        device.sent = device.latest;
}

void SparkplugNode::deviceData(int link)
{
    Device &device = devices_[link];
    SparkplugCodec::Payload payload;
    payload.timestamp_ms = nowMs();
    QVector<int> changed;
    for (int tag = 0; tag < device.latest.size(); ++tag) {
        // Compared with what was last sent, not with the previous poll, so that a change whose
        // send failed is found again next time.
        if (device.latest.at(tag).value == device.sent.at(tag).value
            && device.latest.at(tag).quality == device.sent.at(tag).quality)
            continue;
        changed << tag;
        payload.metrics << metric(link, tag, false);
    }
    if (changed.isEmpty() || !send("DDATA", device.name, payload))
        return;
    for (int tag : qAsConst(changed))
        device.sent[tag] = device.latest.at(tag);
}

void SparkplugNode::deviceDeath(int link)
{
    Device &device = devices_[link];
    SparkplugCodec::Payload payload;
    payload.timestamp_ms = nowMs();
    send("DDEATH", device.name, payload);
    // Cleared even when the send failed, as the link is down either way; its return then brings a
    // new DBIRTH.
    device.born = false;
}

void SparkplugNode::nodeDeath()
{
    // Not through send(), which would add a seq and advance it. Apart from its timestamps the
    // payload is that of the will, with the same bdSeq.
    mqtt_->publish(topics_.topic("NDEATH"), deathCertificate(), false, kQosDeath);
    born_ = false;
    for (Device &device : devices_)
        device.born = false;
}

void SparkplugNode::setLinkOnline(int link, bool online)
{
    Device &device = devices_[link];
    if (device.online == online)
        return;
    device.online = online;
    // Values read before the change no longer count: each tag must be polled anew before the next
    // DBIRTH.
    device.polled = false;
    device.fresh.fill(false);
    if (!online && device.born)
        deviceDeath(link);
}

void SparkplugNode::tagsPublished(int link, const QList<TagBoard::Message> &messages)
{
    Device &device = devices_[link];
    for (const TagBoard::Message &message : messages) {
        if (message.tag < 0 || message.tag >= device.latest.size())
            continue;
        device.latest[message.tag] = Value{message.value, qualityOf(message)};
        // While the link is offline a message still updates the value, but the tag does not count
        // as polled.
        device.fresh[message.tag] = device.online;
    }
    // The device is born once every tag has been polled since the link came
    // up, so that its birth carries values rather than nulls.
    device.polled = device.online && !device.fresh.contains(false);
    if (!born_ || !device.polled)
        return;
    if (!device.born)
        deviceBirth(link);
    else
        deviceData(link);
}

void SparkplugNode::close(int budget_ms)
{
    closing_ = true;
    // Without a client there is nothing to disconnect and no SigClosed to pass on, so it is
    // emitted here.
    if (!mqtt_) {
        emit SigClosed();
        return;
    }
    // A clean disconnect leaves the will unsent: the death certificate goes first.
    if (born_ && connected_)
        nodeDeath();
    mqtt_->close(budget_ms);
}

bool SparkplugNode::send(const char *type, const QString &device, SparkplugCodec::Payload payload)
{
    payload.seq = seq_;
    if (!mqtt_->publish(topics_.topic(type, device), SparkplugCodec::encode(payload), false, kQosData))
        return false;
    // Advanced only when publish() took the message, so that a failed one leaves no gap; 255 is
    // followed by 0.
    seq_ = (seq_ + 1) % kSeqModulus;
    return true;
}

SparkplugCodec::Metric SparkplugNode::metric(int link, int tag, bool birth) const
{
    const Device &device = devices_.at(link);
    SparkplugCodec::Metric metric;
    if (birth) {
        metric.name = config_.links.at(link).tags.at(tag).name;
        metric.unit = config_.links.at(link).tags.at(tag).unit;
    }
    metric.alias = device.first_alias + quint64(tag);
    metric.has_alias = true;
    metric.datatype = device.datatypes.at(tag);
    metric.value = device.latest.at(tag).value;
    metric.timestamp_ms = nowMs();
    // A birth states every metric's quality; data only a change of it.
    if (birth || device.latest.at(tag).quality != device.sent.at(tag).quality)
        metric.quality = device.latest.at(tag).quality;
    return metric;
}

QByteArray SparkplugNode::deathCertificate() const
{
    // Built from the current bdseq_, so lost() has to change that first. seq keeps its default of
    // -1 and is left out.
    SparkplugCodec::Payload payload;
    payload.timestamp_ms = nowMs();
    SparkplugCodec::Metric bdseq;
    bdseq.name = QLatin1String(kBdSeq);
    bdseq.datatype = SparkplugCodec::Int64;
    bdseq.value = bdseq_;
    bdseq.timestamp_ms = payload.timestamp_ms;
    payload.metrics << bdseq;
    return SparkplugCodec::encode(payload);
}
