/*
 * Turns poll results into the messages to publish for one link's tags. polled() and failedAll()
 * pass each tag through update(), which compares it with what was last published, builds new
 * payloads when something changed or a repeat is due, and leaves the messages to append().
 * snapshot() uses append() too, on the payloads kept from before. Status texts sit once in a table
 * and tags refer to them by index, so clearing that table up has to rewrite the tags' indexes.
 * Lines about changed statuses gather until takeChanges() fetches them.
 */
#include "TagBoard.h"

#include <cmath>

#include "DrvStatus.h"
#include "Payloads.h"
#include "TagCodec.h"
#include "TopicNames.h"

namespace {
// Statuses are few (the driver's codes); a plug-in that keeps answering codes
// of its own has the table cleared of those no tag refers to any more.
constexpr int kFewStatuses = 64;
// A change of a number smaller than the tag's deadband is none.
bool differs(const TagConfig &tag, const QJsonValue &value, const QJsonValue &published)
{
    // With a deadband of 0.5 and 10.0 published, 10.4 is no change and 10.5 is one. The comparison
    // is with the published value, so a slow drift still shows once it adds up. A NaN difference
    // counts as a change.
    if (tag.deadband > 0 && value.isDouble() && published.isDouble())
        return !(std::fabs(value.toDouble() - published.toDouble()) < tag.deadband);
    return value != published;
}
} // namespace

TagBoard::TagBoard(const LinkConfig &config, const QString &prefix)
    : config_(config), prefix_(prefix), tags_(config.tags.size()),
      statuses_{QLatin1String(statusName(Status_Ok)), QLatin1String(statusName(Link_Unavailable))}
{
}

TagBoard::StatusId TagBoard::idOf(const QString &status)
{
    const int known = statuses_.indexOf(status);
    if (known >= 0)
        return known;
    // A tag refers to at most two statuses, so with the two fixed ones no more than 2 * tags + 2
    // survive a clearing, which leaves room below the limit. For 100 tags the limit is 203. Ids a
    // caller got earlier may be stale after this.
    if (statuses_.size() >= qMax(kFewStatuses, 2 * tags_.size() + 3))
        dropUnusedStatuses();
    statuses_.append(status);
    return StatusId(statuses_.size() - 1);
}

void TagBoard::dropUnusedStatuses()
{
    QStringList kept{statuses_.at(kOk), statuses_.at(kLinkDown)};
    // Maps old ids to new ones, kNoStatus meaning not moved yet. If only id 4 is in use beside the
    // fixed two, it becomes 2, and further tags with id 4 find that entry.
    QVector<StatusId> moved(statuses_.size(), kNoStatus);
    moved[kOk] = kOk;
    moved[kLinkDown] = kLinkDown;
    auto keep = [&](StatusId *id) {
        if (*id == kNoStatus)
            return;
        if (moved.at(*id) == kNoStatus) {
            moved[*id] = StatusId(kept.size());
            kept.append(statuses_.at(*id));
        }
        *id = moved.at(*id);
    };
    for (Tag &tag : tags_) {
        keep(&tag.status);
        keep(&tag.published_status);
    }
    statuses_.swap(kept);
}

QList<TagBoard::Message> TagBoard::polled(const PollGroup &group, const QByteArray &data, const QString &status,
                                          qint64 now_ms, const PollTime &now)
{
    QList<Message> out;
    // For a status other than Ok nothing is decoded: the value stays null and update() shows the
    // last good one.
    StatusId id = idOf(status);
    StatusId short_id = kNoStatus;
    for (int index : group.tags) {
        const TagConfig &tag = config_.tags.at(index);
        QJsonValue value;
        StatusId tag_status = id;
        if (id == kOk) {
            const int offset = group.offsetOf(tag);
            value = TagCodec::decode(tag, data, offset);
            // A driver answering success with too few bytes is a failed read.
            if (value.isNull() && data.size() < offset + TagCodec::valueBytes(tag)) {
                // Looked up once per poll; update() adds no statuses, so the id holds for the
                // remaining tags.
                if (short_id == kNoStatus) {
                    short_id = idOf(QLatin1String(statusName(Protocol_Invalid_Length)));
                    id = kOk;   // the table may have been cleared up; success keeps its id
                }
                tag_status = short_id;
            }
        }
        update(index, value, tag_status, now_ms, now, &out);
    }
    return out;
}

