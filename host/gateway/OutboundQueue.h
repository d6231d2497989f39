#ifndef OUTBOUNDQUEUE_H
#define OUTBOUNDQUEUE_H

#include <QByteArray>
#include <QHash>
#include <QString>

#include <list>

// Publications that wait for the broker, in the order they were made. A
// retained topic waits once, with its latest payload, in the place of its
// first pending publication: what the broker retains is all a subscriber
// gets, so a newer value replaces an older one and a reconnection never
// sends stale values first. Other messages (results, stats) are events:
// each waits, at most max_events of them, the oldest going first.
class OutboundQueue
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
        bool retain = false;
        int qos = 1;
        bool first = false;   // put before everything (pushFirst)
    };

    explicit OutboundQueue(int max_events) : max_events_(max_events) {}

    // Adds message; false when an older event had to go to make room.
    bool push(Message message);
    // A message that was sent but never acknowledged goes back to the
    // front, unless a newer value of its topic waits already; false when
    // it is an event with no room left.
    bool pushFront(Message message);
    bool isEmpty() const { return messages_.empty(); }
    int size() const { return int(messages_.size()); }
    int events() const { return events_; }
    // A retained message that goes before everything waiting (the
    // gateway's own state before its values), replacing its topic's.
    void pushFirst(Message message);
    const Message &front() const { return messages_.front(); }
    Message take();
    // A retained topic's waiting message goes (a newer value takes another way).
    void removeRetained(const QString &topic);
    // Drops the waiting events (returns how many); retained topics stay.
    int dropEvents();

private:
    using List = std::list<Message>;

    void insert(List::iterator at, Message message);

    List messages_;
    QHash<QString, List::iterator> retained_;
    int events_ = 0;
    int max_events_;
};

#endif // OUTBOUNDQUEUE_H
