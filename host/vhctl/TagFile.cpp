#include "TagFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <yaml-cpp/yaml.h>

#include "ConfigIssues.h"
#include "ConfigMap.h"
#include "TagReader.h"

namespace {
int lineOf(const YAML::Node &node)
{
    return yamlLine(node, 1);
}

QString text(const YAML::Node &node)
{
    return QString::fromStdString(node.Scalar()).trimmed();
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

// Where the tags stand in the file, and how they are read.
struct TagList
{
    YAML::Node list;
    int line = 1;
    QString path;             // of the list: "" for a tag file's, "links[1].tags" for a link's
    bool in_gateway = false;  // a gateway configuration's: its publication keys are taken too
    int station = -1;         // the link's, for its tags that name none; -1: none
};

// Takes the tags of the root: a list, or the "tags" list of a mapping.
bool tagList(const YAML::Node &root, TagList *tags, QString *key, QString *why)
{
    tags->line = root.IsDefined() && !root.IsNull() ? lineOf(root) : 1;
    if (root.IsSequence()) {
        tags->list = root;
        return true;
    }
    if (root.IsMap() && root["tags"]) {
        tags->list = root["tags"];
        tags->line = lineOf(tags->list);
        if (tags->list.IsSequence())
            return true;
        *key = QStringLiteral("tags");
        *why = QStringLiteral("expected a list of tags");
        return false;
    }
    *why = QStringLiteral("expected a list of tags, or a mapping with a 'tags' list, or a gateway configuration "
                          "with a 'links' list");
    return false;
}

// A gateway configuration: a mapping with a "links" list and no list of tags of its own.
bool isGatewayConfiguration(const YAML::Node &root)
{
    return root.IsMap() && root["links"] && !root["tags"];
}

// The link of a gateway configuration named name, or its only one, and its index.
bool chooseLink(const YAML::Node &root, const QString &name, YAML::Node *link, int *index, ConfigIssues *issues)
{
    const YAML::Node links = root["links"];
    const int line = keyLine(root, "links");
    const QString key = QStringLiteral("links");
    if (!links.IsSequence() || links.size() == 0) {
        issues->error(line, key, links.IsSequence() ? QStringLiteral("the list holds no links")
                                                    : QStringLiteral("expected a list of links"));
        return false;
    }
    QStringList names;
    for (const YAML::Node &node : links) {
        const YAML::Node node_name = node.IsMap() ? node["name"] : YAML::Node();
        if (!node_name || !node_name.IsScalar()) {
            issues->error(lineOf(node), QString(), QStringLiteral("a link is a mapping with a name and its tags"));
            return false;
        }
        names << text(node_name);
        if ((name.isEmpty() && links.size() == 1) || names.last() == name) {
            *link = node;
            *index = names.size() - 1;
            return true;
        }
    }
    issues->error(line, key, name.isEmpty()
        ? QStringLiteral("%1 links (%2): choose one with --link NAME").arg(names.size()).arg(names.join(QLatin1String(", ")))
        : QStringLiteral("no link named '%1' (links: %2)").arg(name, names.join(QLatin1String(", "))));
    return false;
}

// The tags of the gateway configuration's link, and the station they default to.
bool linkTags(const YAML::Node &root, const QString &name, TagList *tags, ConfigIssues *issues)
{
    YAML::Node chosen;
    int index = 0;
    if (!chooseLink(root, name, &chosen, &index, issues))
        return false;
    const QString path = QStringLiteral("links[%1]").arg(index);
    const ConfigMap link(chosen, path, lineOf(chosen), issues);   // looked into, never changed
    tags->in_gateway = true;
    tags->station = 1;
    if (!link.integer(QStringLiteral("station"), 0, 255, &tags->station))
        return false;
    if (!link.has(QStringLiteral("tags"))) {
        link.error(QStringLiteral("tags"), QStringLiteral("missing (link '%1' has no tags)").arg(text(chosen["name"])));
        return false;
    }
    tags->list = link.value(QStringLiteral("tags"));
    tags->line = link.line(QStringLiteral("tags"));
    tags->path = link.path(QStringLiteral("tags"));
    if (tags->list.IsSequence())
        return true;
    link.error(QStringLiteral("tags"), QStringLiteral("expected a list of tags"));
    return false;
}

// The list of tags to read from the root, and how to read them.
bool chooseList(const YAML::Node &root, const QString &link, TagList *tags, ConfigIssues *issues)
{
    if (isGatewayConfiguration(root))
        return linkTags(root, link, tags, issues);
    QString key;
    QString why;
    if (!tagList(root, tags, &key, &why)) {
        issues->error(tags->line, key, why);
        return false;
    }
    if (link.isEmpty())
        return true;
    issues->error(tags->line, QString(), QStringLiteral("--link %1: this file holds no links (a gateway configuration "
                                                        "has a 'links' list)").arg(link));
    return false;
}
} // namespace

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

void TagFile::readList(const YAML::Node &list, const QString &path, int line, bool in_gateway,
                       const TagModel &defaults, ConfigIssues *issues)
{
    QStringList known = TagReader::keys();
    if (in_gateway)
        known << TagReader::publicationKeys();
    TagReader reader(known);
    int index = 0;
    for (const YAML::Node &node : list) {
        const ConfigMap map(node, path.isEmpty() ? QString() : QStringLiteral("%1[%2]").arg(path).arg(index), line,
                            issues);
        ++index;
        if (!map.isMap())
            continue;
        TagModel tag = defaults;
        if (reader.read(map, &tag))
            tags_ << tag;
    }
}

bool TagFile::load(const QString &path, const QString &link, const TagModel &defaults, QString *error)
{
    tags_.clear();
    QByteArray bytes;
    if (!readSmallFile(path, &bytes, error))
        return false;
    ConfigIssues issues(path);
    YAML::Node root;
    try {
        root = YAML::Load(bytes.toStdString());
    } catch (const YAML::Exception &e) {
        issues.error(e.mark.line + 1, QString(), QStringLiteral("not valid YAML: %1").arg(QString::fromStdString(e.msg)));
    }
    TagList tags;
    if (!issues.hasErrors() && chooseList(root, link, &tags, &issues)) {
        TagModel first = defaults;
        if (tags.station >= 0)
            first.station = tags.station;
        try {
            readList(tags.list, tags.path, tags.line, tags.in_gateway, first, &issues);
        } catch (const YAML::Exception &e) {
            issues.error(0, QString(), QStringLiteral("cannot be read: %1").arg(QString::fromStdString(e.msg)));
        }
        if (tags.list.size() == 0)
            issues.error(tags.line, QString(), QStringLiteral("the list holds no tags"));
    }
    *error = issues.errors().join(QLatin1Char('\n'));
    return !issues.hasErrors();
}
