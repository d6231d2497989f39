#ifndef TAGREADER_H
#define TAGREADER_H

#include <QHash>
#include <QString>
#include <QStringList>

#include "TagModel.h"

class ConfigMap;

// Reads the tags of one list of a YAML file, vhctl's tag files and the
// gateway's links[].tags alike: the keys name, station, device, number,
// count, format, word_order and poll_ms, each checked (its type, its range,
// what it names, and whether the protocol can carry the tag in one request).
// Every mistake goes to the map's issues; reading goes on after one, so that
// a file's mistakes are all told at once. The tag's other keys (the
// gateway's publication keys) are its user's to read.
class TagReader
{
public:
    static constexpr int kMaxCount = 4096;
    static constexpr int kMaxPollMs = 86400000;   // a day

    // The keys read here, and those a gateway's tag has besides (how and how
    // often it publishes a value, and whether it writes one).
    static QStringList keys();
    static QStringList publicationKeys();

    // known: the keys a tag may have in this list.
    explicit TagReader(const QStringList &known) : known_(known) {}

    // Reads map into tag; what is absent keeps tag's value (its defaults).
    // False when the tag's device is missing or unknown: what depends on it
    // was not checked.
    bool read(const ConfigMap &map, TagModel *tag);

private:
    void readName(const ConfigMap &map, TagModel *tag);
    void readFormat(const ConfigMap &map, TagModel *tag);
    void readWordOrder(const ConfigMap &map, TagModel *tag);
    void readNumber(const ConfigMap &map, TagModel *tag);

    QStringList known_;
    QHash<QString, int> names_;   // name -> line of the tag
};

#endif // TAGREADER_H
