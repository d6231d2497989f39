/*
 * Compares request rates of driver objects created without a link with those of a bare echo object
 * that answers the same signal. simulationFigures runs four measurements per round: a driver and
 * an echo in a worker thread through PingPong, then a second driver and echo in the calling thread
 * through directRate. Each round adds one pair to a Series per way of delivery, and seriesFigures
 * turns a Series into two rates and their ratio. The worker's objects have to move there before
 * the rounds, and be destroyed there before the thread ends.
 */
#include "SimulationSection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>

#include "BareEcho.h"
#include "BenchRequest.h"
#include "DriverPlugin.h"
#include "DrvInterface.h"
#include "PingPong.h"
#include "ResponseProbe.h"
#include "Stats.h"

namespace {
constexpr double kRatioTarget = 2.0;
// Reading the clock costs time beside such short requests, so directRate reads it once per 256 of
// them. A run can therefore pass its time budget by up to 255 requests.
constexpr int kClockEvery = 256;

struct Plan
{
    int rounds;
    qint64 queued_count;
    qint64 direct_count;
    int budget_ms;
};

// Requests per second of back-to-back requests answered in the calling thread.
double directRate(QObject *responder, const std::function<void()> &send, const Plan &plan, int *failed)
{
    ResponseProbe probe;
    probe.setTimed(false);
    probe.listenTo(responder);
    QElapsedTimer timer;
    timer.start();
    qint64 done = 0;
    // The clock is read at done = 0, 256, 512 and so on; in between, the short-circuit skips it
    // and only the count limits the loop.
    while (done < plan.direct_count && (done % kClockEvery != 0 || timer.elapsed() < plan.budget_ms)) {
        // Arming has to come before send(): with a direct connection the answer arrives inside
        // that call, so answered() can be checked right after it.
        probe.arm();
        send();
        if (!probe.answered() || probe.status() != 0)
            ++*failed;
        ++done;
    }
    const qint64 ns = timer.nsecsElapsed();
    // The rate covers the requests really done, not the planned count: 5000 requests in 10,000,000
    // ns give 500,000 per second. Failed requests count as done too.
    return ns > 0 ? double(done) * 1e9 / double(ns) : 0.0;
}

// The rates of one way of delivery, the driver's and the bare one's, round by round.
struct Series
{
    QVector<double> driver;
    QVector<double> bare;
    QVector<double> ratio;   // bare / driver of the same round
    int failed = 0;
};

Figure rateFigure(const QString &id, const QString &title, const QVector<double> &rates, int failed)
{
    Figure figure;
    figure.id = id;
    figure.title = title;
    figure.unit = QStringLiteral("req/s");
    figure.measured = !rates.isEmpty();
    // With no samples the median is NaN, which is why measured is taken from the same list.
    figure.value = Stats::median(rates);
    figure.errors = failed;
    figure.details = {{QStringLiteral("rounds"), Stats::rounded(rates)}};
    return figure;
}

QList<Figure> seriesFigures(const QString &key, const QString &how, const Series &series)
{
    Figure ratio;
    ratio.id = QStringLiteral("sim.%1.ratio").arg(key);
    ratio.title = QStringLiteral("simulation, %1: bare round trip rate / driver rate").arg(how);
    ratio.unit = QStringLiteral("ratio");
    ratio.measured = !series.ratio.isEmpty();
    ratio.value = Stats::median(series.ratio);
    ratio.errors = series.failed;
    ratio.target = Target::atMost(kRatioTarget);
    ratio.details = {{QStringLiteral("pairs"), Stats::rounded(series.ratio)},
                     {QStringLiteral("statistic"),
                      QStringLiteral("median of the ratios of pairs measured back to back, order alternating")}};
    return {rateFigure(QStringLiteral("sim.%1.rate").arg(key), QStringLiteral("simulation, %1: driver").arg(how),
                       series.driver, series.failed),
            rateFigure(QStringLiteral("sim.%1.bare_rate").arg(key),
                       QStringLiteral("simulation, %1: bare signal round trip").arg(how), series.bare, 0),
            ratio};
}

// The ratio has the bare rate on top, so larger means a slower driver: bare 300,000 and driver
// 200,000 give 1.5. A driver rate of zero is entered as 0.0 to avoid dividing by it.
void addRound(Series &series, double driver, double bare)
{
    series.driver.append(driver);
    series.bare.append(bare);
    series.ratio.append(driver > 0 ? bare / driver : 0.0);
}
} // namespace

