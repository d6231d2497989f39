#ifndef OUTPUTCONFIG_H
#define OUTPUTCONFIG_H

#include "GatewayConfig.h"

class ConfigMap;

// The configuration's opt-in outputs beside the JSON topics: the sparkplug
// and homeassistant blocks, checked as the rest of the file is.
namespace OutputConfig {

void readSparkplug(const ConfigMap &map, const BrokerConfig &broker, SparkplugConfig *sparkplug);
void readHomeAssistant(const ConfigMap &map, HomeAssistantConfig *homeassistant);

} // namespace OutputConfig

#endif // OUTPUTCONFIG_H
