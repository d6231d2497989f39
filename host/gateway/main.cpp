// vigorvh-gateway: PLC links published to an MQTT broker, writes taken back.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

#include "ConfigReader.h"
#include "DriverPlugin.h"
#include "Gateway.h"
#include "GatewayLog.h"
#include "PollPlan.h"
#include "ServiceNotifier.h"
#include "SignalWatcher.h"

namespace {
// Adds the newline before the conversion, so the whole line goes out as UTF-8 in one write.
void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // A stream to a pipe or a file is normally buffered in full; the flush makes the line leave at
    // once.
    std::fflush(stream);
}

// Hands back the exit code as well as printing, so that main can refuse with a single return
// statement.
int usageError(const QString &text)
{
    printLine(stderr, QStringLiteral("vigorvh-gateway: %1").arg(text));
    printLine(stderr, QStringLiteral("Try 'vigorvh-gateway --help'."));
    return ExitCode::Usage;
}

// Builds the poll plan of each link only to count its requests; no PLC is contacted. Two links
// with 3 and 5 tags whose plans hold 1 and 2 requests give "2 links, 8 tags read in 3 requests".
QString summary(const GatewayConfig &config)
{
    int tags = 0;
    int requests = 0;
    for (const LinkConfig &link : config.links) {
        tags += link.tags.size();
        requests += PollPlan::build(link.tags).size();
    }
    return QStringLiteral("%1: ok: %2 links, %3 tags read in %4 requests")
        .arg(config.file).arg(config.links.size()).arg(tags).arg(requests);
}

// The configuration read and checked again; with a mistake the running one
// stays, and each mistake is one line.
void reload(const QString &path, Gateway *gateway)
{
    // The file is read into a fresh configuration, so a refused one leaves the gateway's settings
    // untouched.
    ConfigReader reader(path);
    GatewayConfig next;
    const bool valid = reader.read(&next);
    // Warnings are logged before validity is looked at, so they appear for a refused file too.
    for (const QString &warning : reader.warnings())
        GatewayLog::warning(QStringLiteral("reload: %1").arg(warning));
    if (!valid) {
        for (const QString &error : reader.errors())
            GatewayLog::error(QStringLiteral("reload refused, the running configuration stays: %1").arg(error));
        return;
    }
    gateway->reload(next);
}

// Runs until the event loop ends and returns its exit code. The locals are destroyed in reverse
// order: the notifier and the gateway go before the plug-in and the watcher that they were
// connected to or built on. Keep the declarations in this order, since the gateway is constructed
// with the plug-in.
int run(const GatewayConfig &config, const QString &plugin_path, Gateway::Mode mode)
{
    // Checked apart from load so that the message can name the option and the variable that set
    // the path.
    if (!QFileInfo::exists(plugin_path)) {
        GatewayLog::error(QStringLiteral("driver plug-in %1 not found (give --plugin PATH or set VIGORVH_PLUGIN)").arg(plugin_path));
        return ExitCode::Unavailable;
    }
    DriverPlugin plugin;
    if (!plugin.load(plugin_path)) {
        GatewayLog::error(plugin.errorString());
        return ExitCode::Unavailable;
    }
    SignalWatcher watcher;
    Gateway gateway(config, plugin, mode);
    ServiceNotifier notifier(gateway.liveness(), [&gateway] { return gateway.summary(); });
    // The notifier is told before the gateway is asked to stop. The process does not exit here:
    // that waits for SigFinished, connected below.
    QObject::connect(&watcher, &SignalWatcher::SigStopRequested, &gateway, [&gateway, &notifier](int signal_number) {
        GatewayLog::info(QStringLiteral("stopping (signal %1)").arg(signal_number));
        notifier.stopping();
        gateway.stop();
    });
    // Covers a gateway that finishes without a stop signal; after a signal, stopping may be called
    // a second time.
    QObject::connect(&gateway, &Gateway::SigFinished, &notifier, &ServiceNotifier::stopping);
    // Reads the path from the configuration of the start, held by reference and owned by main for
    // the whole run. ready follows even a refused reload, because the gateway then goes on with
    // what it had.
    QObject::connect(&watcher, &SignalWatcher::SigReloadRequested, &gateway, [&gateway, &notifier, &config] {
        notifier.reloading();
        reload(config.file, &gateway);
        notifier.ready();
    });
    // The signal's argument becomes the exit code. QCoreApplication::exit does nothing while no
    // event loop runs, so a direct call would be lost if the gateway finished inside start; the
    // queued one is delivered once exec is running.
    QObject::connect(&gateway, &Gateway::SigFinished, QCoreApplication::instance(), &QCoreApplication::exit,
                     Qt::QueuedConnection);
    QString error;
    // On failure the function returns before ready is reported and before the event loop is
    // entered.
    if (!gateway.start(&error)) {
        GatewayLog::error(error);
        return ExitCode::Unavailable;
    }
    notifier.ready();
    return QCoreApplication::exec();
}
} // namespace

