#ifndef EMULATOR_LINKCONNECTION_H
#define EMULATOR_LINKCONNECTION_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <deque>
#include <vector>

#include "ReplyPlan.h"

class FrameTrace;
class PlcEngine;

// One byte stream to a driver (a TCP client or a serial line), served in
// order: requests are taken from its input one at a time and each reply
// leaves after the previous one.
//
// With a character time set, each received byte counts as arriving one
// character time after the one before (or after it reached us, if later), a
// request is answered only when its last byte has fully arrived, and each
// reply byte leaves one character time after the one before.
class LinkConnection
{
public:
    enum Kind { Socket, Line };

    LinkConnection(int fd, Kind kind, const QString &name, qint64 character_ns);
    ~LinkConnection();
    LinkConnection(const LinkConnection &) = delete;
    LinkConnection &operator=(const LinkConnection &) = delete;

    int fd() const { return fd_; }
    const QString &name() const { return name_; }
    bool wantsInput() const;
    bool wantsOutput() const { return write_blocked_; }

    // Takes in what the descriptor has. False when the stream has ended.
    bool readInput(qint64 now);
    // Answers the requests that are due and writes the reply bytes that are
    // due. False when the connection is finished and should be dropped.
    bool service(qint64 now, PlcEngine &engine, FrameTrace &trace);
    // When service() has something to do next; -1 for nothing scheduled.
    qint64 nextDue() const;

private:
    struct Pending
    {
        QByteArray bytes;
        qint64 start_ns = 0;
        qint64 gap_ns = 0;        // at least this long after the previous piece really ended
        int sent = 0;
        bool close_after = false;
        bool traced = false;
    };

    void takeRequests(qint64 now, PlcEngine &engine, FrameTrace &trace);
    void schedule(const ReplyPlan &plan, qint64 ready_ns);
    bool writeDue(qint64 now, FrameTrace &trace);
    int dueCount(const Pending &piece, qint64 now) const;
    void dropInput(int count);

    int fd_;
    Kind kind_;
    QString name_;
    qint64 character_ns_;
    QByteArray input_;
    std::vector<qint64> arrival_ns_;   // line arrival time of each input byte
    qint64 line_in_ns_ = 0;            // when the last received byte is fully in
    qint64 line_out_ns_ = 0;           // when the last scheduled reply byte is fully out
    qint64 request_due_ns_ = -1;       // a complete request waiting for its line time
    std::deque<Pending> output_;
    bool write_blocked_ = false;
    bool closing_ = false;             // sent its last bytes, waiting for the peer to go
    qint64 closing_since_ns_ = 0;
};

#endif // EMULATOR_LINKCONNECTION_H
