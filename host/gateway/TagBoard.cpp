#include "TagBoard.h"

#include <cmath>

#include "DrvStatus.h"
#include "Payloads.h"
#include "TagCodec.h"
#include "TopicNames.h"

namespace {
const QString kOk = QLatin1String(statusName(Status_Ok));
const QString kLinkDown = QLatin1String(statusName(Link_Unavailable));

// A change of a number smaller than the tag's deadband is none.
bool differs(const TagConfig &tag, const QJsonValue &value, const QJsonValue &published)
{
    if (tag.deadband > 0 && value.isDouble() && published.isDouble())
        return !(std::fabs(value.toDouble() - published.toDouble()) < tag.deadband);
    return value != published;
}
} // namespace

TagBoard::TagBoard(const LinkConfig &config, const QString &prefix)
    : config_(config), prefix_(prefix), tags_(config.tags.size())
{
}

QList<TagBoard::Message> TagBoard::polled(const PollGroup &group, const QByteArray &data, const QString &status,
                                          qint64 now_ms, const QDateTime &now)
{
    QList<Message> out;
    for (int index : group.tags) {
        const TagConfig &tag = config_.tags.at(index);
        QJsonValue value;
        QString tag_status = status;
        if (status == kOk) {
            value = TagCodec::decode(tag, data, group.offsetOf(tag));
            // A driver answering success with too few bytes is a failed read.
            if (value.isNull() && data.size() < group.offsetOf(tag) + TagCodec::valueBytes(tag))
                tag_status = QLatin1String(statusName(Protocol_Invalid_Length));
        }
        update(index, value, tag_status, now_ms, now, &out);
    }
    return out;
}

QList<TagBoard::Message> TagBoard::failedAll(const QString &status, qint64 now_ms, const QDateTime &now)
{
    QList<Message> out;
    for (int i = 0; i < tags_.size(); ++i)
        update(i, QJsonValue(), status, now_ms, now, &out);
    return out;
}

void TagBoard::update(int index, const QJsonValue &value, const QString &status, qint64 now_ms, const QDateTime &now,
                      QList<Message> *out)
{
    Tag &tag = tags_[index];
    const TagConfig &config = config_.tags.at(index);
    const bool good = status == kOk;
    const bool recovered = tag.status == kLinkDown || tag.status.isEmpty();
    if (status != tag.status && status != kLinkDown && !(good && recovered))
        changes_ << QStringLiteral("%1: %2").arg(config.name, status);
    tag.status = status;
    if (good) {
        tag.good_value = value;
        tag.good_time = now;
    }
    const QJsonValue shown = good ? value : tag.good_value;
    const bool changed =
        tag.published_ms < 0 || differs(config, shown, tag.published_value) || status != tag.published_status;
    const bool due = tag.published_ms >= 0 && now_ms - tag.published_ms >= config.publish_every_ms;
    if (!changed && !due)
        return;
    const QDateTime good_time = good ? QDateTime() : tag.good_time;
    if (config.payload == TagConfig::ValuePayload) {
        tag.payload = Payloads::bare(TagCodec::shown(config, shown));
        tag.status_payload = Payloads::status(status, now, good_time, config.unit);
    } else {
        tag.payload = Payloads::value(TagCodec::shown(config, shown), status, now, good_time, config.unit);
    }
    tag.published_value = shown;
    tag.published_status = status;
    tag.published_ms = now_ms;
    append(index, out);
}

void TagBoard::append(int index, QList<Message> *out) const
{
    const Tag &tag = tags_.at(index);
    const QString &name = config_.tags.at(index).name;
    const bool good = tag.published_status == kOk;
    if (config_.tags.at(index).payload == TagConfig::JsonPayload) {
        if (!tag.payload.isEmpty())
            out->append(Message{TopicNames::value(prefix_, config_.name, name), tag.payload, index, tag.published_value, good});
        return;
    }
    if (!tag.payload.isEmpty())
        out->append(Message{TopicNames::value(prefix_, config_.name, name), tag.payload, -1, tag.published_value, good});
    if (!tag.status_payload.isEmpty())
        out->append(Message{TopicNames::status(prefix_, config_.name, name), tag.status_payload, index,
                            tag.published_value, good});
}

QList<TagBoard::Message> TagBoard::snapshot() const
{
    QList<Message> out;
    for (int i = 0; i < tags_.size(); ++i)
        append(i, &out);
    return out;
}

QStringList TagBoard::takeChanges()
{
    QStringList changes;
    changes.swap(changes_);
    return changes;
}

bool TagBoard::allGood() const
{
    for (const Tag &tag : tags_) {
        if (tag.status != kOk)
            return false;
    }
    return true;
}
