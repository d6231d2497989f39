/*
 * Turns the YAML configuration file into a GatewayConfig, collecting mistakes in one shared list
 * instead of stopping at the first. read() loads and parses the text, then readTop() walks the
 * tree: the broker first, then what depends on it, then the gateway-wide periods and payload form,
 * and last the links with their tags, which inherit those. Each nested block is wrapped in a
 * ConfigMap that carries its path, a line and the same list, so a mistake deep inside is reported
 * where it belongs. The result may be partly filled and is meant for use only when read() returns
 * true.
 */
#include "ConfigReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSysInfo>

#include <cmath>

#include <unistd.h>

#include "ConfigKeys.h"
#include "ConfigMap.h"
#include "DeviceTable.h"
#include "HttpConfigReader.h"
#include "NumberText.h"
#include "OutputConfig.h"
#include "SecretFile.h"
#include "StoreConfigReader.h"
#include "TagReader.h"
#include "TopicNames.h"

namespace {
// Also bounds the publishing and statistics periods, so these have the same ceiling as a tag's
// polling.
constexpr int kMaxPeriodMs = TagReader::kMaxPollMs;   // a day

QStringList keys(std::initializer_list<const char *> names)
{
    QStringList list;
    for (const char *name : names)
        list << QLatin1String(name);
    return list;
}

// What a reload compares of a block, in 64 characters whatever its size.
QString sourceDigest(const std::string &text)
{
    // SHA-256 yields 32 bytes, written as two hex digits each.
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex());
}

// Builds the path that messages show for a list entry, counted from 0: the third link is links[2].
QString indexed(const QString &path, int index)
{
    return QStringLiteral("%1[%2]").arg(path).arg(index);
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A readable file named by key; false with the mistake recorded.
bool readableFile(const ConfigMap &map, const QString &key, QString *path, bool directory = false)
{
    if (!map.text(key, path) || path->isEmpty())
        return false;
    // One test serves files and folders: isDir() must equal what was asked for, so a folder given
    // as ca_file fails just as a file given as ca_path does. Readable means readable by the user
    // this process runs as.
    const QFileInfo info(*path);
    if (!info.exists() || !info.isReadable() || info.isDir() != directory) {
        map.error(key, QStringLiteral("'%1' is not a readable %2").arg(*path, QLatin1String(directory ? "folder" : "file")));
        return false;
    }
    return true;
}
} // namespace

ConfigReader::ConfigReader(const QString &path) : path_(path), issues_(path)
{
}

bool ConfigReader::load(YAML::Node *root)
{
    QFile file(path_);
    // The test for a regular file comes first, so a folder or a named pipe is turned away before
    // it is opened; opening a pipe could block.
    if (!QFileInfo(path_).isFile() || !file.open(QIODevice::ReadOnly)) {
        issues_.error(0, QString(), QStringLiteral("cannot read the configuration: %1")
                                        .arg(file.exists() ? file.errorString() : QStringLiteral("no such file")));
        return false;
    }
    // One byte more than the limit is asked for. A file of exactly the limit passes, while a
    // larger one shows itself by that extra byte without being read into memory whole.
    const QByteArray text = file.read(kMaxFileBytes + 1);
    if (text.size() > kMaxFileBytes) {
        issues_.error(0, QString(), QStringLiteral("larger than a configuration file may be (%1 bytes)").arg(kMaxFileBytes));
        return false;
    }
    try {
        *root = YAML::Load(std::string(text.constData(), size_t(text.size())));
    } catch (const YAML::Exception &e) {
        const int line = e.mark.is_null() || e.mark.line < 0 ? 0 : e.mark.line + 1;
        issues_.error(line, QString(), QStringLiteral("not valid YAML: %1").arg(QString::fromStdString(e.msg)));
        return false;
    }
    // A file that is blank or holds only comments is valid YAML and parses to a null node, so it
    // needs a message of its own.
    if (root->IsNull()) {
        issues_.error(0, QString(), QStringLiteral("the configuration is empty"));
        return false;
    }
    return true;
}