QList<Figure> simulationFigures(const SectionContext &context, QString *error)
{
    // Many short pairs rather than a few long runs: load on the machine that
    // comes and goes hits both halves of a pair alike and cancels in its ratio.
    const Plan plan = context.quick ? Plan{61, 400, 5000, 1000} : Plan{301, 1000, 20000, 2000};
    const BenchRequest request = BenchRequest::readWords(2);
    const QSharedPointer<AddrData> record = request.record();
    const QByteArray values(request.length, '\0');

    std::unique_ptr<DrvInterface> queued(context.plugin->create(QStringLiteral("sim"), nullptr, nullptr));
    std::unique_ptr<DrvInterface> direct(context.plugin->create(QStringLiteral("sim"), nullptr, nullptr));
    if (!queued || !direct) {
        *error = QStringLiteral("the plug-in built no link-less driver object");
        return {};
    }
    std::unique_ptr<BareEcho> queued_echo(new BareEcho(values));
    BareEcho direct_echo(values);
    QThread worker;
    QObject anchor;
    // A QObject can only be pushed away by the thread it lives in, so the move is made here, by
    // the creating thread. The direct pair stays behind; anchor goes along to give later code a
    // way into the worker.
    for (QObject *object : {static_cast<QObject *>(queued.get()), static_cast<QObject *>(queued_echo.get()), &anchor})
        object->moveToThread(&worker);
    worker.start();

    Series across;
    Series inside;
    const auto queuedBare = [&] {
        return PingPong::run(queued_echo.get(), [&] {
            emit queued_echo->SigGetValuesByteArray(QStringLiteral("bench"), QStringLiteral("sim"), 1, record);
        }, plan.queued_count, plan.budget_ms, &across.failed);
    };
    const auto queuedDriver = [&] {
        return PingPong::run(queued.get(), [&] { request.emitOn(queued.get(), record); }, plan.queued_count,
                             plan.budget_ms, &across.failed);
    };
    const auto directBare = [&] {
        return directRate(&direct_echo, [&] {
            emit direct_echo.SigGetValuesByteArray(QStringLiteral("bench"), QStringLiteral("sim"), 1, record);
        }, plan, &inside.failed);
    };
    const auto directDriver = [&] {
        return directRate(direct.get(), [&] { request.emitOn(direct.get(), record); }, plan, &inside.failed);
    };
    for (int round = 0; round < plan.rounds; ++round) {
        // Each pair back to back, which of the two goes first alternating.
        const bool bare_first = round % 2 == 0;
        double first = bare_first ? queuedBare() : queuedDriver();
        double second = bare_first ? queuedDriver() : queuedBare();
        // addRound wants the driver's rate first, whichever half ran first; in round 0 the bare
        // rate is in first and the driver's in second.
        addRound(across, bare_first ? second : first, bare_first ? first : second);
        first = bare_first ? directBare() : directDriver();
        second = bare_first ? directDriver() : directBare();
        addRound(inside, bare_first ? second : first, bare_first ? first : second);
    }
    // Objects of the worker thread go in that thread, before it ends.
    QMetaObject::invokeMethod(&anchor, [&] {
        queued.reset();
        queued_echo.reset();
        anchor.moveToThread(QCoreApplication::instance()->thread());
    }, Qt::BlockingQueuedConnection);
    worker.quit();
    // A QThread must not be destroyed while it still runs, so the function waits for the event
    // loop to finish.
    worker.wait();
    return seriesFigures(QStringLiteral("queued"), QStringLiteral("queued to a worker thread"), across)
           + seriesFigures(QStringLiteral("direct"), QStringLiteral("one thread, direct"), inside);
}
