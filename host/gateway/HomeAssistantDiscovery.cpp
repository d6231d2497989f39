/*
 * Builds the discovery messages for a whole configuration in the constructor, and afterwards only
 * answers questions about them. For each tag that is not an array it derives a topic from the
 * escaped names, and a JSON payload that tells Home Assistant how to read the tag's state and, if
 * it is writable, how to set it. The same topics fill a set, against which isStale() holds what
 * the broker still retains. Nothing changes the object later, so a new configuration needs a new
 * object.
 */
#include "HomeAssistantDiscovery.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cfloat>
#include <cmath>

#include "DeviceTable.h"
#include "Payloads.h"
#include "TopicNames.h"

namespace {
const QString kOnline = QStringLiteral("online");
const QString kOffline = QStringLiteral("offline");

// Without a template the raw message itself must read "online" or "offline"; with one, what the
// template renders is compared.
QJsonObject availability(const QString &topic, const QString &value_template)
{
    QJsonObject object{{QStringLiteral("topic"), topic},
                       {QStringLiteral("payload_available"), kOnline},
                       {QStringLiteral("payload_not_available"), kOffline}};
    if (!value_template.isEmpty())
        object.insert(QStringLiteral("value_template"), value_template);
    return object;
}

bool isText(const TagConfig &tag)
{
    const ValueCodec::Format format = tag.codec().format();
    return format == ValueCodec::Hex || format == ValueCodec::Bits;
}

// Hex and bits values are published as text ("0x1234", "0b0000_0001"); a
// number entity wants the number. A bare value is the state as it is
// (empty: no template).
QString valueTemplate(const TagConfig &tag, bool numeric)
{
    const bool bare = tag.payload == TagConfig::ValuePayload;
    if (!numeric || !isText(tag))
        return bare ? QString() : QStringLiteral("{{ value_json.value }}");
    // "0x1234" read with base 16 gives 4660, "0b0000_0001" with base 2 gives 1.
    const int base = tag.codec().format() == ValueCodec::Hex ? 16 : 2;
    if (bare)
        return QStringLiteral("{{ value | int(base=%1) }}").arg(base);
    // A null value is passed through as none, since it has no digits for int() to read.
    return QStringLiteral("{{ none if value_json.value is none else value_json.value | int(base=%1) }}").arg(base);
}

// The state a bit's value renders: Jinja shows a JSON boolean as True, a
// bare one stays the payload's text.
QString bitState(const TagConfig &tag, bool on)
{
    switch (tag.bit_form) {
    case TagConfig::BitBoolean:
        if (tag.payload == TagConfig::ValuePayload)
            return QLatin1String(on ? "true" : "false");
        return QLatin1String(on ? "True" : "False");
    case TagConfig::BitText: return on ? tag.on_text : tag.off_text;
    default: return QLatin1String(on ? "1" : "0");
    }
}

// Takes the raw range of the tag's format through its scale, so that the limits are in the unit
// the entity shows.
void addRange(const TagConfig &tag, QJsonObject *object)
{
    const bool wide = tag.codec().valueBytes() == 4;
    double lowest = 0;
    // The unsigned range, which stays for each format without a case below.
    double highest = wide ? 4294967295.0 : 65535.0;
    double step = 1;
    switch (tag.codec().format()) {
    case ValueCodec::S16: lowest = -32768; highest = 32767; break;
    case ValueCodec::S32: lowest = -2147483648.0; highest = 2147483647.0; break;
    case ValueCodec::Float: lowest = -double(FLT_MAX); highest = double(FLT_MAX); step = 0.001; break;
    default: break;
    }
    if (!tag.scale.isIdentity()) {
        // In engineering units; a step of one raw count.
        const double low = tag.scale.value(qint64(lowest));
        const double high = tag.scale.value(qint64(highest));
        // A negative factor turns the two ends round, so they are put in order again; the step
        // drops the sign for the same reason.
        lowest = qMin(low, high);
        highest = qMax(low, high);
        step = std::fabs(tag.scale.factor());
    }
    object->insert(QStringLiteral("min"), lowest);
    object->insert(QStringLiteral("max"), highest);
    object->insert(QStringLiteral("step"), step);
    object->insert(QStringLiteral("mode"), QStringLiteral("box"));
}
} // namespace

HomeAssistantDiscovery::HomeAssistantDiscovery(const GatewayConfig &config)
    : prefix_(config.topic_prefix), discovery_(config.homeassistant.discovery_prefix), node_id_(idOf(config.topic_prefix))
{
    for (const LinkConfig &link : config.links) {
        for (const TagConfig &tag : link.tags) {
            // An entity has one state: arrays are left to JSON and Sparkplug.
            if (tag.count > 1)
                continue;
            const bool bit = tag.device->kind == DeviceInfo::Bit;
            const char *component = bit ? (tag.writable ? "switch" : "binary_sensor") : (tag.writable ? "number" : "sensor");
            // With the discovery prefix "homeassistant" and the topic prefix "plant/a", a
            // read-only word "temp" of link "press 1" gets
            // homeassistant/sensor/plant-2fa/press-201_temp/config. One arg() call fills all
            // places at once, so a "%" in the prefix is not taken for a placeholder.
            const QString topic = QStringLiteral("%1/%2/%3/%4_%5/config")
                                      .arg(discovery_, QLatin1String(component), node_id_, idOf(link.name), idOf(tag.name));
            configs_ << Config{topic, payload(link, tag)};
            // The component is part of the topic: a tag that becomes writable moves from sensor to
            // number, and its former topic, missing from this set, counts as stale.
            topics_.insert(topic);
        }
    }
}

