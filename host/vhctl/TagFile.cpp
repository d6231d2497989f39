#include "TagFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QRegularExpression>
#include <QSet>

#include <yaml-cpp/yaml.h>

namespace {
const char *const kKeys[] = {"name", "station", "device", "number", "count", "format", "word_order", "poll_ms"};
const char *const kRequired[] = {"name", "station", "device", "number"};
// What a gateway configuration's tags have besides: how and how often the
// gateway publishes a value, and whether it writes one.
const char *const kGatewayOnlyKeys[] = {"publish_every_ms", "writable", "unit", "scale", "offset",
                                        "deadband", "on", "off", "payload", "bit_value"};

// How the tags of one list are read: those of a gateway configuration's link
// take its station when they name none, and may have the gateway's keys.
struct ListRules
{
    bool in_gateway = false;
    int default_station = 1;
};

struct Limits
{
    const char *key;
    qint64 lowest;
    qint64 highest;
    const char *what;
};
const Limits kNumbers[] = {
    {"station", 0, 255, "a station from 0 to 255"},
    {"number", 0, 0x7FFFFFFF, "a device number (0 or more)"},
    {"count", 1, 0x7FFFFFFF, "a count of 1 or more"},
    {"poll_ms", 1, 3600000, "a poll period from 1 to 3600000 ms"},
};

int lineOf(const YAML::Node &node)
{
    return node.Mark().line + 1;
}

QString text(const YAML::Node &node)
{
    return QString::fromStdString(node.Scalar()).trimmed();
}

template <size_t N>
bool listed(const char *const (&names)[N], const QString &key)
{
    for (const char *name : names) {
        if (key == QLatin1String(name))
            return true;
    }
    return false;
}

template <size_t N>
QStringList listOf(const char *const (&names)[N])
{
    QStringList list;
    for (const char *name : names)
        list << QLatin1String(name);
    return list;
}

QString keyError(const QString &path, int line, const QString &key, const QString &what)
{
    return QStringLiteral("%1:%2: key '%3': %4").arg(path).arg(line).arg(key, what);
}

// A whole decimal number within the key's limits.
bool readNumber(const QString &value, const Limits &limits, int *out)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(value).hasMatch())
        return false;
    const qint64 number = value.toLongLong();
    if (number < limits.lowest || number > limits.highest)
        return false;
    *out = int(number);
    return true;
}

bool readValue(const QString &path, const QString &key, int line, const YAML::Node &value, TagEntry *tag,
               QString *error)
{
    if (!value.IsScalar()) {
        *error = keyError(path, line, key, value.IsNull() ? QStringLiteral("has no value")
                                                          : QStringLiteral("expected a single value"));
        return false;
    }
    const QString v = text(value);
    for (const Limits &limits : kNumbers) {
        if (key != QLatin1String(limits.key))
            continue;
        int *target = key == QLatin1String("station") ? &tag->station
                      : key == QLatin1String("number") ? &tag->number
                      : key == QLatin1String("count") ? &tag->count : &tag->poll_ms;
        if (readNumber(v, limits, target))
            return true;
        *error = keyError(path, line, key, QStringLiteral("'%1' is not %2").arg(v, QLatin1String(limits.what)));
        return false;
    }
    if (v.isEmpty()) {
        *error = keyError(path, line, key, QStringLiteral("has no value"));
        return false;
    }
    (key == QLatin1String("name") ? tag->name : key == QLatin1String("device") ? tag->device
     : key == QLatin1String("word_order") ? tag->word_order : tag->format) = v;
    return true;
}

