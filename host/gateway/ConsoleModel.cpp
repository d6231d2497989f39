/*
 * Turns published messages, broker figures and link figures into the JSON rows and verdicts of the
 * console. The constructor lays out links, tags and topic lookups, which keep their shape from
 * then on. published() finds a tag by its topic, updates its latest state and posts the merged row
 * to the event stream; link and broker changes are posted likewise. lock_ guards the tags'
 * contents and broker_, while link figures are read through snapshots.
 */
#include "ConsoleModel.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "DeviceTable.h"
#include "Liveness.h"
#include "TopicNames.h"

namespace {
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
} // namespace

ConsoleModel::ConsoleModel(const QString &prefix, const QList<LinkConfig> &links,
                           const std::vector<QVector<bool>> &fastest_groups, const Liveness &liveness)
    : prefix_(prefix), liveness_(liveness)
{
    // The position in links is the link's index everywhere: in fastest_groups, in the change
    // callback and in Tag::link. fastest_groups needs an entry for each link, as at() throws past
    // its end.
    for (int l = 0; l < links.size(); ++l) {
        const LinkConfig &link = links.at(l);
        links_.push_back(std::make_unique<LinkFigures>(link.name, fastest_groups.at(size_t(l)),
                                                       [this, l] { linkChanged(l); }));
        for (const TagConfig &tag : link.tags) {
            Tag row;
            row.link = l;
            // An empty format name marks a tag without a number format, shown as "bit".
            const char *format = ValueCodec::nameOf(tag.codec().format());
            row.fixed = QJsonObject{{QStringLiteral("link"), link.name},
                                    {QStringLiteral("name"), tag.name},
                                    {QStringLiteral("device"), QStringLiteral("%1:%2%3").arg(tag.station)
                                         .arg(tag.device->nameString()).arg(tag.number)},
                                    {QStringLiteral("format"), *format ? QLatin1String(format) : QLatin1String("bit")},
                                    {QStringLiteral("unit"), tag.unit},
                                    {QStringLiteral("writable"), tag.writable}};
            // The size before the append below is the index this tag is about to get, so the
            // lookups must be filled before the row is added.
            tag_of_topic_.insert(TopicNames::value(prefix_, link.name, tag.name), tags_.size());
            row.bare = tag.payload == TagConfig::ValuePayload;
            if (row.bare)
                status_of_topic_.insert(TopicNames::status(prefix_, link.name, tag.name), tags_.size());
            tags_ << row;
        }
    }
}

// Takes a value topic or the status topic of a bare tag, and ignores other topics. The lookups
// need no lock because they are not changed after the constructor.
void ConsoleModel::published(const QString &topic, const QByteArray &payload)
{
    auto found = tag_of_topic_.constFind(topic);
    const bool status = found == tag_of_topic_.constEnd();
    if (status && (found = status_of_topic_.constFind(topic)) == status_of_topic_.constEnd())
        return;
    // A payload that is no JSON object gives an empty object here; the bare value branch does not
    // use it.
    QJsonObject latest = QJsonDocument::fromJson(payload).object();
    QJsonObject row;
    {
        std::lock_guard<std::mutex> hold(lock_);
        Tag &tag = tags_[found.value()];
        // A bare value and its status come apart: each updates its share.
        if (!status && tag.bare) {
            // QJsonDocument parses only arrays and objects at the top, so the bare value is
            // wrapped: 12.5 becomes [12.5] and yields the number 12.5. Text such as abc does not
            // parse, and 1,2 gives two elements; both are kept as plain text.
            const QJsonDocument number = QJsonDocument::fromJson("[" + payload + "]");
            tag.latest.insert(QStringLiteral("value"), number.isArray() && number.array().size() == 1
                                                           ? number.array().at(0)
                                                           : QJsonValue(QString::fromUtf8(payload)));
        } else {
            // A status message replaces the whole latest state, so the value that came on the
            // other topic is carried over first.
            if (status)
                latest.insert(QStringLiteral("value"), tag.latest.value(QStringLiteral("value")));
            tag.latest = latest;
        }
        row = tagJson(tag);
    }
    events_.post("tag", compact(row));
}

