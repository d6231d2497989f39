// Raw pass-through: the host's bytes go out unchanged, and whatever the device
// answers comes back once the byte count has stayed the same for a while.
#include "DriverBasic.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QThread>

#include <optional>

#include "BlockingSleep.h"
#include "DrvSerial.h"
#include "DrvStatus.h"

namespace {
constexpr int kSerialSettlePolls = 50;
constexpr int kTcpSettlePolls = 10;
constexpr int kTcpWrittenWaitMs = 100;
// The most one exchange collects. A device that sends more within the budget
// is streaming, not answering: its bytes are no longer taken in, and the
// exchange ends as one whose answer kept growing.
constexpr qint64 kMaxAnswerBytes = 1024 * 1024;

// Milliseconds of the budget left, at least 0.
qint64 leftOf(qint64 budget_ms, const QElapsedTimer &clock)
{
    return qMax<qint64>(0, budget_ms - clock.elapsed());
}
} // namespace

void DriverBasic::TransparentSend(const QByteArray &bytes)
{
    if (gate_.heldHere()) {
        // Called from a handler of this driver's answer, in the thread that
        // holds the lock: the exchange runs as soon as that answer is out.
        gate_.defer([this, bytes] { TransparentExchange(bytes); });
        return;
    }
    // A driver on its way out (deleteLater) takes no new call.
    const GateCall call(gate_);
    if (call.refused())
        return;
    TransparentExchange(bytes);
    gate_.runDeferred();
}

void DriverBasic::TransparentExchange(const QByteArray &bytes)
{
    RequestLocker lock(gate_);
    // A settings signal emitted before this call counts, even while its slot
    // still waits in the driver's queue.
    ApplyFreshSettings();
    last_status_ = Status_Ok;
    QByteArray answer;
    if (!link_) {
        last_status_ = Link_Unavailable;
    } else {
        // The exchange runs in the caller's thread; the link stays in its own.
        if (linkAccess().begin(recv_timeout_))
            answer = CollectTransparentAnswer(SendTransparent(bytes));
        if (linkAccess().failed()) {
            answer.clear();
            last_status_ = Link_Unavailable;
        }
        linkAccess().end();
    }
    emit SigTransparentResponse(answer, last_status_);
}

int DriverBasic::SendTransparent(const QByteArray &bytes)
{
    LinkAccess &link = linkAccess();
    if (serial_) {
        link.clearSerial();
        link.write(bytes);
        // The length-driven reply wait keeps the pass-through's rules, in the line's real character time.
        const ReplyWait::LineTiming &line = reply_wait_.lineTiming();
        blockingSleep(reply_wait_.isLengthDriven() ? TransferWaitMs(bytes.size(), line.char_ms, line.settle_ms)
                                                   : TransferWaitMs(bytes.size()));
        return kSerialSettlePolls;
    }
    if (link.bytesAvailable() > 0)
        link.readAll();
    link.write(bytes);
    link.waitForBytesWritten(kTcpWrittenWaitMs);
    return kTcpSettlePolls;
}

QByteArray DriverBasic::CollectTransparentAnswer(int settle_limit)
{
    // A poll step below 1 ms would never use up the budget. The budget is
    // wall-clock time, so every wait of a poll counts, the link's included.
    const int poll_step_ms = qMax(1, reply_wait_.isLengthDriven() ? reply_wait_.lineTiming().interval_ms
                                                                  : interval_timeout_);
    const qint64 budget_ms = recv_timeout_;
    QElapsedTimer clock;
    clock.start();
    qint32 last = 0;
    int settled = 0;
    LinkAccess &link = linkAccess();
    while (clock.elapsed() < budget_ms && !link.failed()) {
        blockingSleep(poll_step_ms);
        // A socket may wait for more input; a serial port is not asked, its
        // wait would block as well and flag a time-out error on every poll.
        const qint64 left_ms = leftOf(budget_ms, clock);
        if (!serial_ && left_ms > 0)
            link.waitForReadyRead(int(qMin<qint64>(poll_step_ms, left_ms)));
        const qint64 available = link.bytesAvailable();
        if (available > kMaxAnswerBytes) {
            blockingSleep(int(leftOf(budget_ms, clock)));
            break;
        }
        const qint32 n = qint32(available);
        if (n <= 0)
            continue;
        if (n != last) {
            last = n;
            settled = 0;
            continue;
        }
        if (++settled <= settle_limit)
            continue;
        if (clock.elapsed() >= budget_ms)
            break;
        return link.readAll();
    }
    last_status_ = Command_Timeout;
    return QByteArray();
}