// Goes from the cheapest answer to the dearest: help and version, the checks of the arguments, the
// configuration, and only then the plug-in and the links.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vigorvh-gateway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VIGORVH_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Polls the tags of VigorVH PLC links and publishes them to an MQTT broker; carries\n"
        "set messages back to the PLCs. CONFIG is the YAML file (see the README, \"MQTT gateway\").\n"
        "Exit codes: 0 done, 1 --once could not read every tag, 2 bad usage or configuration,\n"
        "3 plug-in or broker unavailable."));
    // Also registers --help-all, which isSet(help) does not report; hence the second test by name
    // below.
    const QCommandLineOption help = parser.addHelpOption();
    // Declared by hand because addVersionOption would claim -v too, and here -v means verbose.
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the program's version."));
    const QCommandLineOption check(QStringLiteral("check"), QStringLiteral("Check the configuration and exit."));
    const QCommandLineOption once(QStringLiteral("once"), QStringLiteral("Poll every tag once, publish, exit."));
    const QCommandLineOption plugin(QStringLiteral("plugin"),
                                    QStringLiteral("The driver plug-in (default: beside the program, or VIGORVH_PLUGIN)."),
                                    QStringLiteral("path"));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                     QStringLiteral("The same as --log-level debug."));
    const QCommandLineOption log_level(QStringLiteral("log-level"),
                                       QStringLiteral("The least severe lines logged: error, warning, info (the default) or\n"
                                                      "debug (each poll and write, and the driver's own lines)."),
                                       QStringLiteral("level"));
    parser.addOptions({version, check, once, plugin, verbose, log_level});
    parser.addPositionalArgument(QStringLiteral("CONFIG"), QStringLiteral("The gateway's YAML configuration."));
    // parse only reports a mistake, where process would print it and end the program itself; so
    // the text and the exit code stay those of usageError.
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // Named as the user calls it, not by the path it was started from.
        QString text = parser.helpText();
        text.replace(QCoreApplication::arguments().first(), QStringLiteral("vigorvh-gateway"));
        printLine(stdout, text);
        return ExitCode::Ok;
    }
    if (parser.isSet(version)) {
        printLine(stdout, QStringLiteral("vigorvh-gateway %1").arg(QCoreApplication::applicationVersion()));
        return ExitCode::Ok;
    }
    // Comes after help and version, which therefore work without a CONFIG.
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("give exactly one CONFIG file"));
    if (parser.isSet(check) && parser.isSet(once))
        return usageError(QStringLiteral("--check and --once exclude each other"));

    GatewayLog::Level threshold = GatewayLog::Info;
    // parseLevel runs only when the option was given, so the default of Info holds otherwise.
    if (parser.isSet(log_level) && !GatewayLog::parseLevel(parser.value(log_level), &threshold))
        return usageError(QStringLiteral("--log-level takes error, warning, info or debug, not '%1'").arg(parser.value(log_level)));
    // Applied last, so --verbose wins: "--log-level error -v" logs at debug. A malformed level is
    // still refused above.
    if (parser.isSet(verbose))
        threshold = GatewayLog::Debug;
    // Installed before the configuration is read, so that the reader's warnings and errors below
    // are logged under the chosen threshold.
    GatewayLog::install(threshold);
    ConfigReader reader(parser.positionalArguments().first());
    GatewayConfig config;
    const bool valid = reader.read(&config);
    for (const QString &warning : reader.warnings())
        GatewayLog::warning(warning);
    if (!valid) {
        for (const QString &error : reader.errors())
            GatewayLog::error(error);
        return ExitCode::Usage;
    }
    // Ends before the plug-in path is worked out, so a configuration can be checked where no
    // plug-in is installed.
    if (parser.isSet(check)) {
        printLine(stdout, summary(config));
        return ExitCode::Ok;
    }
    const QString plugin_path = parser.isSet(plugin) ? parser.value(plugin) : DriverPlugin::defaultPath();
    return run(config, plugin_path, parser.isSet(once) ? Gateway::Once : Gateway::Run);
}