// Resets the config, so nothing of an earlier reading stays in it. The list of issues is not
// reset: a second call on the same reader would still fail for the mistakes of the first, so take
// a new reader for each reading.
bool ConfigReader::read(GatewayConfig *config)
{
    *config = GatewayConfig();
    config->file = path_;
    YAML::Node root;
    if (load(&root)) {
        // yaml-cpp can also throw while nodes are being accessed, after the parse has succeeded.
        // Such an exception becomes an issue here and does not reach the caller; what was read
        // before it stays in the config.
        try {
            const ConfigMap top(root, QString(), 1, &issues_);
            if (top.isMap())
                readTop(top, config);
        } catch (const YAML::Exception &e) {
            issues_.error(0, QString(), QStringLiteral("cannot be read: %1").arg(QString::fromStdString(e.msg)));
        }
    }
    return !issues_.hasErrors();
}

// The order of the steps counts. The outputs are given the broker's settings, and the links take
// over the publishing period and the payload form, so both must be settled before their users are
// read.
void ConfigReader::readTop(const ConfigMap &top, GatewayConfig *config)
{
    top.checkKeys(ConfigKeys::names(""));
    if (top.has(QStringLiteral("broker"))) {
        const ConfigMap broker(top.value(QStringLiteral("broker")), QStringLiteral("broker"),
                               top.line(QStringLiteral("broker")), &issues_);
        if (broker.isMap())
            readBroker(broker, &config->broker);
        config->broker.source = QString::fromStdString(YAML::Dump(top.value(QStringLiteral("broker"))));
    }
    if (top.has(QStringLiteral("http"))) {
        const ConfigMap http(top.value(QStringLiteral("http")), QStringLiteral("http"), top.line(QStringLiteral("http")),
                             &issues_);
        if (http.isMap())
            HttpConfigReader::read(http, &config->http);
    }
    // Host name and process id keep gateways on different machines, or two on one machine, from
    // sharing an id; an MQTT broker drops the older connection when a second client comes with the
    // same one. This runs even without a broker block, and before readOutputs(), which passes the
    // broker's settings on.
    if (config->broker.client_id.isEmpty())
        config->broker.client_id = QStringLiteral("vigorvh-gateway-%1-%2").arg(QSysInfo::machineHostName()).arg(::getpid());
    if (top.text(QStringLiteral("topic_prefix"), &config->topic_prefix, true)) {
        const QString problem = TopicNames::checkPrefix(config->topic_prefix);
        if (!problem.isEmpty())
            top.error(QStringLiteral("topic_prefix"), problem);
    }
    readOutputs(top, config);
    StoreConfigReader::read(top, &config->store);
    // Publishing may have a period of 0, while statistics have a floor of one second.
    top.integer(QStringLiteral("publish_every_ms"), 0, kMaxPeriodMs, &config->publish_every_ms);
    top.integer(QStringLiteral("stats_every_ms"), 1000, kMaxPeriodMs, &config->stats_every_ms);

    // The default is set first because readPayloadForm() leaves the form alone when the key is
    // missing. It is a member so that readTag() can start each tag from it, and so it must be set
    // before the links are read.
    payload_form_ = TagConfig::JsonPayload;
    readPayloadForm(top, &payload_form_);

    // Holds the names of the links read so far, so that readName() can find a repeated one.
    QStringList names;
    const QList<YAML::Node> links = top.sequence(QStringLiteral("links"), kMaxLinks, true);
    for (int i = 0; i < links.size(); ++i) {
        LinkConfig link;
        const ConfigMap map(links.at(i), indexed(QStringLiteral("links"), i), top.line(QStringLiteral("links")), &issues_);
        // An entry that is not a mapping is skipped, but the loop goes on, so mistakes in later
        // links are still found in the same run.
        if (!map.isMap())
            continue;
        readName(map, &names, &link.name);
        readLink(map, &link);
        // The digest is made from the parsed node written out again, not from the file's text, so
        // a changed comment does not alter it. It covers the link's own block only: a new
        // publish_every_ms at the top changes the tags below but not this value.
        link.source = sourceDigest(YAML::Dump(links.at(i)));
        // Fills in the periods that readLink() left at -1. With 500 at the top, a tag without the
        // key gets 500, while a tag that says 0 keeps 0, because only negative values count as not
        // given.
        for (TagConfig &tag : link.tags) {
            if (tag.publish_every_ms < 0)
                tag.publish_every_ms = config->publish_every_ms;
        }
        config->links.append(link);
    }
}

