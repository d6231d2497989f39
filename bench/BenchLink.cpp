/*
 * Puts one driver object, its link and a response probe into a worker thread and times requests
 * there. serial() or tcp() opens the link in the calling thread and moves it over; attachDriver()
 * must then succeed before a request is made. Each request arms the probe before it is emitted,
 * and the answer and its time are read back from the probe. Work reaches the worker through its
 * event loop, so inWorker() also waits for whatever is already running there.
 */
#include "BenchLink.h"

#include <QHostAddress>

#include "BenchClock.h"
#include "CorePlan.h"
#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "ResponseProbe.h"

namespace {
constexpr int kConnectMs = 5000;
// Generous: no frame of the bench takes a tenth of this on its slowest line.
constexpr int kRecvTimeoutMs = 3000;

// Generous: an answer a host thread waits for never takes a tenth of this.
constexpr int kHostWaitMs = 10 * kRecvTimeoutMs;

// Retries and send delay are zero so that neither adds to a measured time; an empty reply_wait
// leaves that parameter unset.
void configure(DrvBase &settings, const QString &reply_wait, int recv_timeout_ms = kRecvTimeoutMs)
{
    settings.recv_timeout = recv_timeout_ms;
    settings.retry_count = 0;
    settings.send_delay = 0;
    if (!reply_wait.isEmpty())
        settings.params.insert(QStringLiteral("reply_wait"), reply_wait);
}

} // namespace

BenchLink::BenchLink() = default;

BenchLink::~BenchLink()
{
    if (worker_.isRunning()) {
        // The driver goes before its link; both go in the thread they live in.
        inWorker([this] {
            delete driver_;
            delete probe_;
            delete serial_;
            delete ethernet_;
            delete anchor_;
        });
        // Only now may the event loop end: inWorker() needed it to run the deletions.
        worker_.quit();
        worker_.wait();
    }
}

std::unique_ptr<BenchLink> BenchLink::serial(const QString &path, qint32 baud, QString *error,
                                             const QString &reply_wait)
{
    std::unique_ptr<BenchLink> link(new BenchLink);
    auto *port = new DrvSerial(path);
    configure(*port, reply_wait);
    if (!port->open(QIODevice::ReadWrite) || !port->setBaudRate(baud) || !port->setDataBits(QSerialPort::Data8)
        || !port->setParity(QSerialPort::NoParity) || !port->setStopBits(QSerialPort::OneStop)) {
        *error = QStringLiteral("cannot open %1 at %2 bit/s: %3").arg(path).arg(baud).arg(port->errorString());
        delete port;
        return nullptr;
    }
    link->serial_ = port;
    return link->startWorker(port) ? std::move(link) : nullptr;
}

std::unique_ptr<BenchLink> BenchLink::tcp(quint16 port, QString *error, const QString &reply_wait,
                                          int recv_timeout_ms)
{
    std::unique_ptr<BenchLink> link(new BenchLink);
    auto *socket = new DrvEthernet;
    configure(*socket, reply_wait, recv_timeout_ms > 0 ? recv_timeout_ms : kRecvTimeoutMs);
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket->waitForConnected(kConnectMs)) {
        *error = QStringLiteral("cannot connect to 127.0.0.1:%1: %2").arg(port).arg(socket->errorString());
        delete socket;
        return nullptr;
    }
    link->ethernet_ = socket;
    return link->startWorker(socket) ? std::move(link) : nullptr;
}

bool BenchLink::startWorker(QObject *link)
{
    // The objects are moved from the thread that owns them, before the worker starts, as
    // moveToThread() can only push an object away from the current thread.
    anchor_ = new QObject;
    anchor_->moveToThread(&worker_);
    link->moveToThread(&worker_);
    worker_.start();
    return worker_.isRunning();
}

void BenchLink::inWorker(const std::function<void()> &f)
{
    // anchor_ decides which thread f runs in. A call from the worker itself would deadlock,
    // waiting for its own event loop.
    QMetaObject::invokeMethod(anchor_, f, Qt::BlockingQueuedConnection);
}

bool BenchLink::attachDriver(const DriverPlugin &plugin, QString *error)
{
    bool listening = false;
    inWorker([&] {
        driver_ = plugin.create(QStringLiteral("bench"), serial_, ethernet_);
        probe_ = new ResponseProbe;
        listening = driver_ && probe_->listenTo(driver_);
    });
    if (!driver_)
        *error = QStringLiteral("the plug-in built no driver object");
    else if (!listening)
        *error = QStringLiteral("the driver object has no SigResponse");
    return driver_ && listening;
}