QString HomeAssistantDiscovery::idOf(const QString &name)
{
    QString id;
    for (const char byte : name.toUtf8()) {
        // Made unsigned first, as a negative char would not print as two hex digits. "ü" is the
        // bytes c3 bc and becomes "-c3-bc"; "_" becomes "-5f".
        const uchar c = uchar(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            id += QLatin1Char(char(c));
        else
            id += QStringLiteral("-%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    }
    return id;
}

QString HomeAssistantDiscovery::ownConfigs() const
{
    return QStringLiteral("%1/+/%2/+/config").arg(discovery_, node_id_);
}

bool HomeAssistantDiscovery::isOwn(const QString &topic) const
{
    // The prefix is cut off as text, since it may hold slashes of its own; what remains must be
    // component, node, entity and "config".
    const QString start = discovery_ + QLatin1Char('/');
    if (!topic.startsWith(start))
        return false;
    const QStringList levels = topic.mid(start.size()).split(QLatin1Char('/'));
    return levels.size() == 4 && levels.at(1) == node_id_ && levels.at(3) == QLatin1String("config");
}

bool HomeAssistantDiscovery::isStale(const QString &topic, const QByteArray &payload) const
{
    // An empty payload means that nothing is retained there any more, so nothing is left to clear.
    return !payload.isEmpty() && isOwn(topic) && !topics_.contains(topic);
}

QByteArray HomeAssistantDiscovery::payload(const LinkConfig &link, const TagConfig &tag) const
{
    const QString state = TopicNames::value(prefix_, link.name, tag.name);
    // Shared by the tags of a link, which groups them under one device; unique_id adds the tag's
    // id to it.
    const QString device_id = QStringLiteral("vigorvh_%1_%2").arg(node_id_, idOf(link.name));
    const bool bit = tag.device->kind == DeviceInfo::Bit;
    const bool number = !bit && tag.writable;
    QJsonObject object{
        {QStringLiteral("name"), tag.name},
        {QStringLiteral("unique_id"), QStringLiteral("%1_%2").arg(device_id, idOf(tag.name))},
        {QStringLiteral("state_topic"), state},
        {QStringLiteral("value_template"), valueTemplate(tag, number)},
        // The whole payload (status, time, stale) as the entity's attributes.
        {QStringLiteral("json_attributes_topic"),
         tag.payload == TagConfig::ValuePayload ? TopicNames::status(prefix_, link.name, tag.name) : state},
        {QStringLiteral("availability"),
         QJsonArray{availability(TopicNames::gateway(prefix_), QString()),
                    // $state is JSON: online only while its state is.
                    availability(TopicNames::linkState(prefix_, link.name),
                                 QStringLiteral("{{ 'online' if value_json.state == 'online' else 'offline' }}"))}},
        {QStringLiteral("availability_mode"), QStringLiteral("all")},
        {QStringLiteral("device"), QJsonObject{{QStringLiteral("identifiers"), QJsonArray{device_id}},
                                               {QStringLiteral("name"), link.name},
                                               {QStringLiteral("manufacturer"), QStringLiteral("VigorVH")},
                                               {QStringLiteral("model"), QStringLiteral("PLC link")}}},
        {QStringLiteral("origin"), QJsonObject{{QStringLiteral("name"), QStringLiteral("vigorvh-gateway")}}},
    };
    if (bit) {
        // A switch compares its state with state_on and state_off, because its payload_on and
        // payload_off are what it sends; a binary_sensor compares with payload_on and payload_off.
        object.insert(QLatin1String(tag.writable ? "state_on" : "payload_on"), bitState(tag, true));
        object.insert(QLatin1String(tag.writable ? "state_off" : "payload_off"), bitState(tag, false));
    }
    if (tag.writable) {
        object.insert(QStringLiteral("command_topic"), TopicNames::set(prefix_, link.name, tag.name));
        if (bit) {
            // Commands are 1 and 0 whatever bit_form the state is published in.
            object.insert(QStringLiteral("payload_on"), QStringLiteral("1"));
            object.insert(QStringLiteral("payload_off"), QStringLiteral("0"));
        } else {
            addRange(tag, &object);
        }
    }
    // Marks the value for long-term statistics, which need numbers, so the text formats are left
    // out.
    if (!bit && !tag.writable && !isText(tag))
        object.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
    if (object.value(QStringLiteral("value_template")).toString().isEmpty())
        object.remove(QStringLiteral("value_template"));
    if (!tag.unit.isEmpty() && !bit)
        object.insert(QStringLiteral("unit_of_measurement"), tag.unit);
    return Payloads::compact(object);
}
