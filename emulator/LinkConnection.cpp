/*
 * Paces one byte stream in both directions against a clock value passed in as nanoseconds.
 * readInput() appends bytes to input_ and stamps each with an arrival time; service() then cuts
 * due frames off the front, has the engine plan the replies, queues their pieces in output_ with
 * absolute start times and writes the bytes that are due. nextDue() gives the time for the next
 * service() call. After a planned close the object only discards input until the peer ends the
 * stream or the linger time runs out.
 */
#include "LinkConnection.h"

#include "EmulatorClock.h"
#include "FrameCodec.h"
#include "FrameTrace.h"
#include "PlcEngine.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kInputLimit = 64 * 1024;     // stop reading until the backlog is served
constexpr int kRequestsPerService = 1000;  // bounds one pass over a flood of frames
constexpr qint64 kLingerNs = 2000 * kNsPerMs;
} // namespace

LinkConnection::LinkConnection(int fd, Kind kind, const QString &name, qint64 character_ns)
    : fd_(fd), kind_(kind), name_(name), character_ns_(character_ns)
{
}

LinkConnection::~LinkConnection()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// The limit is tested before each read of up to 4096 bytes, so input_ can overshoot it by at most
// 4095. While closing nothing is stored, so the limit does not apply.
bool LinkConnection::wantsInput() const
{
    return closing_ || input_.size() < kInputLimit;
}

bool LinkConnection::readInput(qint64 now)
{
    char chunk[4096];
    while (wantsInput()) {
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        // For a socket, 0 means the peer has ended the stream. A line with VMIN and VTIME at 0 may
        // return it merely because nothing is waiting, so it stays alive.
        if (n == 0)
            return kind_ == Line;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A pseudo-terminal reports EIO while no one has its other side open.
            return errno == EAGAIN || errno == EWOULDBLOCK || (kind_ == Line && errno == EIO);
        }
        // Bytes are still read so that none are left unread at close(): a TCP close with unread
        // input can send a reset and cost the peer the end of the reply.
        if (closing_)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            // With 1000 ns a character, an idle line and now = 5000, three bytes get 6000, 7000
            // and 8000. A byte read at 7500 then gets 9000, since the line was still busy.
            line_in_ns_ = qMax(line_in_ns_, now) + character_ns_;
            arrival_ns_.push_back(line_in_ns_);
        }
        input_.append(chunk, int(n));
    }
    return true;
}

bool LinkConnection::service(qint64 now, PlcEngine &engine, FrameTrace &trace)
{
    if (closing_)
        return now - closing_since_ns_ < kLingerNs;
    takeRequests(now, engine, trace);
    return writeDue(now, trace);
}

void LinkConnection::takeRequests(qint64 now, PlcEngine &engine, FrameTrace &trace)
{
    // Recomputed on each pass: returns that wait for input or for a closing reply must leave no
    // stale wake-up time behind.
    request_due_ns_ = -1;
    for (int taken = 0; taken < kRequestsPerService; ++taken) {
        if (!output_.empty() && output_.back().close_after)
            return;   // the connection ends with the reply under way
        const FrameCodec::Scan scan = FrameCodec::scan(input_);
        if (scan.skip > 0) {
            trace.bytes(name_, "skip", input_.left(scan.skip));
            dropInput(scan.skip);
            continue;
        }
        if (scan.frame == 0)
            return;
        // Arrival times never decrease, so the stamp of the frame's last byte is the moment the
        // whole frame is in.
        const qint64 ready = arrival_ns_[size_t(scan.frame - 1)];
        if (ready > now) {
            request_due_ns_ = ready;
            return;
        }
        const QByteArray frame = input_.left(scan.frame);
        // Removed before the engine sees it, so a frame it refuses is consumed too and cannot be
        // scanned again.
        dropInput(scan.frame);
        ReplyPlan plan;
        if (!engine.answer(frame, &plan)) {
            trace.bytes(name_, "skip", frame);
            continue;
        }
        trace.bytes(name_, "req", frame);
        if (!plan.faults.isEmpty())
            trace.note(name_, "fault", plan.faults.join(QLatin1Char(',')));
        schedule(plan, ready);
    }
    request_due_ns_ = now;   // more frames waiting: come back at once
}

