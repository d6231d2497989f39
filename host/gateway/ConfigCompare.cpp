/*
 * Decides whether two configurations are equal by tying the chosen fields of each struct into a
 * tuple and comparing the tuples. A field missing from its tie plays no part in that comparison.
 * The tuples hold references, so they may only be used while the structs exist.
 */
#include "ConfigCompare.h"

#include <tuple>

namespace {
auto fields(const TlsConfig &t)
{
    return std::tie(t.enabled, t.ca_file, t.ca_path, t.cert_file, t.key_file);
}

auto fields(const BrokerConfig &b)
{
    return std::tie(b.host, b.port, b.client_id, b.username, b.password, b.keepalive_s);
}

auto fields(const LinkSettings &o)
{
    return std::tie(o.link, o.host, o.port, o.serial_device, o.baud, o.data_bits, o.parity, o.stop_bits,
                    o.framing_given, o.connect_timeout, o.recv_timeout, o.retry_count, o.send_delay, o.reply_wait);
}

auto fields(const TagConfig &t)
{
    return std::tie(t.name, t.station, t.device, t.number, t.format, t.word_order, t.poll_ms, t.publish_every_ms,
                    t.writable);
}
auto fields(const SparkplugConfig &s)
{
    return std::tie(s.enabled, s.group_id, s.edge_node_id, s.primary_host_id, s.client_id);
}

auto fields(const HomeAssistantConfig &h)
{
    return std::tie(h.enabled, h.discovery_prefix);
}
} // namespace

// Switched-off blocks are compared in full too, so a changed group_id counts even while enabled is
// false.
bool ConfigCompare::sameOutputs(const GatewayConfig &a, const GatewayConfig &b)
{
    return fields(a.sparkplug) == fields(b.sparkplug) && fields(a.homeassistant) == fields(b.homeassistant);
}

bool ConfigCompare::sameBroker(const BrokerConfig &a, const BrokerConfig &b)
{
    // The tie for BrokerConfig leaves out the nested tls block, which therefore needs its own
    // comparison.
    return a.source == b.source && fields(a) == fields(b) && fields(a.tls) == fields(b.tls);
}

bool ConfigCompare::sameTag(const TagConfig &a, const TagConfig &b)
{
    return fields(a) == fields(b);
}

bool ConfigCompare::sameLink(const LinkConfig &a, const LinkConfig &b)
{
    // The source catches every key, the fields what reaches a link from outside it.
    if (a.source != b.source || a.name != b.name || fields(a.link) != fields(b.link)
        || a.tags.size() != b.tags.size())
        return false;
    // Tags are compared by position; the size check above keeps the index valid in both lists.
    for (int i = 0; i < a.tags.size(); ++i) {
        if (!sameTag(a.tags.at(i), b.tags.at(i)))
            return false;
    }
    return true;
}
