// Raw pass-through: the host's bytes go out unchanged, and whatever the device
// answers comes back once the byte count has stayed the same for a while.
#include "DriverBasic.h"

#include <QIODevice>
#include <QMutexLocker>
#include <QThread>

#include <climits>

#include "BlockingSleep.h"
#include "DrvSerial.h"
#include "DrvStatus.h"

namespace {
constexpr int kSerialSettlePolls = 50;
constexpr int kTcpSettlePolls = 10;
constexpr int kTcpWrittenWaitMs = 100;

// Whole milliseconds for count characters on the line plus the gap after them,
// kept within int whatever the count.
int transmissionMs(qint64 count, float char_time, int gap)
{
    const double ms = double(count) * double(char_time) + gap;
    if (!(ms > 0))
        return 0;
    return ms < double(INT_MAX) ? int(ms) : INT_MAX;
}
} // namespace

void DriverBasic::TransparentSend(const QByteArray &bytes)
{
    // Qt sockets and serial ports may be used only in their own thread: from
    // anywhere else their notifiers race with that thread's event loop. So a
    // host calling from another thread has the exchange run in the link's
    // thread, behind any request queued there, and waits for it.
    QThread *owner = link_ ? link_->thread() : nullptr;
    if (owner && owner != QThread::currentThread() && owner->isRunning()) {
        QMetaObject::invokeMethod(link_, [this, &bytes] { TransparentExchange(bytes); },
                                  Qt::BlockingQueuedConnection);
        return;
    }
    TransparentExchange(bytes);
}

void DriverBasic::TransparentExchange(const QByteArray &bytes)
{
    QMutexLocker lock(&mutex_);
    last_status_ = Status_Ok;

    int settle_limit = kTcpSettlePolls;
    if (serial_) {
        serial_->clear(QSerialPort::AllDirections);
        link_->write(bytes.constData(), bytes.size());
        blockingSleep(transmissionMs(bytes.size(), char_time_, character_3_5_));
        settle_limit = kSerialSettlePolls;
    } else if (!link_) {
        last_status_ = Link_Unavailable;
        emit SigTransparentResponse(QByteArray(), last_status_);
        return;
    } else {
        if (link_->bytesAvailable() > 0)
            link_->readAll();
        link_->write(bytes.constData(), bytes.size());
        link_->waitForBytesWritten(kTcpWrittenWaitMs);
    }

    // A poll step below 1 ms would never use up the budget.
    const int step = qMax(1, interval_timeout_);
    qint64 elapsed = 0;
    qint32 last = 0;
    int settled = 0;
    while (elapsed < recv_timeout_) {
        blockingSleep(step);
        elapsed += step;
        // A socket may wait for more input; a serial port is not asked, its
        // wait would block as well and flag a time-out error on every poll.
        if (!serial_)
            link_->waitForReadyRead(step);
        const qint32 n = qint32(link_->bytesAvailable());
        if (n <= 0)
            continue;
        if (n != last) {
            last = n;
            settled = 0;
            continue;
        }
        if (++settled <= settle_limit)
            continue;
        if (elapsed >= recv_timeout_)
            break;
        emit SigTransparentResponse(link_->readAll(), last_status_);
        return;
    }

    last_status_ = Command_Timeout;
    emit SigTransparentResponse(QByteArray(), last_status_);
}
