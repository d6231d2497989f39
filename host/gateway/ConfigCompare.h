#ifndef CONFIGCOMPARE_H
#define CONFIGCOMPARE_H

#include "GatewayConfig.h"

// Whether a reloaded configuration changes a link or the broker: what stays
// the same keeps running untouched. A link is the same when its entry in the
// file reads the same (LinkConfig::source, so that a key added to the reader
// counts without being named here) and what it takes from outside its entry
// is too; where a tag stands in the file is not part of what it is.
namespace ConfigCompare {

bool sameBroker(const BrokerConfig &a, const BrokerConfig &b);
bool sameLink(const LinkConfig &a, const LinkConfig &b);
bool sameTag(const TagConfig &a, const TagConfig &b);
// The Sparkplug and Home Assistant blocks.
bool sameOutputs(const GatewayConfig &a, const GatewayConfig &b);

} // namespace ConfigCompare

#endif // CONFIGCOMPARE_H