// Both blocks are optional, and an absent one leaves its part of the config at the defaults. The
// broker must have been read already, since readSparkplug() is given its settings.
void ConfigReader::readOutputs(const ConfigMap &top, GatewayConfig *config)
{
    const QString sparkplug = QStringLiteral("sparkplug");
    if (top.has(sparkplug)) {
        const ConfigMap map(top.value(sparkplug), sparkplug, top.line(sparkplug), &issues_);
        if (map.isMap())
            OutputConfig::readSparkplug(map, config->broker, &config->sparkplug);
    }
    const QString homeassistant = QStringLiteral("homeassistant");
    if (top.has(homeassistant)) {
        const ConfigMap map(top.value(homeassistant), homeassistant, top.line(homeassistant), &issues_);
        if (map.isMap())
            OutputConfig::readHomeAssistant(map, &config->homeassistant);
    }
}

// Adds the name to the taken ones even when it is faulty or a repeat, so every later use of the
// same name is reported as well. An empty name returns early and is never added. The comparison
// minds case: "Pump" and "pump" are different names.
void ConfigReader::readName(const ConfigMap &map, QStringList *taken, QString *name)
{
    const QString key = QStringLiteral("name");
    if (!map.text(key, name, true) || name->isEmpty())
        return;
    const QString problem = TopicNames::checkName(*name);
    if (!problem.isEmpty())
        map.error(key, problem);
    else if (taken->contains(*name))
        map.error(key, QStringLiteral("'%1' is the name of an earlier one; names must differ").arg(*name));
    taken->append(*name);
}

void ConfigReader::readBroker(const ConfigMap &map, BrokerConfig *broker)
{
    map.checkKeys(ConfigKeys::names("broker"));
    map.text(QStringLiteral("host"), &broker->host);
    if (map.has(QStringLiteral("tls"))) {
        const ConfigMap tls(map.value(QStringLiteral("tls")), map.path(QStringLiteral("tls")),
                            map.line(QStringLiteral("tls")), &issues_);
        if (tls.isMap())
            readTls(tls, &broker->tls);
        // Changes the default port as soon as a tls block is present. It has to come before the
        // port is read, so that a port given in the file still wins: tls alone gives 8883, tls
        // with port 1883 gives 1883.
        broker->port = 8883;
    }
    map.integer(QStringLiteral("port"), 1, 65535, &broker->port);
    broker->client_id_given = map.text(QStringLiteral("client_id"), &broker->client_id);
    if (broker->client_id_given && broker->client_id.size() > 128)
        map.error(QStringLiteral("client_id"), QStringLiteral("has at most 128 characters"));
    map.text(QStringLiteral("username"), &broker->username);
    map.integer(QStringLiteral("keepalive_s"), 5, 3600, &broker->keepalive_s);
    readPassword(map, broker);
    // Can only be judged now that the password, the tls block and the host are all known. It is a
    // warning and not an error, and a loopback host is exempt because the password then does not
    // leave the machine.
    if (!broker->password.isEmpty() && !broker->tls.enabled && !isLoopback(broker->host))
        map.warning(QStringLiteral("host"), QStringLiteral("the password goes to %1 in the clear; give the broker "
                                                           "a tls block").arg(broker->host));
}

