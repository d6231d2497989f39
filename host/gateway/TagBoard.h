#ifndef TAGBOARD_H
#define TAGBOARD_H

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include "GatewayConfig.h"
#include "PollPlan.h"
#include "PollTime.h"

// What the gateway knows of the tags of one link, and what it publishes of
// them: a value when it or its status changed, or when the tag's
// publish_every_ms has passed since it was last published; after a failure
// the last good value, marked stale. Every payload is retained.
class TagBoard
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        // What the payload says, for the other outputs: the tag's index, the
        // value shown (the last good one after a failure) and whether the
        // latest poll succeeded. A bare value's message has no tag (-1): its
        // status message carries it, so that each change is told once.
        int tag = -1;
        QJsonValue value;
        bool good = false;
        // The value or status changed (not a periodic or snapshot repetition).
        bool change = false;
    };

    TagBoard(const LinkConfig &config, const QString &prefix);

    // The answer to one poll request.
    QList<Message> polled(const PollGroup &group, const QByteArray &data, const QString &status, qint64 now_ms,
                          const PollTime &now);
    QList<Message> polled(const PollGroup &group, const QByteArray &data, const QString &status, qint64 now_ms,
                          const QDateTime &now)
    {
        return polled(group, data, status, now_ms, PollTime(now));
    }
    // The link is down: every tag is stale with the given status.
    QList<Message> failedAll(const QString &status, qint64 now_ms, const PollTime &now);
    QList<Message> failedAll(const QString &status, qint64 now_ms, const QDateTime &now)
    {
        return failedAll(status, now_ms, PollTime(now));
    }
    // The latest payload of every tag that has one.
    QList<Message> snapshot() const;
    // "speed: Command_Timeout" for each tag whose status changed to or
    // between failures, or back to success, since the last call.
    QStringList takeChanges();
    // Every tag's latest status is success.
    bool allGood() const;

private:
    // A status as an index into statuses_, so that a tag compares numbers.
    using StatusId = int;
    static constexpr StatusId kNoStatus = -1;   // before the first poll
    static constexpr StatusId kOk = 0;
    static constexpr StatusId kLinkDown = 1;

    struct Tag
    {
        // Ordered for size: a link may hold thousands.
        QJsonValue good_value;
        QJsonValue published_value;
        PollTime good_time;
        StatusId status = kNoStatus;   // of the latest poll
        StatusId published_status = kNoStatus;
        qint64 published_ms = -1;
        QByteArray payload;          // the latest published
        QByteArray status_payload;   // the latest on <tag>/status, for a bare value
    };

    // The tag's latest payloads as messages: the JSON object, or the bare
    // value (when there is one) and the status; the status one carries the tag.
    void append(int index, bool change, QList<Message> *out) const;

    void update(int index, const QJsonValue &value, StatusId status, qint64 now_ms, const PollTime &now,
                QList<Message> *out);
    StatusId idOf(const QString &status);
    void dropUnusedStatuses();

    LinkConfig config_;
    QString prefix_;
    QVector<Tag> tags_;
    QStringList statuses_;   // every status seen, Status_Ok and Link_Unavailable first
    QStringList changes_;
};

#endif // TAGBOARD_H
