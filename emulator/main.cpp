// vigorvh-emulator: a VigorVH PLC on a TCP port or a serial line, the far end
// of the link for tests, benchmarks and demos. See --help and README.md.
#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include "EmulatorLoop.h"
#include "EmulatorOptions.h"
#include "FrameTrace.h"
#include "MemoryImage.h"
#include "PlcEngine.h"
#include "SerialLine.h"
#include "TcpListener.h"

namespace {
constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int fail(int code, const QString &message)
{
    std::fprintf(stderr, "vigorvh-emulator: %s\n", message.toLocal8Bit().constData());
    if (code == kExitUsage)
        std::fprintf(stderr, "Try 'vigorvh-emulator --help'.\n");
    return code;
}

// Files first, then --set; 0, or the exit code for what failed (a file it
// cannot use, or a bad --set value).
int preload(const EmulatorSettings &settings, MemoryImage &memory, QString *error)
{
    for (const QString &file : settings.loads)
        if (!memory.load(file, error))
            return kExitFailed;
    for (const QString &assignment : settings.sets)
        if (!memory.assign(assignment, error))
            return kExitUsage;
    return 0;
}

// The first line of standard output: where a driver connects.
void announce(const QString &where)
{
    std::fprintf(stdout, "%s\n", where.toLocal8Bit().constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vigorvh-emulator"));

    EmulatorOptions options;
    switch (options.parse(QCoreApplication::arguments())) {
    case EmulatorOptions::Invalid:
        return fail(kExitUsage, options.errorText());
    case EmulatorOptions::ShowHelp:
        std::fputs(options.helpText().toLocal8Bit().constData(), stdout);
        return kExitStopped;
    case EmulatorOptions::ShowVersion:
        std::fputs(EmulatorOptions::versionText().toLocal8Bit().constData(), stdout);
        return kExitStopped;
    case EmulatorOptions::Run:
        break;
    }
    const EmulatorSettings &settings = options.settings();

    QString error;
    MemoryImage memory;
    if (const int code = preload(settings, memory, &error))
        return fail(code, error);
    // The memory would be lost at exit: find out now that the dump cannot be written.
    if (!settings.dump.isEmpty() && !MemoryImage::checkWritable(settings.dump, &error))
        return fail(kExitFailed, error);
    FrameTrace trace;
    if (!settings.trace.isEmpty() && !trace.open(settings.trace, &error))
        return fail(kExitFailed, error);
    if (!EmulatorLoop::installSignalHandlers(&error))
        return fail(kExitFailed, error);

    PlcEngine engine(memory, settings.faults);
    const qint64 character_ns = settings.line.characterNs();
    EmulatorLoop loop(engine, trace, character_ns);
    TcpListener listener;
    SerialLine line;
    if (settings.transport == EmulatorSettings::Tcp) {
        if (!listener.listen(settings.port, &error))
            return fail(kExitFailed, error);
        loop.listen(&listener);
        announce(QString::number(listener.port()));
    } else {
        const bool pty = settings.transport == EmulatorSettings::Pty;
        if (!(pty ? line.createPty(settings.line, &error) : line.openDevice(settings.device, settings.line, &error)))
            return fail(kExitFailed, error);
        // A real device is paced by its own hardware.
        loop.addSerialLine(line.takeFd(), pty ? character_ns : 0);
        announce(line.path());
    }

    const bool stopped = loop.run(&error);
    if (!stopped)
        fail(kExitFailed, error);
    QString dump_error;
    if (!settings.dump.isEmpty() && !memory.dump(settings.dump, &dump_error))
        return fail(kExitFailed, dump_error);
    return stopped ? kExitStopped : kExitFailed;
}
