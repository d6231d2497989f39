#ifndef TAGFILE_H
#define TAGFILE_H

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// One named value of a tag file, as written there.
struct TagEntry
{
    QString name;
    int station = 0;
    QString device;         // as written; what it names is the user's to check
    int number = 0;
    int count = 1;
    QString format;         // empty when not given
    QString word_order;     // empty when not given
    int poll_ms = 0;        // 0 when not given
    int line = 0;           // where the tag starts, from 1
    QHash<QString, int> key_lines;
};

// A tag file in YAML: a list of tags, or a mapping whose "tags" key holds the
// list (its other keys are left alone), or a gateway configuration: a mapping
// whose "links" list holds links with a name and their tags, of which one is
// read (the one named, or the only one). Each tag is a mapping with the keys
// name, station, device and number, and optionally count (default 1), format,
// word_order and poll_ms. A gateway configuration's tags may also have the
// gateway's own keys, which shape what it publishes and writes, not what is
// read: they are taken and left alone; their station defaults to the link's
// station (itself 1 by default). The file's form, every key, its type and its
// range are checked here; what a device name, a format or a word order stands
// for is checked by the user of the entries, who names the place with where().
class TagFile
{
public:
    // False with one line "FILE:LINE: ..." naming the first mistake.
    // The largest tag file read, as for the gateway's configuration.
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    bool load(const QString &path, QString *error) { return load(path, QString(), error); }
    // link: the name of the gateway configuration's link whose tags to read;
    // empty for the only one (or for a file that is not a gateway configuration).
    bool load(const QString &path, const QString &link, QString *error);
    const QList<TagEntry> &tags() const { return tags_; }
    // "FILE:LINE: key 'KEY'" of tag's key (its first line when the key is missing).
    QString where(const TagEntry &tag, const QString &key) const;

    // The keys a tag may have, and those a gateway configuration's tags may
    // have besides, which are not read.
    static QStringList keys();
    static QStringList gatewayOnlyKeys();

private:
    static bool readSmallFile(const QString &path, QByteArray *text, QString *error);
    QString path_;
    QList<TagEntry> tags_;
};

#endif // TAGFILE_H