// Finds the password in one of three places: the password key, then password_file, then the
// environment variable. With both keys given neither is used. password_source records the place,
// and the last check goes by it when it picks the key to blame.
void ConfigReader::readPassword(const ConfigMap &map, BrokerConfig *broker)
{
    const QString inline_key = QStringLiteral("password");
    const QString file_key = QStringLiteral("password_file");
    if (map.has(inline_key) && map.has(file_key)) {
        map.error(file_key, QStringLiteral("give either password or password_file, not both"));
        return;
    }
    if (map.has(inline_key) && map.text(inline_key, &broker->password)) {
        broker->password_source = inline_key;
        // The mode of the configuration file matters only when the password stands in it, so this
        // is checked in this branch alone.
        if (SecretFile::readableByOthers(path_))
            map.error(inline_key, QStringLiteral("the password stands in a file every user can read (mode %1); "
                                                 "move it to a password_file or the variable %2, or chmod 600 %3")
                                      .arg(SecretFile::modeText(path_), QLatin1String(passwordVariable()), path_));
    } else if (map.has(file_key)) {
        QString file;
        QString error;
        if (map.text(file_key, &file) && !SecretFile::readPassword(file, &broker->password, &error))
            map.error(file_key, error);
        broker->password_source = file_key;
    } else if (!broker->username.isEmpty() && qEnvironmentVariableIsSet(passwordVariable())) {
        // The variable is used only when a username is given, so one that happens to be set does
        // no harm to a configuration that logs in without a name.
        broker->password = qEnvironmentVariable(passwordVariable());
        broker->password_source = QLatin1String(passwordVariable());
    }
    // Only a password from one of the two keys can end up here without a username, since the
    // variable is not looked at in that case.
    if (!broker->password.isEmpty() && broker->username.isEmpty())
        map.error(broker->password_source == file_key ? file_key : inline_key,
                  QStringLiteral("a password needs a username"));
}

void ConfigReader::readTls(const ConfigMap &map, TlsConfig *tls)
{
    map.checkKeys(ConfigKeys::names("broker.tls"));
    // Set before any file is checked, so a mistake in one of them never turns the block into a
    // connection without TLS.
    tls->enabled = true;
    readableFile(map, QStringLiteral("ca_file"), &tls->ca_file);
    readableFile(map, QStringLiteral("ca_path"), &tls->ca_path, true);
    const bool cert = readableFile(map, QStringLiteral("cert_file"), &tls->cert_file);
    const bool key = readableFile(map, QStringLiteral("key_file"), &tls->key_file);
    // The pair is judged by which keys are written, not by whether the files could be read: an
    // unreadable cert_file has its own message already and should not also count as missing. The
    // key's mode is looked at only when both files passed.
    if (map.has(QStringLiteral("cert_file")) != map.has(QStringLiteral("key_file")))
        map.error(QString(), QStringLiteral("cert_file and key_file go together"));
    else if (cert && key && SecretFile::readableByOthers(tls->key_file))
        map.error(QStringLiteral("key_file"), QStringLiteral("'%1' is readable by every user (mode %2); chmod 600 %1")
                                                  .arg(tls->key_file, SecretFile::modeText(tls->key_file)));
}

