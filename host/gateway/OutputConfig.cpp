/*
 * Fills the settings of two optional outputs from their configuration blocks and marks each as
 * enabled. A wrong value is reported through map.error and reading goes on, so one pass can report
 * several problems; the functions themselves return no verdict.
 */
#include "OutputConfig.h"

#include "ConfigKeys.h"
#include "ConfigMap.h"
#include "TopicNames.h"

namespace {
// A Sparkplug id stands as one topic level: the same rules as a link's name.
void readId(const ConfigMap &map, const QString &key, bool required, QString *id)
{
    // An empty id skips the name check, so an optional one may be left blank.
    if (!map.text(key, id, required) || id->isEmpty())
        return;
    const QString problem = TopicNames::checkName(*id);
    if (!problem.isEmpty())
        map.error(key, problem);
}
} // namespace

void OutputConfig::readSparkplug(const ConfigMap &map, const BrokerConfig &broker, SparkplugConfig *sparkplug)
{
    map.checkKeys(ConfigKeys::names("sparkplug"));
    sparkplug->enabled = true;
    readId(map, QStringLiteral("group_id"), true, &sparkplug->group_id);
    readId(map, QStringLiteral("edge_node_id"), true, &sparkplug->edge_node_id);
    readId(map, QStringLiteral("primary_host_id"), false, &sparkplug->primary_host_id);
    const QString key = QStringLiteral("client_id");
    if (map.has(key) && map.text(key, &sparkplug->client_id)) {
        if (sparkplug->client_id.size() > 128)
            map.error(key, QStringLiteral("has at most 128 characters"));
        else if (sparkplug->client_id == broker.client_id)
            map.error(key, QStringLiteral("must differ from broker.client_id (the broker would drop one of the two "
                                          "connections for the other)"));
    }
    // Comes after the checks and needs broker.client_id to be filled in already: "gw" gives
    // "gw-sparkplug". The suffix keeps the default different from the broker connection's own id,
    // as the check above demands of a configured one.
    if (sparkplug->client_id.isEmpty())
        sparkplug->client_id = broker.client_id + QStringLiteral("-sparkplug");
}

void OutputConfig::readHomeAssistant(const ConfigMap &map, HomeAssistantConfig *homeassistant)
{
    map.checkKeys(ConfigKeys::names("homeassistant"));
    homeassistant->enabled = true;
    const QString key = QStringLiteral("discovery_prefix");
    if (map.text(key, &homeassistant->discovery_prefix)) {
        const QString problem = TopicNames::checkPrefix(homeassistant->discovery_prefix);
        if (!problem.isEmpty())
            map.error(key, problem);
    }
}
