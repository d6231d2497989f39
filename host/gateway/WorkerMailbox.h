#ifndef WORKERMAILBOX_H
#define WORKERMAILBOX_H

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include <deque>
#include <mutex>

#include "HostRecords.h"

class DrvEthernet;
class DrvInterface;
class DrvSerial;
class Liveness;

// What passes between a link's owner and its worker thread. Everything
// crosses under the mailbox's own lock, and the Qt events that announce it
// carry nothing, so that every handover is one a thread checker can see.
struct WorkerCommand
{
    enum Kind { Attach, Read, Write, Detach };

    Kind kind = Read;
    DrvInterface *driver = nullptr;    // Attach
    DrvSerial *serial = nullptr;       // Attach: the link, one of the two
    DrvEthernet *ethernet = nullptr;
    quint64 generation = 0;            // Attach
    int station = 0;                   // Read, Write
    QByteArray data;                   // Write
    QSharedPointer<AddrData> addr;     // Read, Write
};

struct WorkerEvent
{
    enum Kind { Answer, LinkLost, Detached };

    Kind kind = Answer;
    quint64 generation = 0;
    QByteArray data;                   // Answer
    int status = 0;                    // Answer
    QString reason;                    // LinkLost
};

struct WorkerMailbox
{
    std::mutex mutex;
    std::deque<WorkerCommand> commands;   // to the worker thread
    std::deque<WorkerEvent> events;       // from it
    // Where the worker thread says it is busy with a command; may stay null.
    Liveness *liveness = nullptr;
    int liveness_id = -1;
};

#endif // WORKERMAILBOX_H
