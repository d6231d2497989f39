// vigorvh-bench: how close the driver comes to the line's physical limit,
// and what it costs. Without --section it runs every section in a child
// process and prints the table; with --section it measures one part and
// writes its figures as JSON lines ("FIGURE {...}") on standard output.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cstdio>

#include "DriverPlugin.h"
#include "GatewaySection.h"
#include "LineSections.h"
#include "LinksSection.h"
#include "Runner.h"
#include "ScaleSection.h"
#include "SimulationSection.h"
#include "WaitingSection.h"

namespace {
// The driver's timing lines and failure notes are not the bench's output.
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Only debug messages are dropped. The rest go to standard error, which keeps standard output
    // for the FIGURE lines.
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Picks the measurement by its exact section name and hands over the options that section uses.
// Numbers are converted with toInt, which yields 0 for text that is not a number. An unknown name
// sets the error and gives an empty list, which runSection turns into exit code 1.
QList<Figure> measure(const QString &section, const QCommandLineParser &parser, const SectionContext &context,
                      QString *error)
{
    if (section == QLatin1String("serial"))
        return serialFigures(context, parser.value(QStringLiteral("baud")).toInt(), error);
    if (section == QLatin1String("tcp"))
        return tcpFigures(context, error);
    if (section == QLatin1String("links"))
        return linksFigures(context, parser.value(QStringLiteral("links")).toInt(), error);
    if (section == QLatin1String("sim"))
        return simulationFigures(context, error);
    // This section shares the links option with the links section: here it is the number of links,
    // there the number of driver objects.
    if (section == QLatin1String("gateway-scale"))
        return scaleFigures(context, parser.value(QStringLiteral("load")), parser.value(QStringLiteral("links")).toInt(),
                            parser.value(QStringLiteral("contestant")), error);
    if (section == QLatin1String("gateway"))
        return gatewayFigures(context, parser.value(QStringLiteral("reply-wait")), error);
    if (section == QLatin1String("waiting"))
        return waitingFigures(context, parser.value(QStringLiteral("reply-wait")), error);
    *error = QStringLiteral("no section %1").arg(section);
    return {};
}

// Runs one section in this process and reports through its exit code: 0 when no error text was
// set, 1 when the plug-in did not load or the section reported an error.
int runSection(const QCommandLineParser &parser)
{
    // Installed before the plug-in is loaded, so that debug messages issued during loading are
    // dropped as well.
    qInstallMessageHandler(quietDebug);
    DriverPlugin plugin;
    if (!plugin.load(parser.value(QStringLiteral("plugin")))) {
        std::fprintf(stderr, "vigorvh-bench: %s\n", qPrintable(plugin.errorString()));
        return 1;
    }
    // The context holds a plain pointer to the plug-in, which therefore has to stay alive until
    // measure has returned. The values are filled in by position, so their order must follow the
    // members of SectionContext.
    SectionContext context{&plugin, parser.value(QStringLiteral("emulator")), parser.value(QStringLiteral("modbus-server")),
                           parser.isSet(QStringLiteral("quick")), parser.value(QStringLiteral("nodered"))};
    QString error;
    const QList<Figure> figures = measure(parser.value(QStringLiteral("section")), parser, context, &error);
    // Figures are printed even when an error was set, so whatever a section returned is still
    // passed on. The compact form puts each figure on a line of its own, as the line-based output
    // requires.
    for (const Figure &figure : figures)
        std::printf("FIGURE %s\n", QJsonDocument(figure.toJson()).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    if (!error.isEmpty())
        std::fprintf(stderr, "vigorvh-bench: %s\n", qPrintable(error));
    return error.isEmpty() ? 0 : 1;
}
} // namespace

int main(int argc, char *argv[])
{
    // The application object has to exist before the parser processes its arguments, and the
    // simulation section later asks it for the main thread.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Benchmarks of the VigorVH driver plug-in against the emulator."));
    parser.addHelpOption();
    // The paths of the plug-in, the emulator, the CPU program and the libmodbus server default to
    // macros set at build time, so those four options are needed only to measure other binaries.
    // The Node-RED directory has no default and stays empty unless given.
    parser.addOptions({
        {QStringLiteral("quick"), QStringLiteral("The reduced set (about a minute).")},
        {QStringLiteral("json"), QStringLiteral("Write the figures as JSON to <file>."), QStringLiteral("file")},
        {QStringLiteral("only"), QStringLiteral("Run only these sections (serial,tcp,links,sim,gateway,gateway-scale,waiting,cpu)."), QStringLiteral("list")},
        {QStringLiteral("plugin"), QStringLiteral("The driver plug-in."), QStringLiteral("path"), QStringLiteral(VIGORVH_BENCH_PLUGIN)},
        {QStringLiteral("emulator"), QStringLiteral("The emulator program."), QStringLiteral("path"), QStringLiteral(VIGORVH_BENCH_EMULATOR)},
        {QStringLiteral("cpu"), QStringLiteral("The CPU benchmark program."), QStringLiteral("path"), QStringLiteral(VIGORVH_BENCH_CPU)},
        {QStringLiteral("reply-wait"), QStringLiteral("Reply wait of the gateway and waiting sections."), QStringLiteral("prescribed|length"),
         QStringLiteral("prescribed")},
        {QStringLiteral("modbus-server"), QStringLiteral("The libmodbus server program."), QStringLiteral("path"),
         QStringLiteral(VIGORVH_BENCH_MODBUS_SERVER)},
        {QStringLiteral("section"), QStringLiteral("Measure one section and print its figures."), QStringLiteral("name")},
        {QStringLiteral("nodered"), QStringLiteral("Where Node-RED and node-red-contrib-modbus are installed."), QStringLiteral("dir")},
        {QStringLiteral("baud"), QStringLiteral("Line speed of the serial section."), QStringLiteral("bit/s"), QStringLiteral("9600")},
        {QStringLiteral("links"), QStringLiteral("Driver objects of the links section, links of gateway-scale."),
         QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("load"), QStringLiteral("Load of the gateway-scale section."), QStringLiteral("saturated|steady|changes|smoke"),
         QStringLiteral("saturated")},
        {QStringLiteral("contestant"), QStringLiteral("Program of the gateway-scale section."), QStringLiteral("gateway|nodered"),
         QStringLiteral("gateway")},
    });
    // For --help or an unknown option, process() prints its text and ends the program itself, so
    // the code below sees only arguments that could be parsed.
    parser.process(app);
    // This test separates a child from its parent: a process given --section measures and returns
    // here, and never reaches the Runner that starts children.
    if (parser.isSet(QStringLiteral("section")))
        return runSection(parser);

    Runner::Options options;
    options.quick = parser.isSet(QStringLiteral("quick"));
    options.json = parser.value(QStringLiteral("json"));
    // "serial,tcp" becomes a list of two names. Without the option the list keeps the default from
    // Runner::Options. Spaces after a comma are not trimmed and would become part of the name.
    if (parser.isSet(QStringLiteral("only")))
        options.only = parser.value(QStringLiteral("only")).split(QLatin1Char(','));
    // The paths are passed on as resolved here, defaults included, so that a child works with the
    // same plug-in and programs as its parent was told to use.
    options.child_arguments = QStringList{QStringLiteral("--plugin"), parser.value(QStringLiteral("plugin")),
                                          QStringLiteral("--emulator"), parser.value(QStringLiteral("emulator")),
                                          QStringLiteral("--modbus-server"), parser.value(QStringLiteral("modbus-server")),
                                          QStringLiteral("--nodered"), parser.value(QStringLiteral("nodered"))};
    // findExecutable searches PATH and returns an empty string when valgrind is not installed, so
    // this field can be empty.
    options.cpu = {parser.value(QStringLiteral("cpu")), QStandardPaths::findExecutable(QStringLiteral("valgrind")),
                   options.quick};
    // bench/run names itself; run directly, the program's own command line is recorded.
    options.command = qEnvironmentVariable("VIGORVH_BENCH_COMMAND", QCoreApplication::arguments().join(QLatin1Char(' ')));
    return Runner(options).run();
}
