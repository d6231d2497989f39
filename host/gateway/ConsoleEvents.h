#ifndef CONSOLEEVENTS_H
#define CONSOLEEVENTS_H

#include <QByteArray>
#include <QVector>

#include <condition_variable>
#include <deque>
#include <mutex>

// The console's live stream: the latest events in order, each with its
// sequence number, for the stream clients to wait on. Posted from the main
// thread, never blocking it; a client that falls behind the kept events is
// told to start afresh instead of the stream growing without bound.
class ConsoleEvents
{
public:
    static constexpr int kKeptEvents = 4096;

    struct Batch
    {
        QVector<QByteArray> events;   // Server-Sent Events text, each whole
        quint64 next = 0;             // where the next wait starts
        bool missed = false;          // events after `after` are gone: reload
        bool closed = false;
    };

    // name: the SSE event name; data: one line of JSON.
    void post(const char *name, const QByteArray &data);
    // The events after sequence number after, waiting at most wait_ms for one.
    Batch wait(quint64 after, int wait_ms);
    quint64 latest() const;
    // Wakes every waiting client for good (the console stops).
    void close();

private:
    mutable std::mutex lock_;
    std::condition_variable posted_;
    std::deque<QByteArray> events_;
    quint64 last_ = 0;                // sequence number of events_.back()
    bool closed_ = false;
};

#endif // CONSOLEEVENTS_H