bool readTag(const QString &path, const YAML::Node &node, const ListRules &rules, TagEntry *tag, QString *error)
{
    tag->line = lineOf(node);
    tag->station = rules.default_station;
    if (!node.IsMap()) {
        *error = QStringLiteral("%1:%2: a tag is a mapping of name, station, device, number and optionally "
                                "count, format, word_order and poll_ms").arg(path).arg(tag->line);
        return false;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        const QString key = it->first.IsScalar() ? text(it->first) : QString();
        const int line = lineOf(it->first);
        const bool gateway_only = rules.in_gateway && listed(kGatewayOnlyKeys, key);
        if (!listed(kKeys, key) && !gateway_only) {
            *error = keyError(path, line, key, rules.in_gateway
                ? QStringLiteral("unknown (neither a key of vhctl's tags nor one of the gateway's)")
                : QStringLiteral("unknown (a tag has name, station, device, number, count, format, word_order "
                                 "and poll_ms)"));
            return false;
        }
        if (tag->key_lines.contains(key)) {
            *error = keyError(path, line, key, QStringLiteral("given twice in one tag"));
            return false;
        }
        tag->key_lines.insert(key, line);
        if (!gateway_only && !readValue(path, key, line, it->second, tag, error))
            return false;
    }
    for (const char *required : kRequired) {
        if (rules.in_gateway && qstrcmp(required, "station") == 0)
            continue;   // the link's
        if (!tag->key_lines.contains(QLatin1String(required))) {
            *error = keyError(path, tag->line, QLatin1String(required), QStringLiteral("missing (a tag needs name, "
                                                                                        "station, device and number)"));
            return false;
        }
    }
    return true;
}

// Takes the tags of the root: a list, or the "tags" list of a mapping.
bool tagList(const YAML::Node &root, YAML::Node *list, QString *why, int *line)
{
    *line = root.IsDefined() && !root.IsNull() ? lineOf(root) : 1;
    if (root.IsSequence()) {
        *list = root;
        return true;
    }
    if (root.IsMap() && root["tags"]) {
        *list = root["tags"];
        *line = lineOf(*list);
        if (list->IsSequence())
            return true;
        *why = QStringLiteral("key 'tags': expected a list of tags");
        return false;
    }
    *why = QStringLiteral("expected a list of tags, or a mapping with a 'tags' list, or a gateway configuration "
                          "with a 'links' list");
    return false;
}

// The line of a mapping's key (a block list starts on the line after it).
int keyLine(const YAML::Node &map, const char *key)
{
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it->first.IsScalar() && it->first.Scalar() == key)
            return lineOf(it->first);
    }
    return lineOf(map);
}

// A gateway configuration: a mapping with a "links" list and no list of tags of its own.
bool isGatewayConfiguration(const YAML::Node &root)
{
    return root.IsMap() && root["links"] && !root["tags"];
}

// The link of a gateway configuration named name, or its only one.
bool chooseLink(const QString &path, const YAML::Node &root, const QString &name, YAML::Node *link, QString *error)
{
    const YAML::Node links = root["links"];
    const int line = keyLine(root, "links");
    if (!links.IsSequence() || links.size() == 0) {
        *error = keyError(path, line, QStringLiteral("links"), links.IsSequence()
                              ? QStringLiteral("the list holds no links") : QStringLiteral("expected a list of links"));
        return false;
    }
    QStringList names;
    for (const YAML::Node &node : links) {
        const YAML::Node node_name = node.IsMap() ? node["name"] : YAML::Node();
        if (!node_name || !node_name.IsScalar()) {
            *error = QStringLiteral("%1:%2: a link is a mapping with a name and its tags").arg(path).arg(lineOf(node));
            return false;
        }
        names << text(node_name);
        if ((name.isEmpty() && links.size() == 1) || names.last() == name) {
            *link = node;
            return true;
        }
    }
    *error = keyError(path, line, QStringLiteral("links"), name.isEmpty()
        ? QStringLiteral("%1 links (%2): choose one with --link NAME").arg(names.size()).arg(names.join(QLatin1String(", ")))
        : QStringLiteral("no link named '%1' (links: %2)").arg(name, names.join(QLatin1String(", "))));
    return false;
}

