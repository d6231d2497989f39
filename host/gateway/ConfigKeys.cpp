/*
 * Holds the configuration keys as one constant table and answers questions about it. Each row
 * carries a section, a key name, the default in words and a description; sections() and names()
 * derive their lists from the rows, so a key added to the table appears in both without further
 * work. The table is only read after it has been built, and the lists are made afresh on each
 * call. settingWords() stands apart from the table: it words one serial setting of a link together
 * with its current value.
 */
#include "ConfigKeys.h"

namespace {
// The section is the path to the mapping that holds the key: "" is the top level, a dot goes into
// a nested mapping, and [] stands for the entries of a list, so "links[].tags[]" is a tag inside a
// link. A nested section also has a row of its own in its parent, as "tls" in "broker" leads to
// "broker.tls"; a new mapping needs both. Defaults and limits are plain text here and enforce
// nothing, so they have to be kept in step with the code that reads the configuration. Row order
// is the order in which callers get the keys.
const QList<ConfigKey> kKeys{
    {"", "broker", "127.0.0.1:1883", "The MQTT broker: a mapping of the broker keys below."},
    {"", "topic_prefix", "required", "The first levels of every topic (plant, or site/plant)."},
    {"", "publish_every_ms", "60000",
     "A value is published when it or its status changes, and at least this often; 0: after every poll."},
    {"", "payload", "json",
     "What a value topic holds: json, the object with value, status and time; value, the bare value, with "
     "status and time on <prefix>/<link>/<tag>/status."},
    {"", "stats_every_ms", "10000", "How often <prefix>/$gateway/stats is published (at least 1000)."},
    {"", "links", "required", "The PLC links: a list of mappings of the link keys below (at most 256)."},
    {"", "sparkplug", "none",
     "Sparkplug B output beside the JSON topics, on a connection of its own: a mapping of the sparkplug keys below."},
    {"", "homeassistant", "none", "Home Assistant MQTT discovery: a mapping of the homeassistant keys below."},
    {"", "http", "none",
     "The HTTP console, health checks and metrics: a mapping of the http keys below; without it nothing listens."},
    {"", "store", "true",
     "Changes of values and states wait in a file until the broker has acknowledged them, and go out in their "
     "order after an outage: true, false (none: only the latest value of each topic waits, in memory) or a "
     "mapping of the store keys below."},

    {"broker", "host", "127.0.0.1", "The broker's host name or address."},
    {"broker", "port", "1883 (8883 with tls)", "The broker's port."},
    {"broker", "client_id", "vigorvh-gateway-HOST-PID", "The MQTT client id (at most 128 characters)."},
    {"broker", "username", "none", "The login name."},
    {"broker", "password", "none",
     "The password itself; only in a file that not every user can read. The variable VIGORVH_MQTT_PASSWORD "
     "gives it too, when a username is given and neither password nor password_file is."},
    {"broker", "password_file", "none", "A file whose first line is the password; only one that not every user can read."},
    {"broker", "keepalive_s", "30", "The MQTT keep-alive, 5 to 3600 seconds."},
    {"broker", "tls", "none",
     "TLS to the broker: a mapping of the tls keys below. The broker's certificate is checked against the CA "
     "(the system's CAs when neither ca_file nor ca_path is given)."},

    {"broker.tls", "ca_file", "none", "A file of CA certificates in PEM."},
    {"broker.tls", "ca_path", "none", "A folder of CA certificates, as openssl rehash leaves it."},
    {"broker.tls", "cert_file", "none", "The client certificate (goes with key_file)."},
    {"broker.tls", "key_file", "none", "The client certificate's key; only a file that not every user can read."},

    {"sparkplug", "group_id", "required", "The Sparkplug group of the edge node (one topic level)."},
    {"sparkplug", "edge_node_id", "required", "The edge node's id (one topic level); each link is one of its devices."},
    {"sparkplug", "primary_host_id", "none", "Births only while this host's STATE says it is online."},
    {"sparkplug", "client_id", "broker.client_id with -sparkplug",
     "The client id of the Sparkplug connection (at most 128 characters, not the broker's)."},

    {"homeassistant", "discovery_prefix", "homeassistant", "The first levels of the discovery topics."},

    {"store", "path", "STATE/store.sqlite",
     "The store's file (SQLite). STATE is $STATE_DIRECTORY under systemd (/var/lib/vigorvh-gateway), otherwise "
     "$XDG_STATE_HOME/vigorvh-gateway or ~/.local/state/vigorvh-gateway, made with mode 0700. One gateway per file."},
    {"store", "max_mb", "64", "The most the store may hold, in MiB (1 to 65536); past it the oldest changes go."},
    {"store", "max_age_s", "604800 (7 days)", "Changes older than this go (1 to 315360000 seconds)."},

    {"links[]", "name", "required", "The link's topic level."},
    {"links[]", "tcp", "none", "HOST:PORT of the PLC ([::1]:5020 for IPv6); exactly one of tcp and serial."},
    {"links[]", "serial", "none", "The serial line: a mapping of the serial keys below."},
    {"links[]", "timeout_ms", "1000", "The driver's budget for one reply (1 to 600000)."},
    {"links[]", "retries", "0", "How often the driver repeats a failed request (0 to 10)."},
    {"links[]", "send_delay_ms", "0", "The driver's pause before each request (0 to 10000)."},
    {"links[]", "connect_timeout_ms", "3000", "How long a TCP connection may take to come up (100 to 600000)."},
    {"links[]", "reply_wait", "length",
     "length: the driver takes a reply as soon as its expected length is in; prescribed: it first sleeps the "
     "protocol's transfer times."},
    {"links[]", "station", "1", "The station of the link's tags that name none (0 to 255)."},
    {"links[]", "tags", "required", "The link's tags: a list of mappings of the tag keys below (at most 1024)."},

    {"links[].serial", "device", "required", "The serial device, such as /dev/ttyUSB0."},
    {"links[].serial", "baud", "9600", "The baud rate (50 to 4000000)."},
    {"links[].serial", "framing", "8N1", "Data bits 5 to 8, parity N, E or O, stop bits 1, 1.5 or 2."},

    {"links[].tags[]", "name", "required", "The tag's topic level."},
    {"links[].tags[]", "station", "the link's", "The PLC's station, 0 to 255."},
    {"links[].tags[]", "device", "required", "The device, as in vhctl: D, M, SM, CL and the others."},
    {"links[].tags[]", "number", "required",
     "The element's number in the device's own numbering (D 100, M 8, SM 9000); it must lie inside the "
     "protocol's address field."},
    {"links[].tags[]", "count", "1",
     "More than 1: the tag is an array of this many values of its format from number on, published as a JSON "
     "array and written whole (1 to 4096); it must fit one request."},
    {"links[].tags[]", "format", "u16 (u32 for CL)",
     "u16, s16, hex, u32, s32, float or bits, as in vhctl; bit devices have none."},
    {"links[].tags[]", "word_order", "low-first", "For 32-bit values: low-first or high-first."},
    {"links[].tags[]", "poll_ms", "1000", "The tag's period (1 to 86400000: up to a day)."},
    {"links[].tags[]", "publish_every_ms", "the gateway's", "As publish_every_ms above, for this tag."},
    {"links[].tags[]", "writable", "false", "true: set messages may write the tag."},
    {"links[].tags[]", "unit", "none",
     "The value's unit (at most 32 characters): in the payload, in discovery and births, and on the console."},
    {"links[].tags[]", "scale", "1",
     "Whole-number formats: the value published is raw x scale + offset, a decimal number (see offset)."},
    {"links[].tags[]", "offset", "0",
     "Added after scale. Scale and offset together have at most 18 digits over their common decimal places; "
     "a set value is written only when exactly one raw value gives it."},
    {"links[].tags[]", "deadband", "0",
     "Numbers: a change smaller than this (in the published units) is not published; publish_every_ms still is."},
    {"links[].tags[]", "on", "ON", "Bit devices: the word for 1, accepted by set messages beside 1 and true."},
    {"links[].tags[]", "off", "OFF", "Bit devices: the word for 0, accepted by set messages beside 0 and false."},
    {"links[].tags[]", "payload", "the gateway's", "As payload above, for this tag."},
    {"links[].tags[]", "bit_value", "number",
     "Bit devices: the published value is number (0, 1), boolean (false, true) or text (the off and on words)."},

    {"http", "listen", "required",
     "ADDRESS:PORT to serve on (127.0.0.1:8080, [::1]:8080); any address but the loopback needs password_file."},
    {"http", "username", "admin", "The console's login name."},
    {"http", "password_file", "none",
     "A file whose first line is the console's password (only one that not every user can read): every "
     "endpoint but /healthz and /readyz then asks for it (HTTP basic authentication), and the console takes writes."},
    {"http", "cert_file", "none", "Refused: the console serves plain HTTP only; put a TLS proxy in front of it."},
    {"http", "key_file", "none", "Refused, as cert_file."},
};
} // namespace

