#ifndef BENCH_BENCHLINK_H
#define BENCH_BENCHLINK_H

#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

#include "BenchRequest.h"

class DriverPlugin;
class DrvEthernet;
class DrvInterface;
class DrvSerial;
class ResponseProbe;

// One request cycle: from the emission of the request to its SigResponse.
struct Cycle
{
    bool answered = false;
    int status = -1;
    qint64 ns = 0;
};

// What one link did while polling: the requests that succeeded inside the
// measuring window, with the times of the first and the last of them.
struct PollResult
{
    qint64 in_window = 0;
    qint64 first_ns = 0;
    qint64 last_ns = 0;
    qint64 failures = 0;

    // Requests per second between the first and the last answer of the window.
    double rate() const;
};

// One driver object of the plug-in as a host runs it: on its own link, in its
// own worker thread, where the link object lives too. Requests are emitted in
// that thread, so that the cycle is the driver's alone, not a thread hop's.
class BenchLink
{
public:
    ~BenchLink();
    BenchLink(const BenchLink &) = delete;
    BenchLink &operator=(const BenchLink &) = delete;

    // Opens the link, hands it to a new worker thread, or says why not.
    // reply_wait, if not empty, is the link parameter of that name.
    static std::unique_ptr<BenchLink> serial(const QString &path, qint32 baud, QString *error,
                                             const QString &reply_wait = QString());
    static std::unique_ptr<BenchLink> tcp(quint16 port, QString *error, const QString &reply_wait = QString(),
                                          int recv_timeout_ms = 0);

    // Builds the driver object on the link, in the worker thread.
    bool attachDriver(const DriverPlugin &plugin, QString *error);
    // Keeps the worker thread on one processor.
    bool pinWorker(int cpu);
    // The settings-changed signal of a serial link, handled before this returns.
    void updateSerialTiming();
    // One request emitted in the worker thread, where driver and link live;
    // blocks the caller until the driver has answered.
    Cycle cycle(const BenchRequest &request);
    // One request emitted from the calling thread, as a host thread does:
    // it travels to the worker through the driver's queued connection.
    Cycle hostCycle(const BenchRequest &request, const QSharedPointer<AddrData> &record);
    // The processor the worker thread ran its latest request on.
    int workerCpu() const { return worker_cpu_; }

    // Requests back to back in the worker thread until stop is set or the
    // deadline has passed (times of nowNs); answers between window_start
    // and window_end are counted.
    void startPolling(const BenchRequest &request, const std::atomic<bool> *stop, qint64 window_start,
                      qint64 window_end, qint64 deadline);
    // One request emitted in the worker thread without waiting for it; its
    // answer releases a semaphore that stopAndWait() takes.
    void startRequest(const BenchRequest &request);
    // Sets the driver's stop flag from the calling thread and waits for the
    // answer of the request startRequest() began; the time from the flag to
    // the answer in ns, -1 without an answer within timeout_ms.
    qint64 stopAndWait(int timeout_ms);

    // After it: what the polling did.
    bool waitPollingEnd(int timeout_ms);
    const PollResult &polled() const { return polled_result_; }

private:
    BenchLink();
    bool startWorker(QObject *link);
    // Runs f in the worker thread and waits for it.
    void inWorker(const std::function<void()> &f);

    QThread worker_;
    QObject *anchor_ = nullptr;   // lives in the worker thread: the context for inWorker
    DrvSerial *serial_ = nullptr;
    DrvEthernet *ethernet_ = nullptr;
    DrvInterface *driver_ = nullptr;
    ResponseProbe *probe_ = nullptr;
    PollResult polled_result_;   // written by the worker, read after polled_
    QSemaphore polled_;
    QSemaphore answered_;        // a hostCycle's answer
    int worker_cpu_ = -1;
};

#endif // BENCH_BENCHLINK_H