void ConsoleModel::setBroker(const Broker &broker)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Only the connection and its problem count as news. The counters are stored each time but
        // cause no event, or the stream would fill with their steps.
        changed = broker.connected != broker_.connected || broker.problem != broker_.problem;
        broker_ = broker;
    }
    if (changed)
        events_.post("broker", compact(QJsonObject{{QStringLiteral("connected"), broker.connected},
                                                   {QStringLiteral("problem"), broker.problem}}));
}

void ConsoleModel::postLinks()
{
    events_.post("links", compact(linksJson()));
}

void ConsoleModel::linkChanged(int index)
{
    events_.post("link", compact(links_.at(size_t(index))->snapshot().json()));
}

ConsoleModel::Broker ConsoleModel::broker() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return broker_;
}

// Needs no lock of its own: links_ is fixed after construction, and broker() returns a copy taken
// under lock_.
QJsonObject ConsoleModel::linksJson() const
{
    QJsonArray links;
    for (const auto &link : links_)
        links.append(link->snapshot().json());
    const Broker now = broker();
    return QJsonObject{{QStringLiteral("links"), links},
                       {QStringLiteral("broker"), QJsonObject{{QStringLiteral("connected"), now.connected},
                                                             {QStringLiteral("problem"), now.problem}}}};
}

// Merges the fixed columns with the latest state, which wins where both have a key. The caller
// holds lock_, since tag refers into tags_.
QJsonObject ConsoleModel::tagJson(const Tag &tag) const
{
    QJsonObject row = tag.fixed;
    for (auto it = tag.latest.constBegin(); it != tag.latest.constEnd(); ++it)
        row.insert(it.key(), it.value());
    // A payload without a stale mark counts as fresh, and a tag that has had no message yet as
    // stale.
    if (!row.contains(QStringLiteral("stale")))
        row.insert(QStringLiteral("stale"), tag.latest.isEmpty());
    return row;
}

QJsonObject ConsoleModel::tagsJson() const
{
    QJsonArray tags;
    std::lock_guard<std::mutex> hold(lock_);
    for (const Tag &tag : tags_)
        tags.append(tagJson(tag));
    return QJsonObject{{QStringLiteral("tags"), tags}};
}

ConsoleModel::Verdict ConsoleModel::health() const
{
    const QStringList problems = liveness_.problems();
    if (problems.isEmpty())
        return {true, QStringLiteral("ok")};
    return {false, problems.join(QStringLiteral("; "))};
}

// Adds the broker and the links to health(). A gateway that is not alive reports only that;
// otherwise all problems are joined, as in "broker not connected; link press offline".
ConsoleModel::Verdict ConsoleModel::readiness() const
{
    const Verdict alive = health();
    if (!alive.good)
        return alive;
    QStringList problems;
    const Broker now = broker();
    if (!now.connected)
        problems << QStringLiteral("broker not connected%1").arg(now.problem.isEmpty() ? QString()
                                                                                       : QStringLiteral(": ") + now.problem);
    for (const auto &link : links_) {
        const LinkFigures::Snapshot figures = link->snapshot();
        if (figures.state != QLatin1String("online"))
            problems << QStringLiteral("link %1 %2%3").arg(figures.name, figures.state,
                                                          figures.error.isEmpty() ? QString() : QStringLiteral(": ") + figures.error);
    }
    if (problems.isEmpty())
        return {true, QStringLiteral("ok")};
    return {false, problems.join(QStringLiteral("; "))};
}

int ConsoleModel::linkIndex(const QString &name) const
{
    for (size_t i = 0; i < links_.size(); ++i) {
        if (links_.at(i)->name() == name)
            return int(i);
    }
    return -1;
}
