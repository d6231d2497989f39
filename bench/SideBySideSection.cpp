/*
 * Compares the driver's read of two words with libmodbus's read of two registers over local TCP.
 * sideBySideFigures starts both far ends, opens two links to the emulator (one driven in the
 * link's thread, one from a host thread) and two bare sockets, and lets them take turns in one
 * loop. Each contestant collects its times in a Series, and the figure functions reduce these to
 * medians and ratios. The libmodbus series is the base of both ratios, so without it they are
 * listed as not measured.
 */
#include "SideBySideSection.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>

#include <memory>

#include "BareSocket.h"
#include "BenchEmulator.h"
#include "BenchLink.h"
#include "BenchClock.h"
#include "CorePlan.h"
#include "DrvStatus.h"
#include "ModbusPeer.h"
#include "Stats.h"


namespace {
// Upper limits for the driver's median time divided by libmodbus's median.
constexpr double kSameThreadTarget = 1.5;
constexpr double kWorkerTarget = 2.5;

// The loop ends at whichever limit is reached first, the rounds or the time.
struct Plan
{
    int rounds;
    qint64 budget_ms;
};

// The samples of one contestant, with the processors it ran on.
struct Series
{
    QVector<double> ms;
    int errors = 0;
    QSet<int> cpus;

    // A failed exchange counts as an error and its time is dropped, so timeouts do not distort the
    // median. The processor is noted either way, unless it is negative.
    void add(bool ok, qint64 ns, int cpu)
    {
        if (ok)
            ms.append(double(ns) / kNsPerMs);
        else
            ++errors;
        if (cpu >= 0)
            cpus.insert(cpu);
    }
};

// A QSet has no fixed order; sorting makes the list the same from run to run.
QJsonArray cpuList(const QSet<int> &cpus)
{
    QList<int> sorted = cpus.values();
    std::sort(sorted.begin(), sorted.end());
    QJsonArray list;
    for (int cpu : sorted)
        list.append(cpu);
    return list;
}

QJsonObject seriesDetails(const Series &series)
{
    return {{QStringLiteral("samples"), series.ms.size()},
            {QStringLiteral("median_ms"), Stats::median(series.ms)},
            {QStringLiteral("p10_ms"), Stats::quantile(series.ms, 0.1)},
            {QStringLiteral("p90_ms"), Stats::quantile(series.ms, 0.9)},
            {QStringLiteral("min_ms"), Stats::minimum(series.ms)},
            {QStringLiteral("cpus"), cpuList(series.cpus)}};
}

// If the server did not start, the series is empty: the figure stays in the report as not measured
// and carries the reason in its details.
Figure modbusFigure(const Series &series, const QString &error)
{
    Figure figure;
    figure.id = QStringLiteral("tcp.length.modbus");
    figure.title = QStringLiteral("TCP, libmodbus: read 2 registers (call to return)");
    figure.unit = QStringLiteral("ms");
    figure.errors = series.errors;
    figure.measured = !series.ms.isEmpty();
    figure.value = Stats::median(series.ms);
    figure.details = seriesDetails(series);
    if (!error.isEmpty())
        figure.details.insert(QStringLiteral("error"), error);
    return figure;
}

// A read of 2 words from D 100 of station 1, as the driver frames it, and the length of its reply.
QByteArray driverFrame()
{
    // The literal is split because a hex escape takes in all hex digits that follow it; joined,
    // the digits after 02 would become part of the escape.
    QByteArray frame = QByteArray("\x02" "01511CC804" "\x03");
    // The sum starts after the leading 02 byte and includes the closing 03.
    unsigned sum = 0;
    for (int i = 1; i < frame.size(); ++i)
        sum += static_cast<unsigned char>(frame.at(i));
    // Setting bit 8 forces three hex digits, so the last two keep a leading zero: a sum of 0x05
    // gives 105 and then 05. This frame's sum is 0x21D, which appends 1D.
    return frame + QByteArray::number((sum & 0xFF) | 0x100, 16).toUpper().right(2);
}
constexpr int kDriverReplyBytes = 18;

// A read of 2 holding registers from 0, as libmodbus frames it, and the length of its reply.
const QByteArray kModbusFrame = QByteArray::fromHex("000100000006FF0300000002");
// Seven bytes of Modbus TCP header, the function code, the byte count and two registers of two
// bytes each make 13.
constexpr int kModbusReplyBytes = 13;

Figure bareFigure(const QString &key, const QString &title, const Series &series)
{
    Figure figure;
    figure.id = QStringLiteral("tcp.length.bare_%1").arg(key);
    figure.title = title;
    figure.unit = QStringLiteral("ms");
    figure.errors = series.errors;
    figure.measured = !series.ms.isEmpty();
    figure.value = Stats::median(series.ms);
    figure.details = seriesDetails(series);
    return figure;
}

// The value is a ratio, but the details stay in milliseconds, with the base beside them. Medians
// of 0.12 ms and 0.08 ms give 1.5, just within the same-thread limit.
Figure ratioFigure(const QString &key, const QString &how, const Series &series, const Series &modbus,
                   double target)
{
    Figure figure;
    figure.id = QStringLiteral("tcp.length.%1").arg(key);
    figure.title = QStringLiteral("TCP, length-driven wait: read 2 words, %1 / libmodbus").arg(how);
    figure.unit = QStringLiteral("ratio");
    figure.errors = series.errors;
    const double base = Stats::median(modbus.ms);
    figure.measured = !series.ms.isEmpty() && !modbus.ms.isEmpty() && base > 0;
    figure.value = figure.measured ? Stats::median(series.ms) / base : 0.0;
    figure.target = Target::atMost(target);
    figure.details = seriesDetails(series);
    figure.details.insert(QStringLiteral("libmodbus_median_ms"), base);
    return figure;
}
} // namespace