QList<TagBoard::Message> TagBoard::failedAll(const QString &status, qint64 now_ms, const PollTime &now)
{
    QList<Message> out;
    const StatusId id = idOf(status);
    for (int i = 0; i < tags_.size(); ++i)
        update(i, QJsonValue(), id, now_ms, now, &out);
    return out;
}

void TagBoard::update(int index, const QJsonValue &value, StatusId status, qint64 now_ms, const PollTime &now,
                      QList<Message> *out)
{
    Tag &tag = tags_[index];
    const TagConfig &config = config_.tags.at(index);
    const bool good = status == kOk;
    const bool recovered = tag.status == kLinkDown || tag.status == kNoStatus;
    // No line for a link going down, nor for Ok after that or as a tag's first status. Ok, link
    // down, Ok gives none, while a tag going from another failure to Ok gives one.
    if (status != tag.status && status != kLinkDown && !(good && recovered))
        changes_ << QStringLiteral("%1: %2").arg(config.name, statuses_.at(status));
    tag.status = status;
    if (good) {
        tag.good_value = value;
        tag.good_time = now;
    }
    // A failed read shows the last good value again, under the new status and with the time it was
    // read.
    const QJsonValue &shown = good ? value : tag.good_value;
    const bool changed =
        tag.published_ms < 0 || status != tag.published_status || differs(config, shown, tag.published_value);
    // An unchanged tag is repeated too: published at 1000 with publish_every_ms 60000, it is due
    // from 61000 on.
    const bool due = tag.published_ms >= 0 && now_ms - tag.published_ms >= config.publish_every_ms;
    if (!changed && !due)
        return;
    const QDateTime good_time = good ? QDateTime() : tag.good_time.dateTime();
    const QString &status_text = statuses_.at(status);
    if (config.payload == TagConfig::ValuePayload) {
        tag.payload = Payloads::bare(TagCodec::shown(config, shown));
        tag.status_payload = Payloads::status(status_text, now.dateTime(), good_time, config.unit);
    } else {
        tag.payload = Payloads::value(TagCodec::shown(config, shown), status_text, now.dateTime(), good_time, config.unit);
    }
    // Set only when publishing, so changes held back by the deadband do not shift the base of the
    // next comparison.
    tag.published_value = shown;
    tag.published_status = status;
    tag.published_ms = now_ms;
    append(index, changed, out);
}

void TagBoard::append(int index, bool change, QList<Message> *out) const
{
    const Tag &tag = tags_.at(index);
    const QString &name = config_.tags.at(index).name;
    const bool good = tag.published_status == kOk;
    if (config_.tags.at(index).payload == TagConfig::JsonPayload) {
        // The payload is empty while the tag has never been published, so snapshot() leaves such a
        // tag out.
        if (!tag.payload.isEmpty())
            out->append(Message{TopicNames::value(prefix_, config_.name, name), tag.payload, index, tag.published_value, good,
                                change});
        return;
    }
    // A bare value goes with a separate status message. The value carries -1 and the status the
    // tag's index, so the index comes with the later of the two.
    if (!tag.payload.isEmpty())
        out->append(Message{TopicNames::value(prefix_, config_.name, name), tag.payload, -1, tag.published_value, good,
                            change});
    if (!tag.status_payload.isEmpty())
        out->append(Message{TopicNames::status(prefix_, config_.name, name), tag.status_payload, index,
                            tag.published_value, good, change});
}

// Repeats the stored payloads as they are, with the times of their last publishing, and touches no
// publishing state.
QList<TagBoard::Message> TagBoard::snapshot() const
{
    QList<Message> out;
    for (int i = 0; i < tags_.size(); ++i)
        append(i, false, &out);
    return out;
}

QStringList TagBoard::takeChanges()
{
    QStringList changes;
    // The swap also empties the list, so a line is handed out once.
    changes.swap(changes_);
    return changes;
}

// A tag not read yet counts as not good; a board without tags gives true.
bool TagBoard::allGood() const
{
    for (const Tag &tag : tags_) {
        if (tag.status != kOk)
            return false;
    }
    return true;
}
