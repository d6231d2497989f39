/*
 * Reads one YAML mapping into a list of entries and hands out checked values from it, recording
 * each mistake and carrying on rather than stopping at the first. The constructor takes the
 * entries in file order, and find() is the lookup behind the other methods. text(), integer(),
 * boolean() and choice() go through scalar() for presence and form, then check the value
 * themselves; they write *out only on success. The issues object is shared, not owned, and must
 * outlive the map.
 */
#include "ConfigMap.h"

#include <QRegularExpression>

#include "ConfigIssues.h"

namespace {
QString fromYaml(const std::string &text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

const char *kindOf(const YAML::Node &node)
{
    switch (node.Type()) {
    case YAML::NodeType::Map: return "a mapping";
    case YAML::NodeType::Sequence: return "a list";
    case YAML::NodeType::Null: return "empty";
    default: return "a value";
    }
}
} // namespace

// yaml-cpp counts lines from 0, so a mark.line of 11 is returned as 12.
int yamlLine(const YAML::Node &node, int fallback)
{
    const YAML::Mark mark = node.Mark();
    return mark.is_null() || mark.line < 0 ? fallback : mark.line + 1;
}

ConfigMap::ConfigMap(const YAML::Node &node, const QString &path, int line, ConfigIssues *issues)
    : path_(path), line_(yamlLine(node, line)), issues_(issues)
{
    // Any other node leaves entries_ empty, so later lookups find each key absent. Test isMap()
    // before reading required keys, or they are reported as missing too.
    if (!node.IsMap()) {
        issues_->error(line_, path_, QStringLiteral("must be a mapping of keys to values, not %1")
                                         .arg(QLatin1String(kindOf(node))));
        return;
    }
    is_map_ = true;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const int key_line = yamlLine(it->first, line_);
        // A key that is itself a list or a mapping has no text to look up: it is left out, and the
        // remaining keys are still read.
        if (!it->first.IsScalar()) {
            issues_->error(key_line, path_, QStringLiteral("a key must be a plain name"));
            continue;
        }
        entries_.append(Entry{fromYaml(it->first.Scalar()), key_line, it->second});
    }
}

// A repeated key stays in entries_ each time, and find() returns the first. An unknown key is
// reported as unknown each time, not as a repeat.
void ConfigMap::checkKeys(const QStringList &known) const
{
    QStringList seen;
    for (const Entry &entry : entries_) {
        if (!known.contains(entry.key))
            issues_->error(entry.line, path(entry.key),
                           QStringLiteral("unknown key (known here: %1)").arg(known.join(QLatin1String(", "))));
        else if (seen.contains(entry.key))
            issues_->error(entry.line, path(entry.key), QStringLiteral("given twice"));
        seen << entry.key;
    }
}

const ConfigMap::Entry *ConfigMap::find(const QString &key) const
{
    for (const Entry &entry : entries_) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

// An absent key gives a Null node, as does a key written without a value; has() tells the two
// apart.
YAML::Node ConfigMap::value(const QString &key) const
{
    const Entry *entry = find(key);
    return entry ? entry->value : YAML::Node();
}

int ConfigMap::line(const QString &key) const
{
    const Entry *entry = find(key);
    return entry ? entry->line : line_;
}

QString ConfigMap::path(const QString &key) const
{
    return path_.isEmpty() ? key : path_ + QLatin1Char('.') + key;
}

// An empty key stands for the mapping itself, reported under its own path.
void ConfigMap::error(const QString &key, const QString &message) const
{
    issues_->error(line(key), key.isEmpty() ? path_ : path(key), message);
}

void ConfigMap::warning(const QString &key, const QString &message) const
{
    issues_->warning(line(key), key.isEmpty() ? path_ : path(key), message);
}

// False means either an absent key or a mistake already recorded; the typed readers ask has()
// which of the two it was.
bool ConfigMap::scalar(const QString &key, QString *out, bool required) const
{
    const Entry *entry = find(key);
    if (!entry) {
        if (required)
            error(key, QStringLiteral("missing"));
        return false;
    }
    if (!entry->value.IsScalar()) {
        error(key, QStringLiteral("must be a single value, not %1").arg(QLatin1String(kindOf(entry->value))));
        return false;
    }
    *out = fromYaml(entry->value.Scalar());
    return true;
}

bool ConfigMap::text(const QString &key, QString *out, bool required) const
{
    QString value;
    // True only for an absent optional key, where *out keeps the caller's default. A key present
    // in the wrong form fails even when it is optional.
    if (!scalar(key, &value, required))
        return !required && !has(key);
    if (value.isEmpty()) {
        error(key, QStringLiteral("must not be empty"));
        return false;
    }
    *out = value;
    return true;
}

// lowest and highest must lie within int, because the checked 64-bit number is narrowed to *out.
bool ConfigMap::integer(const QString &key, qint64 lowest, qint64 highest, int *out, bool required) const
{
    QString value;
    if (!scalar(key, &value, required))
        return !required && !has(key);
    // Twelve digits fit a qint64, so the conversion cannot overflow. A plus sign, hex and a
    // fraction are refused, and 010 reads as ten.
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,12}$"));
    bool ok = decimal.match(value).hasMatch();
    const qint64 number = ok ? value.toLongLong(&ok) : 0;
    if (!ok || number < lowest || number > highest) {
        error(key, QStringLiteral("'%1' is not a whole number from %2 to %3").arg(value).arg(lowest).arg(highest));
        return false;
    }
    *out = int(number);
    return true;
}

bool ConfigMap::boolean(const QString &key, bool *out) const
{
    QString value;
    if (!scalar(key, &value, false))
        return !has(key);
    // The spelling must match exactly: True, yes and 1 are mistakes.
    if (value != QLatin1String("true") && value != QLatin1String("false")) {
        error(key, QStringLiteral("'%1' is neither true nor false").arg(value));
        return false;
    }
    *out = value == QLatin1String("true");
    return true;
}

bool ConfigMap::choice(const QString &key, const QStringList &choices, QString *out) const
{
    QString value;
    if (!scalar(key, &value, false))
        return !has(key);
    if (!choices.contains(value)) {
        error(key, QStringLiteral("'%1' is not one of %2").arg(value, choices.join(QLatin1String(", "))));
        return false;
    }
    *out = value;
    return true;
}

// The result is empty for an absent optional key and for each mistake alike. A list written
// without items is a mistake even when the key is optional.
QList<YAML::Node> ConfigMap::sequence(const QString &key, int most_items, bool required) const
{
    const Entry *entry = find(key);
    if (!entry) {
        if (required)
            error(key, QStringLiteral("missing"));
        return {};
    }
    if (!entry->value.IsSequence()) {
        error(key, QStringLiteral("must be a list, not %1").arg(QLatin1String(kindOf(entry->value))));
        return {};
    }
    if (entry->value.size() == 0) {
        error(key, QStringLiteral("must hold at least one item"));
        return {};
    }
    if (entry->value.size() > size_t(most_items)) {
        error(key, QStringLiteral("holds %1 items, more than the %2 allowed").arg(entry->value.size()).arg(most_items));
        return {};
    }
    QList<YAML::Node> items;
    for (const YAML::Node &item : entry->value)
        items.append(item);
    return items;
}
