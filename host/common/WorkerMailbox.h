#ifndef WORKERMAILBOX_H
#define WORKERMAILBOX_H

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "HostRecords.h"

class DrvEthernet;
class DrvInterface;
class DrvSerial;
class LinkMonitor;

// What passes between a driver's host (DriverHost, in its owner's thread) and
// the driver's worker thread (WorkerSide). Everything crosses under the
// mailbox's own lock, and the Qt events that announce it carry nothing, so
// that every handover is one a thread checker can see.
struct WorkerCommand
{
    enum Kind { Attach, Read, Write, Transparent, Detach };

    Kind kind = Read;
    DrvInterface *driver = nullptr;    // Attach
    DrvSerial *serial = nullptr;       // Attach: the link, one of the two or neither (the simulation)
    DrvEthernet *ethernet = nullptr;
    LinkMonitor *monitor = nullptr;    // Attach: what watches the link
    quint64 generation = 0;            // Attach
    QString unit;                      // Attach: the host's unit name in the requests
    int station = 0;                   // Read, Write
    QByteArray data;                   // Write, Transparent
    QSharedPointer<AddrData> addr;     // Read, Write
};

struct WorkerEvent
{
    enum Kind { Answer, LinkLost, Detached };

    Kind kind = Answer;
    quint64 generation = 0;
    QByteArray data;                   // Answer
    int status = 0;                    // Answer
    bool answered = true;              // Answer: false when the driver answered nothing (stopped first)
    QString reason;                    // LinkLost
};

struct WorkerMailbox
{
    std::mutex mutex;
    std::condition_variable event_posted;
    std::deque<WorkerCommand> commands;   // to the worker thread
    std::deque<WorkerEvent> events;       // from it
    // Told in the worker thread when it starts (true) and ends (false) a command; may stay empty.
    std::function<void(bool busy)> busy_hook;
    qint64 hold_ms = 0;                   // the first request waits this long (a test's stuck driver)
};

#endif // WORKERMAILBOX_H