QList<Figure> sideBySideFigures(const SectionContext &context, QString *error)
{
    // Quick stops after 400 rounds or 10 s, the full run after 3,000 rounds or 60 s. The time is
    // checked between rounds, so a round once begun is finished.
    const Plan plan = context.quick ? Plan{400, 10000} : Plan{3000, 60000};
    BenchEmulator emulator(context.emulator, {QStringLiteral("--tcp"), QStringLiteral("0")});
    if (!emulator.start(error))
        return {};
    const QString length = QStringLiteral("length");
    std::unique_ptr<BenchLink> same = BenchLink::tcp(emulator.port(), error, length);
    // The emulator and both links are required, and a failure there ends the section with an empty
    // list. The libmodbus server is optional.
    if (!same || !same->attachDriver(*context.plugin, error))
        return {};
    std::unique_ptr<BenchLink> worker = BenchLink::tcp(emulator.port(), error, length);
    if (!worker || !worker->attachDriver(*context.plugin, error))
        return {};
    ModbusPeer modbus(context.modbus_server);
    QString modbus_error;
    const bool have_modbus = modbus.start(&modbus_error);
    // Both far ends on one processor, every thread of the host's side on another.
    const CorePlan cores;
    // The chain stops at the first pinning that fails and leaves the later ones undone. The run
    // goes on regardless, and the result is recorded with the figures' placement.
    bool pinned = CorePlan::pinProcess(emulator.pid(), cores.farCpu())
                  && (!have_modbus || CorePlan::pinProcess(modbus.serverPid(), cores.farCpu()))
                  && CorePlan::pinThisThread(cores.nearCpu()) && same->pinWorker(cores.nearCpu())
                  && worker->pinWorker(cores.nearCpu());

    // The far ends by themselves, through sockets of their own.
    BareSocket bare_emulator;
    BareSocket bare_modbus;
    // One flag covers both sockets: if either needed connection fails, neither far end is measured
    // alone and both bare figures stay without samples.
    const bool have_bare = bare_emulator.connectTo(emulator.port())
                           && (!have_modbus || bare_modbus.connectTo(modbus.serverPort()));
    const QByteArray frame = driverFrame();
    const BenchRequest request = BenchRequest::readWords(2);
    const QSharedPointer<AddrData> record = request.record();
    Series libmodbus;
    Series in_thread;
    Series from_host;
    Series emulator_alone;
    Series server_alone;
    // One warm-up turn each, then turns in which each contestant runs once,
    // so that a slow spell of the machine hits all of them alike.
    if (have_modbus)
        modbus.readTwoRegisters();
    same->cycle(request);
    worker->hostCycle(request, record);
    QElapsedTimer timer;
    timer.start();
    for (int round = 0; round < plan.rounds && timer.elapsed() < plan.budget_ms; ++round) {
        // Timed around the blocking call on this thread, whereas the two links below report the
        // duration of their own cycles.
        if (have_modbus) {
            const qint64 start = nowNs();
            const bool ok = modbus.readTwoRegisters();
            libmodbus.add(ok, nowNs() - start, CorePlan::currentCpu());
        }
        const Cycle a = same->cycle(request);
        // An answer alone is not enough; a reply with another status than Status_Ok counts as an
        // error.
        in_thread.add(a.answered && a.status == Status_Ok, a.ns, same->workerCpu());
        const Cycle b = worker->hostCycle(request, record);
        from_host.add(b.answered && b.status == Status_Ok, b.ns, worker->workerCpu());
        if (!have_bare)
            continue;
        // The same kind of request without driver or library around it, which shows how much of
        // the times above belongs to the far end.
        qint64 start = nowNs();
        bool ok = bare_emulator.exchange(frame, kDriverReplyBytes);
        emulator_alone.add(ok, nowNs() - start, CorePlan::currentCpu());
        if (have_modbus) {
            start = nowNs();
            ok = bare_modbus.exchange(kModbusFrame, kModbusReplyBytes);
            server_alone.add(ok, nowNs() - start, CorePlan::currentCpu());
        }
    }
    const int frames = emulator.takeExchanges().size();
    QList<Figure> figures{modbusFigure(libmodbus, modbus_error)};
    figures << ratioFigure(QStringLiteral("same_thread"), QStringLiteral("same thread as the link"), in_thread,
                           libmodbus, kSameThreadTarget)
            << ratioFigure(QStringLiteral("worker_thread"), QStringLiteral("driver in a worker thread"), from_host,
                           libmodbus, kWorkerTarget)
            << bareFigure(QStringLiteral("emulator"), QStringLiteral("TCP, far end alone: the emulator's answer to "
                                                                     "a bare socket (read 2 words)"), emulator_alone)
            << bareFigure(QStringLiteral("modbus_server"), QStringLiteral("TCP, far end alone: the libmodbus server's "
                                                                          "answer to a bare socket (read 2 registers)"),
                          server_alone);
    // Placement and frame count describe the whole run, so the loop below adds the same values to
    // every figure.
    QJsonObject placement = cores.toJson();
    placement.insert(QStringLiteral("pinned"), pinned);
    for (Figure &figure : figures) {
        figure.details.insert(QStringLiteral("driver_frames_traced"), frames);
        figure.details.insert(QStringLiteral("cores"), placement);
    }
    // Destroys both links while the emulator they are connected to still exists.
    same.reset();
    worker.reset();
    return figures;
}