// Reads a link's transport, timing and tags. The station comes before the tags because each tag
// starts from it.
void ConfigReader::readLink(const ConfigMap &map, LinkConfig *link)
{
    map.checkKeys(ConfigKeys::names("links[]"));
    readTransport(map, &link->link);
    // These are the gateway's own defaults, and they must stand before the limited() calls, which
    // replace them with what the file gives. The connect timeout is not set here and keeps the
    // value LinkSettings starts with.
    link->link.recv_timeout = 1000;
    link->link.retry_count = 0;
    link->link.send_delay = 0;
    // Takes the range from LinkSettings, so the limits are kept in one place and the file is held
    // to the same ones.
    const auto limited = [&map](const char *key, LinkSettings::Limits limits, int *value) {
        map.integer(QLatin1String(key), limits.lowest, limits.highest, value);
    };
    limited("timeout_ms", LinkSettings::kRecvTimeoutMs, &link->link.recv_timeout);
    limited("retries", LinkSettings::kRetries, &link->link.retry_count);
    limited("send_delay_ms", LinkSettings::kSendDelayMs, &link->link.send_delay);
    limited("connect_timeout_ms", LinkSettings::kConnectTimeoutMs, &link->link.connect_timeout);
    // The length-driven wait is the default; a wait text that is still empty after the choice
    // leaves it in place.
    link->link.reply_wait = LinkSettings::LengthDrivenWait;
    QString wait;
    if (map.choice(QStringLiteral("reply_wait"), keys({"prescribed", "length"}), &wait) && !wait.isEmpty())
        link->link.reply_wait = wait == QLatin1String("length") ? LinkSettings::LengthDrivenWait
                                                                : LinkSettings::PrescribedWait;
    int station = 1;
    map.integer(QStringLiteral("station"), 0, 255, &station);

    TagReader reader(ConfigKeys::names("links[].tags[]"));
    const QList<YAML::Node> tags = map.sequence(QStringLiteral("tags"), kMaxTagsPerLink, true);
    for (int i = 0; i < tags.size(); ++i) {
        const ConfigMap tag_map(tags.at(i), indexed(map.path(QStringLiteral("tags")), i),
                                map.line(QStringLiteral("tags")), &issues_);
        if (!tag_map.isMap())
            continue;
        TagConfig tag;
        tag.station = station;
        tag.publish_every_ms = -1;   // the gateway's, unless given here
        // The tag reader goes first, as readTag() looks at the tag's device and value format and
        // can do little without them.
        reader.read(tag_map, &tag);
        const QString problem = tag.name.isEmpty() ? QString() : TopicNames::checkName(tag.name);
        if (!problem.isEmpty())
            tag_map.error(QStringLiteral("name"), problem);
        readTag(tag_map, &tag);
        // The tag is kept even when it has mistakes, since the whole reading fails then anyway.
        link->tags.append(tag);
    }
}

void ConfigReader::readTransport(const ConfigMap &map, LinkSettings *link)
{
    const QString tcp_key = QStringLiteral("tcp");
    const QString serial_key = QStringLiteral("serial");
    // The two answers are equal when both keys are there or neither is, and both cases are wrong.
    // With both, the message points at serial; with neither, there is no key to name, so it goes
    // to the link itself.
    if (map.has(tcp_key) == map.has(serial_key)) {
        map.error(map.has(tcp_key) ? serial_key : QString(),
                  QStringLiteral("give exactly one of tcp (HOST:PORT) and serial ({device: ..., baud: ..., framing: 8N1})"));
        return;
    }
    if (map.has(serial_key)) {
        const ConfigMap serial(map.value(serial_key), map.path(serial_key), map.line(serial_key), &issues_);
        if (serial.isMap())
            readSerial(serial, link);
        return;
    }
    QString text;
    if (!map.text(tcp_key, &text, true))
        return;
    // The host is either an address in square brackets or a text without colons and brackets, so
    // the colon before the port is never in doubt. "[::1]:5020" gives ::1 and 5020, while
    // "::1:5020" does not match.
    static const QRegularExpression endpoint(QStringLiteral("^(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+):([0-9]{1,5})$"));
    const QRegularExpressionMatch match = endpoint.match(text);
    // A text that does not match counts as port 0, so the range check below catches it together
    // with ports such as 0 or 70000, which the pattern lets through. Five digits at most cannot
    // overflow an int.
    const int port = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (port < 1 || port > 65535) {
        map.error(tcp_key, QStringLiteral("'%1' is not HOST:PORT with a port from 1 to 65535 (such as 127.0.0.1:5020)").arg(text));
        return;
    }
    link->link = LinkSettings::Tcp;
    link->host = match.captured(1);
    // The brackets belong to the notation and not to the address: "[::1]" has 5 characters, and
    // the 3 from position 1 on are "::1".
    if (link->host.startsWith(QLatin1Char('[')))
        link->host = link->host.mid(1, link->host.size() - 2);
    link->port = quint16(port);
}

