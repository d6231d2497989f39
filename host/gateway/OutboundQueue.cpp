/*
 * Holds unsent messages in one list, with a hash from each waiting retained topic to its list node
 * and a count of the waiting events. Whatever adds or removes a message must keep the three in
 * step. The list type matters: std::list iterators stay valid while other nodes come and go, so
 * the hash can keep them.
 */
#include "OutboundQueue.h"

#include <utility>

bool OutboundQueue::push(Message message)
{
    if (message.retain) {
        const auto found = retained_.constFind(message.topic);
        if (found != retained_.constEnd()) {
            found.value()->payload = std::move(message.payload);
            return true;
        }
    }
    bool room = true;
    if (!message.retain && events_ >= max_events_) {
        for (auto it = messages_.begin(); it != messages_.end(); ++it) {
            if (!it->retain) {
                messages_.erase(it);
                --events_;
                room = false;
                break;
            }
        }
    }
    insert(messages_.end(), std::move(message));
    return room;
}

bool OutboundQueue::pushFront(Message message)
{
    if (message.retain && retained_.contains(message.topic))
        return true;
    // A full queue refuses the event here, where push would erase the oldest waiting one instead.
    if (!message.retain && events_ >= max_events_)
        return false;
    insert(messages_.begin(), std::move(message));
    return true;
}

void OutboundQueue::pushFirst(Message message)
{
    message.first = true;
    const auto found = retained_.find(message.topic);
    if (found != retained_.end()) {
        // found still supplies the node, so the list entry goes before the hash entry.
        messages_.erase(found.value());
        retained_.erase(found);
    }
    insert(messages_.begin(), std::move(message));
}

void OutboundQueue::insert(List::iterator at, Message message)
{
    // Read before the move; the topic is then taken from the stored node.
    const bool retain = message.retain;
    const auto it = messages_.insert(at, std::move(message));
    if (retain)
        retained_.insert(it->topic, it);
    else
        ++events_;
}

// Needs a non-empty queue: front and pop_front do not check.
OutboundQueue::Message OutboundQueue::take()
{
    Message message = std::move(messages_.front());
    messages_.pop_front();
    if (message.retain)
        retained_.remove(message.topic);
    else
        --events_;
    return message;
}

void OutboundQueue::removeRetained(const QString &topic)
{
    const auto found = retained_.find(topic);
    if (found == retained_.end())
        return;
    messages_.erase(found.value());
    retained_.erase(found);
}

int OutboundQueue::dropEvents()
{
    const int dropped = events_;
    for (auto it = messages_.begin(); it != messages_.end();)
        it = it->retain ? std::next(it) : messages_.erase(it);
    events_ = 0;
    return dropped;
}
