/*
 * Carries out a benchmark run from the plan to the exit code. Each wanted section runs in a child
 * process of the same executable, which hands its figures back as marked JSON lines on standard
 * output. Once all sections are done, the scaling and comparison figures are derived from the
 * collected table, and the CPU figures are added last. The run is then described, printed and, if
 * a path was given, written as JSON. A section that breaks down becomes a figure of its own, so
 * the remaining sections still run.
 */
#include "Runner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QThread>

#include <cstdio>

#if defined(__linux__)
#include <sched.h>
#endif

#include "LinksSection.h"
#include "ResultTable.h"
#include "ScaleSection.h"

namespace {
const char kFigurePrefix[] = "FIGURE ";

// Goes to stderr, flushed at once, so standard output holds only the results.
void progress(const QString &text)
{
    std::fprintf(stderr, "[bench] %s\n", qPrintable(text));
    std::fflush(stderr);
}

// The cores this run may use (fewer than the machine's under taskset).
int usableCores()
{
#if defined(__linux__)
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
#endif
    // Used where the affinity mask is not available or cannot be read.
    return QThread::idealThreadCount();
}

// The id of a Node-RED section starts with gateway-scale.nodered., the prefix that run() leaves
// out when it counts unmeasured figures.
Figure sectionFailure(const Section &section, const QString &error)
{
    Figure figure;
    figure.id = section.nodeRed() ? QStringLiteral("gateway-scale.nodered.%1.%2.failed").arg(section.load.mid(8)).arg(section.parameter)
                                  : QStringLiteral("%1.%2.failed").arg(section.name).arg(section.parameter);
    figure.title = section.label() + QStringLiteral(": section failed");
    figure.details = {{QStringLiteral("error"), error}};
    return figure;
}

// Figures a section wrote on its standard output, one per line.
QList<Figure> parseFigures(const QByteArray &output)
{
    QList<Figure> figures;
    for (const QByteArray &line : output.split('\n')) {
        // sizeof counts the terminating zero too, so 1 is taken off to skip just the 7 characters
        // of the prefix. Other lines are ignored.
        if (line.startsWith(kFigurePrefix))
            figures.append(Figure::fromJson(QJsonDocument::fromJson(line.mid(int(sizeof kFigurePrefix) - 1)).object()));
    }
    return figures;
}
} // namespace

bool Runner::wanted(const QString &name) const
{
    return options_.only.isEmpty() || options_.only.contains(name);
}

QList<Figure> Runner::runSection(const Section &section)
{
    QProcess child;
    // Only standard error is passed through; standard output must stay captured, as the figures
    // are read from it.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments = section.arguments() + options_.child_arguments;
    if (options_.quick)
        arguments << QStringLiteral("--quick");
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(section.timeout_ms)) {
        child.kill();
        // Waits for the killed child to be gone before the next section starts, so the two do not
        // share the machine.
        child.waitForFinished();
        return {sectionFailure(section, QStringLiteral("did not finish within %1 s").arg(section.timeout_ms / 1000))};
    }
    QList<Figure> figures = parseFigures(child.readAllStandardOutput());
    // Figures that arrived before a crash or an error exit are kept, with the failure added behind
    // them. A clean exit without a single figure counts as a failure too.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || figures.isEmpty())
        figures.append(sectionFailure(section, QStringLiteral("exit code %1").arg(child.exitCode())));
    return figures;
}

int Runner::run()
{
    QElapsedTimer timer;
    timer.start();
    ResultTable table;
    for (const Section &section : Section::plan(options_.quick)) {
        if (!wanted(section.name))
            continue;
        progress(QStringLiteral("%1 ... (%2 s so far)").arg(section.label()).arg(timer.elapsed() / 1000));
        table.add(runSection(section));
    }
    // Needs the complete table, since the ratios compare figures from different sections. The
    // prefix places them right behind the figures they come from.
    table.addAfter(QStringLiteral("links."), linksScalingFigures(table.figures()));
    table.addAfter(QStringLiteral("gateway-scale."), scaleComparisonFigures(table.figures()));
    if (wanted(QStringLiteral("cpu"))) {
        progress(QStringLiteral("CPU per frame ... (%1 s so far)").arg(timer.elapsed() / 1000));
        table.add(cpuFigures(options_.cpu));
    }

    const QString date = QDateTime::currentDateTime().toString(Qt::ISODate);
    table.setRun({{QStringLiteral("date"), date},
                  {QStringLiteral("cores"), usableCores()},
                  {QStringLiteral("machine_cores"), QThread::idealThreadCount()},
                  {QStringLiteral("machine"), QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::currentCpuArchitecture()},
                  {QStringLiteral("qt"), QString::fromLatin1(qVersion())},
                  {QStringLiteral("quick"), options_.quick},
                  {QStringLiteral("command"), options_.command},
                  {QStringLiteral("seconds"), double(timer.elapsed()) / 1000.0}});
    std::printf("VigorVH driver benchmarks, %s, %d of %d cores, Qt %s%s, %.0f s\n%s\n\n", qPrintable(date),
                usableCores(), QThread::idealThreadCount(), qVersion(), options_.quick ? ", quick set" : "",
                double(timer.elapsed()) / 1000.0, qPrintable(options_.command));
    std::printf("%s\n%s\n", qPrintable(table.text()), qPrintable(table.targetSummary()));
    QString error;
    // An empty path skips the writing and leaves error empty, so it does not affect the exit code.
    if (options_.json.isEmpty() || table.writeJson(options_.json, &error))
        std::printf("JSON: %s\n", qPrintable(options_.json.isEmpty() ? QStringLiteral("(not written)") : options_.json));
    else
        std::fprintf(stderr, "vigorvh-bench: %s\n", qPrintable(error));
    std::fflush(stdout);
    int unmeasured = 0;
    // What Node-RED could not do (a result it never sent) is its row's news, not a failure of the run.
    for (const Figure &figure : table.figures())
        unmeasured += figure.measured || figure.id.startsWith(QLatin1String("gateway-scale.nodered.")) ? 0 : 1;
    // A JSON file that could not be written also makes the run return 1, even with every figure
    // measured.
    return unmeasured == 0 && error.isEmpty() ? 0 : 1;
}