bool BenchLink::pinWorker(int cpu)
{
    bool pinned = false;
    inWorker([&] { pinned = CorePlan::pinThisThread(cpu); });
    return pinned;
}

void BenchLink::updateSerialTiming()
{
    inWorker([this] { emit driver_->SigUpdateDrvSerial(); });
}

Cycle BenchLink::cycle(const BenchRequest &request)
{
    Cycle cycle;
    const QSharedPointer<AddrData> record = request.record();
    inWorker([&] {
        probe_->arm();
        const qint64 start = nowNs();
        // The driver lives in this thread, so the request is handled inside the emit and the probe
        // can be read as soon as it returns.
        request.emitOn(driver_, record);
        cycle.answered = probe_->answered();
        cycle.status = probe_->status();
        cycle.ns = probe_->atNs() - start;
        worker_cpu_ = CorePlan::currentCpu();
    });
    return cycle;
}

Cycle BenchLink::hostCycle(const BenchRequest &request, const QSharedPointer<AddrData> &record)
{
    Cycle cycle;
    inWorker([this] {
        probe_->arm();
        probe_->setAnswerSignal(&answered_);
    });
    // The start is taken in this thread and the answer time in the worker; both come from one
    // monotonic clock, so the difference includes the hop between the threads.
    const qint64 start = nowNs();
    request.emitOn(driver_, record);
    const bool answered = answered_.tryAcquire(1, kHostWaitMs);
    // The semaphore only says that an answer came; the probe is still read in its own thread,
    // after the semaphore is detached from it.
    inWorker([&] {
        probe_->setAnswerSignal(nullptr);
        cycle.answered = answered && probe_->answered();
        cycle.status = probe_->status();
        cycle.ns = probe_->atNs() - start;
        worker_cpu_ = CorePlan::currentCpu();
    });
    return cycle;
}

void BenchLink::startPolling(const BenchRequest &request, const std::atomic<bool> *stop, qint64 window_start,
                             qint64 window_end, qint64 deadline)
{
    // The lambda copies the request but only the pointer stop, so the flag has to outlive the
    // polling. The loop occupies the worker until it ends, and an inWorker() call made meanwhile
    // waits for it.
    QMetaObject::invokeMethod(anchor_, [=] {
        const QSharedPointer<AddrData> record = request.record();
        PollResult result;
        while (!stop->load() && nowNs() < deadline) {
            probe_->arm();
            request.emitOn(driver_, record);
            if (!probe_->answered() || probe_->status() != Status_Ok) {
                ++result.failures;
                continue;
            }
            const qint64 at = probe_->atNs();
            if (at < window_start || at > window_end)
                continue;
            if (result.in_window++ == 0)
                result.first_ns = at;
            result.last_ns = at;
        }
        // Stored before the release, so a thread that has taken polled_ sees the complete result.
        polled_result_ = result;
        polled_.release();
    }, Qt::QueuedConnection);
}

void BenchLink::startRequest(const BenchRequest &request)
{
    inWorker([this] {
        probe_->arm();
        probe_->setAnswerSignal(&answered_);
    });
    // Queued rather than blocking, so that the caller is free to call stopAndWait() while the
    // request is still running.
    QMetaObject::invokeMethod(anchor_, [this, request] { request.emitOn(driver_, request.record()); },
                              Qt::QueuedConnection);
}

qint64 BenchLink::stopAndWait(int timeout_ms)
{
    const qint64 start = nowNs();
    // Set directly from this thread: the worker is busy with the request and could not run a
    // queued call.
    driver_->stop_flag_ = true;
    if (!answered_.tryAcquire(1, timeout_ms))
        return -1;
    qint64 at = 0;
    inWorker([&] {
        probe_->setAnswerSignal(nullptr);
        at = probe_->atNs();
    });
    return at - start;
}

double PollResult::rate() const
{
    // The rate counts intervals, not answers: 11 answers with 2 s between first and last give 10 /
    // 2 = 5 per second. A single answer, or no time between the two ends, gives 0.
    return in_window > 1 && last_ns > first_ns ? double(in_window - 1) * 1e9 / double(last_ns - first_ns) : 0.0;
}

bool BenchLink::waitPollingEnd(int timeout_ms)
{
    return polled_.tryAcquire(1, timeout_ms);
}
