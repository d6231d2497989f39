#ifndef TAGFILE_H
#define TAGFILE_H

#include <QList>
#include <QString>

#include "TagModel.h"

class ConfigIssues;

namespace YAML {
class Node;
}

// A tag file in YAML: a list of tags, or a mapping whose "tags" key holds the
// list (its other keys are left alone), or a gateway configuration: a mapping
// whose "links" list holds links with a name and their tags, of which one is
// read (the one named, or the only one). Each tag is read by the hosts' one
// TagReader, with the keys name, device and number, and optionally station
// (default: the link's station in a gateway configuration, --station
// otherwise), count, format, word_order and poll_ms. A gateway
// configuration's tags may also have the gateway's publication keys: they
// are taken and left alone.
class TagFile
{
public:
    // The largest tag file read, as for the gateway's configuration.
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    // link: the name of the gateway configuration's link whose tags to read;
    // empty for the only one (or for a file that is not a gateway
    // configuration). defaults: the station and word order of a tag that
    // names none. False with every mistake, one line "FILE:LINE: ..." each.
    bool load(const QString &path, const QString &link, const TagModel &defaults, QString *error);
    const QList<TagModel> &tags() const { return tags_; }

private:
    static bool readSmallFile(const QString &path, QByteArray *text, QString *error);
    void readList(const YAML::Node &list, const QString &path, int line, bool in_gateway, const TagModel &defaults,
                  ConfigIssues *issues);

    QList<TagModel> tags_;
};

#endif // TAGFILE_H
