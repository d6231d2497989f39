#ifndef CONFIGMAP_H
#define CONFIGMAP_H

#include <QList>
#include <QString>
#include <QStringList>

#include <yaml-cpp/yaml.h>

class ConfigIssues;

// One mapping of the configuration file, read key by key. Every mistake is
// recorded in the issues with the file's line and the key's full path
// ("links[0].tags[2].poll_ms"); the typed readers return false for it.
class ConfigMap
{
public:
    // path is where the mapping stands ("" for the top); line is used when
    // the node itself has no position (an empty value).
    ConfigMap(const YAML::Node &node, const QString &path, int line, ConfigIssues *issues);

    bool isMap() const { return is_map_; }
    // Records each key that is not one of known, and each key given twice.
    void checkKeys(const QStringList &known) const;

    bool has(const QString &key) const { return find(key) != nullptr; }
    YAML::Node value(const QString &key) const;
    // Line of the key in the file (of the mapping when the key is absent).
    int line(const QString &key) const;
    int line() const { return line_; }
    QString path(const QString &key) const;
    void error(const QString &key, const QString &message) const;
    void warning(const QString &key, const QString &message) const;
    ConfigIssues *issues() const { return issues_; }

    // Typed values. A missing optional key leaves *out unchanged and is no
    // mistake; a missing required one, or a value of the wrong form, is.
    bool text(const QString &key, QString *out, bool required = false) const;
    bool integer(const QString &key, qint64 lowest, qint64 highest, int *out, bool required = false) const;
    bool boolean(const QString &key, bool *out) const;
    // One of the words in choices.
    bool choice(const QString &key, const QStringList &choices, QString *out) const;
    // A sequence of at most most_items items; empty when it is none.
    QList<YAML::Node> sequence(const QString &key, int most_items, bool required = false) const;

private:
    struct Entry
    {
        QString key;
        int line = 0;
        YAML::Node value;
    };

    const Entry *find(const QString &key) const;
    // The scalar text of a present key; false with the mistake recorded.
    bool scalar(const QString &key, QString *out, bool required) const;

    QString path_;
    int line_ = 0;
    bool is_map_ = false;
    ConfigIssues *issues_ = nullptr;
    QList<Entry> entries_;
};

// Line (from 1) of a node, or fallback when the node has no position.
int yamlLine(const YAML::Node &node, int fallback);

#endif // CONFIGMAP_H
