/*
 * Measures the CPU time and stop delay of many links whose requests get no reply. waitingFigures
 * starts one emulator that keeps silent, opens the links to its port and starts one request on
 * each. It then sleeps through a measuring window, and afterwards stops the links one after
 * another, keeping the slowest answer. The window has to close before the requests run out of
 * budget.
 */
#include "WaitingSection.h"

#include <QThread>

#include <ctime>
#include <memory>
#include <vector>

#include "BenchEmulator.h"
#include "BenchLink.h"
#include "BenchClock.h"
#include "DrvStatus.h"

namespace {
constexpr int kLinks = 64;
// This must exceed the settling time plus the window, at most 500 + 5000 ms; otherwise requests
// would end inside the window and the CPU figure would no longer describe waiting.
constexpr int kBudgetMs = 10000;
constexpr int kSettleMs = 500;          // every request is in its wait
constexpr int kStopAnswerMs = 5000;     // generous: a stopped wait answers far sooner
constexpr double kCpuTargetPercent = 2.0;
constexpr double kStopTargetMs = 10.0;

// The process clock adds up the CPU time of all threads of this process, so the drivers' worker
// threads are included.
qint64 processCpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString waitName(const QString &reply_wait)
{
    return reply_wait == QLatin1String("length") ? QStringLiteral("length-driven wait")
                                                 : QStringLiteral("prescribed wait");
}
} // namespace

QList<Figure> waitingFigures(const SectionContext &context, const QString &reply_wait, QString *error)
{
    const int window_ms = context.quick ? 2000 : 5000;
    BenchEmulator emulator(context.emulator, {QStringLiteral("--tcp"), QStringLiteral("0"),
                                              QStringLiteral("--fault"), QStringLiteral("silence")});
    if (!emulator.start(error))
        return {};
    std::vector<std::unique_ptr<BenchLink>> links;
    for (int i = 0; i < kLinks; ++i) {
        // On failure the early return destroys the links opened so far, then the emulator, since
        // locals go in reverse order of declaration.
        links.push_back(BenchLink::tcp(emulator.port(), error, reply_wait, kBudgetMs));
        if (!links.back() || !links.back()->attachDriver(*context.plugin, error))
            return {};
    }
    const BenchRequest request = BenchRequest::readWords(2);
    for (const auto &link : links)
        link->startRequest(request);
    QThread::msleep(kSettleMs);

    // Only the driver threads run meanwhile: this thread sleeps, the PLC is another process.
    const qint64 cpu_start = processCpuNs();
    const qint64 wall_start = nowNs();
    QThread::msleep(window_ms);
    const qint64 cpu_ns = processCpuNs() - cpu_start;
    const qint64 wall_ns = nowNs() - wall_start;

    double worst_stop_ms = 0.0;
    int unanswered = 0;
    for (const auto &link : links) {
        // A negative result means no answer within the limit. It is counted as an error and left
        // out of the maximum, and a single one marks the stop figure as not measured.
        const qint64 ns = link->stopAndWait(kStopAnswerMs);
        if (ns < 0)
            ++unanswered;
        else
            worst_stop_ms = qMax(worst_stop_ms, double(ns) / kNsPerMs);
    }
    const QString name = waitName(reply_wait);
    const QString key = reply_wait == QLatin1String("length") ? QStringLiteral("length") : QStringLiteral("prescribed");

    Figure cpu;
    cpu.id = QStringLiteral("waiting.%1.cpu").arg(key);
    cpu.title = QStringLiteral("%1 links waiting 10 s for silent PLCs, %2: CPU of one core").arg(kLinks).arg(name);
    cpu.unit = QStringLiteral("%");
    cpu.measured = wall_ns > 0;
    // For example, 100 ms of CPU over a 5000 ms window is 2 %, just within the target, which
    // applies to the length-driven wait only.
    cpu.value = 100.0 * double(cpu_ns) / double(wall_ns);
    if (key == QLatin1String("length"))
        cpu.target = Target::atMost(kCpuTargetPercent);
    cpu.details = {{QStringLiteral("cpu_ns"), double(cpu_ns)}, {QStringLiteral("wall_ns"), double(wall_ns)},
                   {QStringLiteral("links"), kLinks}};

    Figure stop;
    stop.id = QStringLiteral("waiting.%1.stop").arg(key);
    stop.title = QStringLiteral("%1 links waiting 10 s for silent PLCs, %2: stop flag to answer, slowest")
                     .arg(kLinks).arg(name);
    stop.unit = QStringLiteral("ms");
    stop.measured = unanswered == 0;
    stop.errors = unanswered;
    stop.value = worst_stop_ms;
    if (key == QLatin1String("length"))
        stop.target = Target::atMost(kStopTargetMs);
    links.clear();
    return {cpu, stop};
}
