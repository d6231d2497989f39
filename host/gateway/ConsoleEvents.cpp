/*
 * Keeps a bounded queue of numbered events that post() fills and wait() copies out to each reader
 * from its own position. Readers remove nothing, so several can follow at once. lock_ guards the
 * queue, last_ and closed_.
 */
#include "ConsoleEvents.h"

#include <chrono>

void ConsoleEvents::post(const char *name, const QByteArray &data)
{
    QByteArray text = QByteArray("event: ") + name + "\ndata: " + data + "\n\n";
    {
        std::lock_guard<std::mutex> hold(lock_);
        events_.push_back(std::move(text));
        ++last_;
        if (events_.size() > size_t(kKeptEvents))
            events_.pop_front();
    }
    posted_.notify_all();
}

ConsoleEvents::Batch ConsoleEvents::wait(quint64 after, int wait_ms)
{
    std::unique_lock<std::mutex> hold(lock_);
    posted_.wait_for(hold, std::chrono::milliseconds(wait_ms), [&] { return closed_ || last_ > after; });
    Batch batch;
    batch.closed = closed_;
    batch.next = last_;
    // With last_ 5000 and 4096 events kept, first is 905: a reader at 904 gets them all, one at
    // 903 has missed event 904.
    const quint64 first = last_ - events_.size() + 1;   // sequence number of events_.front()
    if (after + 1 < first) {
        batch.missed = true;
        return batch;
    }
    for (quint64 seq = after + 1; seq <= last_; ++seq)
        batch.events << events_.at(size_t(seq - first));
    return batch;
}

quint64 ConsoleEvents::latest() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return last_;
}

void ConsoleEvents::close()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        closed_ = true;
    }
    posted_.notify_all();
}
