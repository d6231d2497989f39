#ifndef GATEWAYCONFIG_H
#define GATEWAYCONFIG_H

#include <QList>
#include <QString>

#include "HttpConfig.h"
#include "StoreConfig.h"
#include "LinearScale.h"
#include "LinkSettings.h"
#include "TagModel.h"

// What the gateway was told to do, as read and checked from its YAML file.
// Every value here is valid; ConfigReader refuses a file that is not.

struct TlsConfig
{
    bool enabled = false;
    QString ca_file;     // empty with ca_path empty: the system's certificates
    QString ca_path;
    QString cert_file;   // client certificate and its key, both or neither
    QString key_file;
};

struct BrokerConfig
{
    QString host = QStringLiteral("127.0.0.1");
    int port = 1883;
    QString client_id;
    bool client_id_given = false;   // false: the default, unique to the process
    QString username;
    QString password;    // from the file, password_file or the environment
    QString password_source;   // "password", "password_file" or the variable's name
    int keepalive_s = 30;
    TlsConfig tls;
    // The broker block as the file gave it (in one canonical form), for a reload.
    QString source;
};

// A tag as the gateway publishes it: the tag every host reads, and how the
// gateway publishes and writes its value.
struct TagConfig : TagModel
{
    // How a bit is published: 0/1, false/true, or the tag's on and off words.
    enum BitForm { BitNumber, BitBoolean, BitText };
    // What the value topic holds: the JSON object, or the bare value (with
    // status and time on <tag>/status).
    enum PayloadForm { JsonPayload, ValuePayload };

    int publish_every_ms = 0;   // 0: publish every poll
    bool writable = false;
    LinearScale scale;          // the published value is raw x scale + offset
    QString unit;               // "rpm", "°C": in payloads, discovery, births and the console
    double deadband = 0;        // a smaller change of the value is not published
    BitForm bit_form = BitNumber;
    QString on_text = QStringLiteral("ON");     // also accepted in set messages
    QString off_text = QStringLiteral("OFF");
    PayloadForm payload = JsonPayload;
};

struct LinkConfig
{
    QString name;
    // Link, framing and the driver's settings block. Unless the file says
    // otherwise a reply is taken as soon as its length is in: polls of many
    // tags would otherwise spend nearly all their time in the prescribed sleeps.
    LinkSettings link;
    QList<TagConfig> tags;
    // A digest of the link's entry as the file gave it (in one canonical
    // form; the text of a link of a thousand tags is 100 KiB): a reload that
    // finds the same digest and the same values from outside it (the top
    // publish_every_ms) leaves the link running.
    QString source;
};

// Sparkplug B output (opt-in): the gateway is one edge node, each link one
// of its devices, each tag a metric; on a broker connection of its own.
struct SparkplugConfig
{
    bool enabled = false;
    QString group_id;
    QString edge_node_id;
    QString primary_host_id;   // empty: births without waiting for a host
    QString client_id;         // default: the broker's client id with "-sparkplug"
};

// Home Assistant MQTT discovery (opt-in): one retained config per tag.
struct HomeAssistantConfig
{
    bool enabled = false;
    QString discovery_prefix = QStringLiteral("homeassistant");
};

struct GatewayConfig
{
    QString file;
    BrokerConfig broker;
    QString topic_prefix;
    int publish_every_ms = 60000;
    int stats_every_ms = 10000;
    QList<LinkConfig> links;
    SparkplugConfig sparkplug;
    HomeAssistantConfig homeassistant;
    HttpConfig http;
    StoreConfig store;
};

#endif // GATEWAYCONFIG_H
