/*
 * Puts load on one emulator through several driver objects at once and turns the outcome into
 * figures for rate, memory and scaling. linksFigures starts the emulator, opens the links and
 * attaches the drivers, taking the resident size between these steps, so their order decides what
 * each memory figure covers. The links then poll over one common time window until a shared atomic
 * flag stops them, and their rates are summed. linksScalingFigures measures nothing: it works from
 * the ids and values of finished rate figures, so it needs the results for one link and for many
 * in the same list.
 */
#include "LinksSection.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

#include "BenchEmulator.h"
#include "BenchLink.h"
#include "BenchClock.h"
#include "ResidentSize.h"

namespace {
constexpr double kScalingTarget = 0.9;
constexpr int kTargetLinks = 64;
constexpr int kPollingEndMs = 10000;
constexpr double kBytesPerKiB = 1024.0;
constexpr qint64 kNsPerMsInt = 1000000;

struct Window
{
    int warmup_ms;
    int measure_ms;
};

// Spreads the growth evenly over the links: 6553600 bytes for 64 links become 102400 bytes each,
// shown as 100 KiB. The undivided growth stays in the details.
Figure memoryFigure(int links, const QString &what, const QString &title, qint64 grown)
{
    Figure figure;
    figure.id = QStringLiteral("links.%1.%2").arg(links).arg(what);
    figure.title = QStringLiteral("%1 links: %2").arg(links).arg(title);
    figure.unit = QStringLiteral("KiB");
    figure.measured = true;
    figure.value = double(grown) / links / kBytesPerKiB;
    figure.details = {{QStringLiteral("resident_growth_bytes"), double(grown)}};
    return figure;
}
} // namespace

QList<Figure> linksFigures(const SectionContext &context, int count, QString *error)
{
    const Window window = context.quick ? Window{500, 1500} : Window{1000, 4000};
    BenchEmulator emulator(context.emulator, {QStringLiteral("--tcp"), QStringLiteral("0")});
    if (!emulator.start(error))
        return {};

    const qint64 before_links = residentBytes();
    std::vector<std::unique_ptr<BenchLink>> links;
    for (int i = 0; i < count; ++i) {
        links.push_back(BenchLink::tcp(emulator.port(), error));
        if (!links.back())
            return {};
    }
    const qint64 before_drivers = residentBytes();
    for (const auto &link : links) {
        if (!link->attachDriver(*context.plugin, error))
            return {};
    }

    std::atomic<bool> stop{false};
    // One window serves all links and is fixed before polling begins, so their rates cover the
    // same time and can be added. In a quick run it opens 500 ms from now and closes 1500 ms
    // later.
    const qint64 window_start = nowNs() + qint64(window.warmup_ms) * kNsPerMsInt;
    const qint64 window_end = window_start + qint64(window.measure_ms) * kNsPerMsInt;
    const BenchRequest request = BenchRequest::readWords(1);
    for (const auto &link : links)
        link->startPolling(request, &stop, window_start, window_end, window_end + kPollingEndMs * kNsPerMsInt);
    QThread::msleep(ulong(window.warmup_ms + window.measure_ms));
    // Every link stays busy to the end of the window, then all stop.
    while (nowNs() < window_end)
        QThread::msleep(1);
    stop = true;
    double aggregate = 0.0;
    qint64 answers = 0;
    qint64 failures = 0;
    // A link that does not end in time counts as one failure and adds neither rate nor answers.
    for (const auto &link : links) {
        if (!link->waitPollingEnd(kPollingEndMs)) {
            ++failures;
            continue;
        }
        aggregate += link->polled().rate();
        answers += link->polled().in_window;
        failures += link->polled().failures;
    }
    // Taken while links and drivers still exist, since their memory is what the two differences
    // below measure.
    const qint64 after = residentBytes();

    Figure rate;
    rate.id = QStringLiteral("links.%1.rate").arg(count);
    rate.title = QStringLiteral("%1 links: aggregate rate").arg(count);
    rate.unit = QStringLiteral("req/s");
    rate.measured = aggregate > 0.0;
    rate.value = aggregate;
    rate.errors = int(failures);
    rate.details = {{QStringLiteral("answers_in_window"), double(answers)},
                    {QStringLiteral("window_ms"), window.measure_ms},
                    {QStringLiteral("statistic"), QStringLiteral("sum over the links of (answers - 1) / (last - first answer)")}};
    QList<Figure> figures{rate};
    figures.append(memoryFigure(count, QStringLiteral("memory"),
                                QStringLiteral("memory per driver object, with its link and thread"),
                                after - before_links));
    figures.append(memoryFigure(count, QStringLiteral("memory_driver"),
                                QStringLiteral("memory per driver object alone"), after - before_drivers));
    links.clear();
    return figures;
}

QList<Figure> linksScalingFigures(const QList<Figure> &figures)
{
    // Stays null if the one-link rate is absent or unmeasured; the ratios are then still listed,
    // but as unmeasured with value 0.
    const Figure *single = nullptr;
    for (const Figure &figure : figures) {
        if (figure.id == QLatin1String("links.1.rate") && figure.measured)
            single = &figure;
    }
    QList<Figure> scaling;
    for (const Figure &figure : figures) {
        const QStringList parts = figure.id.split(QLatin1Char('.'));
        // Lets through ids such as links.64.rate; links.64.memory drops out here.
        if (parts.size() != 3 || parts.at(0) != QLatin1String("links") || parts.at(2) != QLatin1String("rate"))
            continue;
        // toInt gives 0 for text that is not a number, so such ids are skipped together with the
        // single link.
        const int links = parts.at(1).toInt();
        if (links <= 1)
            continue;
        Figure ratio;
        ratio.id = QStringLiteral("links.%1.scaling").arg(links);
        ratio.title = QStringLiteral("%1 links: aggregate rate / (N x single-link rate)").arg(links);
        ratio.unit = QStringLiteral("ratio");
        ratio.measured = single && figure.measured && single->value > 0;
        // With 500 req/s for one link and 28800 for 64, this is 28800 / (64 x 500) = 0.9, just on
        // the target.
        ratio.value = ratio.measured ? figure.value / (links * single->value) : 0.0;
        ratio.errors = figure.errors + (single ? single->errors : 0);
        if (links == kTargetLinks)
            ratio.target = Target::atLeast(kScalingTarget);
        ratio.details = {{QStringLiteral("single_link_rate"), single ? single->value : 0.0},
                         {QStringLiteral("aggregate_rate"), figure.value}};
        scaling.append(ratio);
    }
    return scaling;
}
