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
const char *const kKeys[] = {"name", "station", "device", "number", "count", "format", "poll_ms"};
const char *const kRequired[] = {"name", "station", "device", "number"};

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

bool knownKey(const QString &key)
{
    for (const char *known : kKeys) {
        if (key == QLatin1String(known))
            return true;
    }
    return false;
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
    (key == QLatin1String("name") ? tag->name : key == QLatin1String("device") ? tag->device : tag->format) = v;
    return true;
}

bool readTag(const QString &path, const YAML::Node &node, TagEntry *tag, QString *error)
{
    tag->line = lineOf(node);
    if (!node.IsMap()) {
        *error = QStringLiteral("%1:%2: a tag is a mapping of name, station, device, number and optionally "
                                "count, format and poll_ms").arg(path).arg(tag->line);
        return false;
    }
    for (auto it = node.begin(); it != node.end(); ++it) {
        const QString key = it->first.IsScalar() ? text(it->first) : QString();
        const int line = lineOf(it->first);
        if (!knownKey(key)) {
            *error = keyError(path, line, key, QStringLiteral("unknown (a tag has name, station, device, number, "
                                                               "count, format and poll_ms)"));
            return false;
        }
        if (tag->key_lines.contains(key)) {
            *error = keyError(path, line, key, QStringLiteral("given twice in one tag"));
            return false;
        }
        tag->key_lines.insert(key, line);
        if (!readValue(path, key, line, it->second, tag, error))
            return false;
    }
    for (const char *required : kRequired) {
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
    *why = QStringLiteral("expected a list of tags, or a mapping with a 'tags' list");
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

bool TagFile::load(const QString &path, QString *error)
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
    QString why;
    int line = 1;
    if (!tagList(root, &list, &why, &line)) {
        *error = QStringLiteral("%1:%2: %3").arg(path).arg(line).arg(why);
        return false;
    }
    QHash<QString, int> names;
    for (const YAML::Node &node : list) {
        TagEntry tag;
        if (!readTag(path, node, &tag, error))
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