// Lays the pieces end to end from the request's arrival or the end of the previous reply,
// whichever is later. With 1000 ns a character and ready_ns 5000 on an idle line, 4 bytes without
// a gap take 5000 to 9000; 2 more bytes after a gap of 3000 take 12000 to 14000, which becomes
// line_out_ns_.
void LinkConnection::schedule(const ReplyPlan &plan, qint64 ready_ns)
{
    qint64 at = qMax(ready_ns, line_out_ns_);
    for (const ReplyPlan::Piece &piece : plan.pieces) {
        at += piece.gap_ns;
        Pending pending;
        pending.bytes = piece.bytes;
        pending.start_ns = at;
        pending.gap_ns = piece.gap_ns;
        output_.push_back(pending);
        at += qint64(piece.bytes.size()) * character_ns_;
    }
    if (plan.close_after && !plan.pieces.isEmpty())
        output_.back().close_after = true;
    line_out_ns_ = at;
}

int LinkConnection::dueCount(const Pending &piece, qint64 now) const
{
    if (now < piece.start_ns)
        return 0;
    if (character_ns_ <= 0)
        return piece.bytes.size();
    // A byte is due once its whole character time has passed: with start 12000 and 1000 ns a
    // character, none at 12999 and two at 14500.
    return int(qMin<qint64>(piece.bytes.size(), (now - piece.start_ns) / character_ns_));
}

bool LinkConnection::writeDue(qint64 now, FrameTrace &trace)
{
    while (!output_.empty()) {
        Pending &piece = output_.front();
        if (now < piece.start_ns)
            return true;
        if (!piece.traced) {
            trace.bytes(name_, "rep", piece.bytes);
            piece.traced = true;
        }
        const int due = dueCount(piece, now);
        if (piece.sent < due)
            trace.flush();   // the trace holds the reply before its first byte leaves
        // send() may take only part, so sent advances by what was accepted. MSG_NOSIGNAL turns a
        // vanished peer into an error return instead of a SIGPIPE, which would end the process by
        // default.
        while (piece.sent < due) {
            const ssize_t n = kind_ == Socket
                ? ::send(fd_, piece.bytes.constData() + piece.sent, size_t(due - piece.sent), MSG_NOSIGNAL)
                : ::write(fd_, piece.bytes.constData() + piece.sent, size_t(due - piece.sent));
            if (n < 0 && errno == EINTR)
                continue;
            write_blocked_ = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            if (write_blocked_)
                return true;
            if (n < 0)
                return false;
            piece.sent += int(n);
        }
        if (piece.sent < piece.bytes.size())
            return true;   // the rest is not due yet
        // Copied first because pop_front() destroys the element that piece refers to.
        const bool close_after = piece.close_after;
        output_.pop_front();
        // A piece that left late must not shorten the gap to the next one.
        if (!output_.empty())
            output_.front().start_ns = qMax(output_.front().start_ns, now + output_.front().gap_ns);
        // Shutting down only the sending side lets the queued reply reach the peer while input can
        // still be drained. On a line the flag has no effect.
        if (close_after && kind_ == Socket) {
            trace.note(name_, "close", QStringLiteral("after the reply"));
            ::shutdown(fd_, SHUT_WR);
            closing_ = true;
            closing_since_ns_ = now;
            output_.clear();
            dropInput(input_.size());
            return true;
        }
    }
    return true;
}

qint64 LinkConnection::nextDue() const
{
    if (closing_)
        return closing_since_ns_ + kLingerNs;
    qint64 due = request_due_ns_;
    // A blocked write is left to wantsOutput(); reporting its past due time here would make the
    // caller spin.
    if (!output_.empty() && !write_blocked_) {
        const Pending &piece = output_.front();
        qint64 next = piece.start_ns;
        // Mirrors dueCount(): with start 12000, one byte sent and 1000 ns a character, the second
        // is due at 14000.
        if (character_ns_ > 0)
            next = qMax(next, piece.start_ns + (piece.sent + 1) * character_ns_);
        due = due < 0 ? next : qMin(due, next);
    }
    return due;
}

void LinkConnection::dropInput(int count)
{
    // Both containers shrink together, so arrival_ns_[i] keeps belonging to input_[i].
    input_.remove(0, count);
    arrival_ns_.erase(arrival_ns_.begin(), arrival_ns_.begin() + qMin<size_t>(size_t(count), arrival_ns_.size()));
}