void ConfigReader::readSerial(const ConfigMap &map, LinkSettings *link)
{
    map.checkKeys(ConfigKeys::names("links[].serial"));
    link->link = LinkSettings::Serial;
    map.text(QStringLiteral("device"), &link->serial_device, true);
    map.integer(QStringLiteral("baud"), LinkSettings::kBaud.lowest, LinkSettings::kBaud.highest, &link->baud);
    QString framing = QStringLiteral("8N1");
    if (!map.text(QStringLiteral("framing"), &framing))
        return;
    // Captures data bits, parity and stop bits: 7E2 gives 7, E and 2. The end anchor makes 8N1.5
    // match as a whole, although the plain 1 is tried before 1.5.
    static const QRegularExpression pattern(QStringLiteral("^([5-8])([NEO])(1|1\\.5|2)$"));
    const QRegularExpressionMatch match = pattern.match(framing);
    if (!match.hasMatch()) {
        map.error(QStringLiteral("framing"), QStringLiteral("'%1' is not data bits 5-8, parity N, E or O and stop bits "
                                                            "1, 1.5 or 2 (such as 8N1 or 7E2)").arg(framing));
        return;
    }
    link->data_bits = match.captured(1).toInt();
    const QString parity = match.captured(2);
    // The pattern lets only N, E and O through, so the last branch can only be N; in the same way
    // the last branch for the stop bits is 1. A letter added to the pattern needs a branch here.
    link->parity = parity == QLatin1String("E")   ? LinkSettings::EvenParity
                   : parity == QLatin1String("O") ? LinkSettings::OddParity
                                                  : LinkSettings::NoParity;
    const QString stop = match.captured(3);
    link->stop_bits = stop == QLatin1String("2")     ? LinkSettings::TwoStop
                      : stop == QLatin1String("1.5") ? LinkSettings::OneAndHalfStop
                                                     : LinkSettings::OneStop;
    link->framing_given = true;
}