// Hands out a reference to the table itself, not a copy; it stays valid until the program's static
// objects are destroyed. The table is built during static initialization, so a static initializer
// in another source file must not count on it being filled yet.
const QList<ConfigKey> &ConfigKeys::all()
{
    return kKeys;
}

// Gives each section once, in the order of its first row: the top level as an empty string, then
// "broker", "broker.tls", "sparkplug" and so on, ending with "http". Moving a block of rows
// therefore moves its section in this list, and a parent comes before its nested sections only
// because the table is written that way.
QStringList ConfigKeys::sections()
{
    QStringList sections;
    for (const ConfigKey &key : kKeys) {
        const QString section = QLatin1String(key.section);
        // Searching the whole list, not just its last entry, keeps a section single even if its
        // rows were not next to each other.
        if (!sections.contains(section))
            sections << section;
    }
    return sections;
}

// Takes the section exactly as the table spells it, brackets included: "links[].serial" gives
// device, baud and framing, while "links.serial" gives an empty list, with no sign that the
// section is unknown. Keys that are described as refused are listed as well, so "http" yields
// cert_file and key_file beside listen, username and password_file.
QStringList ConfigKeys::names(const char *section)
{
    QStringList names;
    for (const ConfigKey &key : kKeys) {
        // Compares the characters, not the pointers, so a caller's own string works as well as a
        // literal. The match is on the full path: "broker" doesn't bring in the keys of
        // "broker.tls". A null pointer matches no row, and the top level has to be asked for with
        // "".
        if (qstrcmp(key.section, section) == 0)
            names << QLatin1String(key.name);
    }
    return names;
}

// Words a setting as its key, relative to the link's entry, followed by the value in use: a baud
// of 9600 gives "serial.baud 9600". Any setting other than BaudSetting falls to the framing
// branch, so a new kind of serial setting with a key of its own needs a branch here, or it would
// be reported as framing.
QString ConfigKeys::settingWords(const LinkSettings &settings, LinkSettings::SerialSetting setting)
{
    // Data bits, parity and stop bits are one key.
    return setting == LinkSettings::BaudSetting ? QStringLiteral("serial.baud %1").arg(settings.baud)
                                                : QStringLiteral("serial.framing %1").arg(settings.framingText());
}