// The tags of the gateway configuration's link, and the station they default to.
bool linkTags(const QString &path, const YAML::Node &root, const QString &name, YAML::Node *list,
              ListRules *rules, int *line, QString *error)
{
    YAML::Node chosen;
    if (!chooseLink(path, root, name, &chosen, error))
        return false;
    const YAML::Node &link = chosen;   // looked into, never changed
    rules->in_gateway = true;
    const YAML::Node station = link["station"];
    if (station) {
        const QString value = station.IsScalar() ? text(station) : QString();
        if (!readNumber(value, kNumbers[0], &rules->default_station)) {
            *error = keyError(path, lineOf(station), QStringLiteral("station"),
                              QStringLiteral("'%1' is not %2").arg(value, QLatin1String(kNumbers[0].what)));
            return false;
        }
    }
    if (!link["tags"]) {
        *error = keyError(path, lineOf(link), QStringLiteral("tags"),
                          QStringLiteral("missing (link '%1' has no tags)").arg(text(link["name"])));
        return false;
    }
    *list = link["tags"];
    *line = keyLine(link, "tags");
    if (list->IsSequence())
        return true;
    *error = keyError(path, *line, QStringLiteral("tags"), QStringLiteral("expected a list of tags"));
    return false;
}

// The list of tags to read from the root, and how to read them.
bool chooseList(const QString &path, const YAML::Node &root, const QString &link, YAML::Node *list,
                ListRules *rules, int *line, QString *error)
{
    if (isGatewayConfiguration(root))
        return linkTags(path, root, link, list, rules, line, error);
    QString why;
    if (!tagList(root, list, &why, line)) {
        *error = QStringLiteral("%1:%2: %3").arg(path).arg(*line).arg(why);
        return false;
    }
    if (link.isEmpty())
        return true;
    *error = QStringLiteral("%1:%2: --link %3: this file holds no links (a gateway configuration has a 'links' list)")
                 .arg(path).arg(*line).arg(link);
    return false;
}
} // namespace

QString TagFile::where(const TagEntry &tag, const QString &key) const
{
    return QStringLiteral("%1:%2: key '%3'").arg(path_).arg(tag.key_lines.value(key, tag.line)).arg(key);
}

// The file's bytes, only from a regular file of at most kMaxFileBytes: a
// device (/dev/zero) would be read until memory runs out, and a FIFO would
// block for ever. Opened without blocking, then checked on what was opened.
bool TagFile::readSmallFile(const QString &path, QByteArray *text, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info = {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        *error = QStringLiteral("cannot read tag file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    QFile file;
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        *error = S_ISREG(info.st_mode) && info.st_size > kMaxFileBytes
                     ? QStringLiteral("tag file %1 is larger than a tag file may be (%2 bytes)").arg(path).arg(kMaxFileBytes)
                     : QStringLiteral("cannot read tag file %1: not a regular file").arg(path);
        if (!file.isOpen())
            ::close(fd);
        return false;
    }
    *text = file.read(kMaxFileBytes + 1);
    if (text->size() > kMaxFileBytes) {   // it grew since
        *error = QStringLiteral("tag file %1 is larger than a tag file may be (%2 bytes)").arg(path).arg(kMaxFileBytes);
        return false;
    }
    return true;
}

QStringList TagFile::keys()
{
    return listOf(kKeys);
}

QStringList TagFile::gatewayOnlyKeys()
{
    return listOf(kGatewayOnlyKeys);
}

bool TagFile::load(const QString &path, const QString &link, QString *error)
{
    path_ = path;
    tags_.clear();
    QByteArray text;
    if (!readSmallFile(path, &text, error))
        return false;
    YAML::Node root;
    try {
        root = YAML::Load(text.toStdString());
    } catch (const YAML::Exception &e) {
        *error = QStringLiteral("%1:%2: not valid YAML: %3").arg(path).arg(e.mark.line + 1)
                     .arg(QString::fromStdString(e.msg));
        return false;
    }
    YAML::Node list;
    ListRules rules;
    int line = 1;
    if (!chooseList(path, root, link, &list, &rules, &line, error))
        return false;
    QHash<QString, int> names;
    for (const YAML::Node &node : list) {
        TagEntry tag;
        if (!readTag(path, node, rules, &tag, error))
            return false;
        if (names.contains(tag.name)) {
            *error = QStringLiteral("%1: '%2' already names the tag on line %3")
                         .arg(where(tag, QStringLiteral("name")), tag.name).arg(names.value(tag.name));
            return false;
        }
        names.insert(tag.name, tag.line);
        tags_ << tag;
    }
    if (tags_.isEmpty()) {
        *error = QStringLiteral("%1:%2: the list holds no tags").arg(path).arg(line);
        return false;
    }
    return true;
}
