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
    };

    TagBoard(const LinkConfig &config, const QString &prefix);

    // The answer to one poll request.
    QList<Message> polled(const PollGroup &group, const QByteArray &data, const QString &status, qint64 now_ms,
                          const QDateTime &now);
    // The link is down: every tag is stale with the given status.
    QList<Message> failedAll(const QString &status, qint64 now_ms, const QDateTime &now);
    // The latest payload of every tag that has one.
    QList<Message> snapshot() const;
    // "speed: Command_Timeout" for each tag whose status changed to or
    // between failures, or back to success, since the last call.
    QStringList takeChanges();
    // Every tag's latest status is success.
    bool allGood() const;

private:
    struct Tag
    {
        QJsonValue good_value;
        QDateTime good_time;
        QString status;              // of the latest poll; empty before the first
        QJsonValue published_value;
        QString published_status;
        qint64 published_ms = -1;
        QByteArray payload;          // the latest published
        QByteArray status_payload;   // the latest on <tag>/status, for a bare value
    };

    // The tag's latest payloads as messages: the JSON object, or the bare
    // value (when there is one) and the status; the status one carries the tag.
    void append(int index, QList<Message> *out) const;

    void update(int index, const QJsonValue &value, const QString &status, qint64 now_ms, const QDateTime &now,
                QList<Message> *out);

    LinkConfig config_;
    QString prefix_;
    QVector<Tag> tags_;
    QStringList changes_;
};

#endif // TAGBOARD_H