void ConfigReader::readTag(const ConfigMap &map, TagConfig *tag)
{
    map.integer(QStringLiteral("publish_every_ms"), 0, kMaxPeriodMs, &tag->publish_every_ms);
    map.boolean(QStringLiteral("writable"), &tag->writable);
    if (map.text(QStringLiteral("unit"), &tag->unit)
        && (tag->unit.size() > 32 || tag->unit.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")))))
        map.error(QStringLiteral("unit"), QStringLiteral("is at most 32 characters without control characters"));
    // Without a device there is no kind and no format to judge the remaining keys by, and the
    // helpers below follow the pointer without a check of their own.
    if (!tag->device)
        return;
    readTagValue(map, tag);
    readTagBit(map, tag);
    // Starts from the form set for the whole gateway; the tag's own payload key, if there is one,
    // then replaces it.
    tag->payload = payload_form_;
    readPayloadForm(map, &tag->payload);
}

namespace {
// Bit devices and the hex and bits formats do not count as numbers. Floats do, which is why
// scaling, unlike a deadband, has to rule them out separately. The tag must have a device.
bool isNumber(const TagConfig &tag)
{
    const ValueCodec::Format format = tag.codec().format();
    return tag.device->kind != DeviceInfo::Bit && format != ValueCodec::Hex && format != ValueCodec::Bits;
}

// A word shown to people: short, one line.
bool shortText(const ConfigMap &map, const QString &key, QString *out)
{
    if (!map.has(key) || !map.text(key, out))
        return false;
    // Tabs and line breaks are control characters too, so this also keeps the word on one line.
    for (const QChar c : *out) {
        if (c.category() == QChar::Other_Control) {
            map.error(key, QStringLiteral("holds a control character"));
            return false;
        }
    }
    // Blanks alone are refused, but the length is counted with any blanks around the word. The
    // text is already in out by then, so after false it may hold the faulty word.
    if (out->trimmed().isEmpty() || out->size() > 32) {
        map.error(key, QStringLiteral("has 1 to 32 characters"));
        return false;
    }
    return true;
}
} // namespace

void ConfigReader::readTagValue(const ConfigMap &map, TagConfig *tag)
{
    const QString scale_key = QStringLiteral("scale");
    const QString offset_key = QStringLiteral("offset");
    // Neutral values: a scale of 1 and an offset of 0 change nothing. Both stay text until
    // LinearScale::parse(), which takes them as a pair.
    QString scale = QStringLiteral("1");
    QString offset = QStringLiteral("0");
    if (map.has(scale_key) || map.has(offset_key)) {
        // A mistake in the pair is reported at scale if that key is there, otherwise at offset, so
        // the message always names a key that is in the file.
        const QString key = map.has(scale_key) ? scale_key : offset_key;
        const ValueCodec::Format format = tag->codec().format();
        QString error;
        if (!isNumber(*tag) || format == ValueCodec::Float)
            map.error(key, QStringLiteral("only whole-number values are scaled (formats u16, s16, u32, s32)"));
        else if (map.text(scale_key, &scale) && map.text(offset_key, &offset)
                 && !LinearScale::parse(scale, offset, &tag->scale, &error))
            map.error(key, error);
    }
    const QString deadband_key = QStringLiteral("deadband");
    QString deadband;
    if (!map.has(deadband_key) || !map.text(deadband_key, &deadband))
        return;
    NumberText::Decimal decimal;
    bool ok = NumberText::parseDecimal(deadband, &decimal) && !decimal.negative;
    tag->deadband = ok ? deadband.toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(tag->deadband))
        map.error(deadband_key, QStringLiteral("'%1' is not a number from 0 up").arg(deadband));
    else if (!isNumber(*tag))
        map.error(deadband_key, QStringLiteral("only numbers have a deadband (not bits, hex or bits formats)"));
    else if (tag->count > 1)
        map.error(deadband_key, QStringLiteral("an array has no deadband (any change of it is published)"));
}

void ConfigReader::readTagBit(const ConfigMap &map, TagConfig *tag)
{
    // The order matters: the loop further down takes the first two entries as the words for on and
    // off.
    const QStringList keys{QStringLiteral("on"), QStringLiteral("off"), QStringLiteral("bit_value")};
    const bool bit = tag->device->kind == DeviceInfo::Bit;
    // For a device that is not a bit, the first of these keys that is present is reported and the
    // rest are left unread.
    for (const QString &key : keys) {
        if (map.has(key) && !bit) {
            map.error(key, QStringLiteral("only bit devices have it"));
            return;
        }
    }
    QString form;
    if (map.choice(QStringLiteral("bit_value"), {QStringLiteral("number"), QStringLiteral("boolean"), QStringLiteral("text")},
                   &form) && !form.isEmpty())
        tag->bit_form = form == QLatin1String("number")    ? TagConfig::BitNumber
                        : form == QLatin1String("boolean") ? TagConfig::BitBoolean
                                                           : TagConfig::BitText;
    // These words are how the number and boolean forms write a bit, so a text such as "1" for off
    // would be ambiguous.
    const QStringList taken{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("false")};
    for (int i = 0; i < 2; ++i) {
        QString *text = i == 0 ? &tag->on_text : &tag->off_text;
        if (shortText(map, keys.at(i), text) && taken.contains(*text))
            map.error(keys.at(i), QStringLiteral("'%1' already means a bit value; give a word").arg(*text));
    }
    // Compared after both words are read, whether or not each was given, so a single new word that
    // equals the other one's default is caught as well.
    if (tag->on_text == tag->off_text)
        map.error(QStringLiteral("off"), QStringLiteral("on and off are the same word '%1'").arg(tag->on_text));
}

// Leaves the form untouched and returns false when no form is given. The callers rely on that:
// they put the inherited form in first and ignore the result.
bool ConfigReader::readPayloadForm(const ConfigMap &map, TagConfig::PayloadForm *form)
{
    QString text;
    if (!map.choice(QStringLiteral("payload"), {QStringLiteral("json"), QStringLiteral("value")}, &text) || text.isEmpty())
        return false;
    *form = text == QLatin1String("value") ? TagConfig::ValuePayload : TagConfig::JsonPayload;
    return true;
}
