/*
 * Assembles a test's surroundings and reads back what happened in them. Emulators come first,
 * because writeConfig() puts their ports into the text that startGateway() then runs on. Each
 * emulator has an index, shared by emulators_, ports_ and the names of its trace and dump files in
 * dir_. The trace readers parse those files anew on each call, and the probe watches the broker's
 * side.
 */
#include "GatewayRig.h"

#include <QFile>
#include <QJsonObject>

#include <csignal>

#include "EmulatorFiles.h"

bool GatewayRig::startBroker(const MosquittoBroker::Settings &settings)
{
    return broker_.start(broker_.port(), settings);
}

bool GatewayRig::startEmulator(const QStringList &arguments)
{
    // The slot and port 0 are placeholders that restartEmulator() fills in. They remain after a
    // failed start, so the index stays taken.
    emulators_.push_back(nullptr);
    ports_.push_back(0);
    return restartEmulator(int(emulators_.size()) - 1, arguments);
}

bool GatewayRig::restartEmulator(int index, const QStringList &arguments)
{
    const QString name = QStringLiteral("emulator%1").arg(index);
    QStringList all{QStringLiteral("--tcp"), QString::number(ports_.at(size_t(index))), QStringLiteral("--trace"),
                    dir_.filePath(name + QStringLiteral(".trace")), QStringLiteral("--dump"),
                    dir_.filePath(name + QStringLiteral(".dump"))};
    auto &slot = emulators_.at(size_t(index));
    // Must come before the new process is made: both use the same port and the same trace and dump
    // files.
    slot.reset();   // the one before, if any, ends here
    slot = std::make_unique<EmulatorProcess>(all + arguments);
    if (!slot->start())
        return false;
    // Kept for the next restart, so that a configuration already written still points at this
    // emulator.
    ports_.at(size_t(index)) = slot->port();
    return true;
}

// Empty when the emulator does not stop properly or its dump cannot be read. The result is shorter
// than count when the range runs past the end of the memory image.
QByteArray GatewayRig::stopEmulatorAndRead(int index, int station, int address, int count)
{
    if (!emulator(index).stop(SIGTERM))
        return QByteArray();
    QMap<int, QByteArray> memory;
    if (!EmulatorFiles::readDump(dir_.filePath(QStringLiteral("emulator%1.dump").arg(index)), memory))
        return QByteArray();
    // A station missing from the dump reads as all zeros.
    const QByteArray image = memory.value(station, QByteArray(EmulatorFiles::kMemoryBytes, '\0'));
    return image.mid(address, count);
}

QString GatewayRig::tracePath(int index) const
{
    return dir_.filePath(QStringLiteral("emulator%1.trace").arg(index));
}

QStringList GatewayRig::traceEvents(int index) const
{
    QStringList events;
    QFile trace(tracePath(index));
    if (!trace.open(QIODevice::ReadOnly))
        return events;
    // SECONDS LINK EVENT PAYLOAD
    while (!trace.atEnd()) {
        // simplified() reduces runs of blanks to one, so the split yields no empty fields: "0.512
        // 1 req 0530" gives "req" at index 2. Lines with fewer than three fields are skipped.
        const QList<QByteArray> fields = trace.readLine().simplified().split(' ');
        if (fields.size() >= 3)
            events << QString::fromLatin1(fields.at(2));
    }
    return events;
}

// Matches the event's whole name: a line "1.250 0 open" adds 1.25 for "open" and nothing for "op".
// An unreadable trace gives an empty list, just like one without the event.
QList<double> GatewayRig::traceTimes(int index, const QString &event) const
{
    QList<double> times;
    QFile trace(tracePath(index));
    if (!trace.open(QIODevice::ReadOnly))
        return times;
    while (!trace.atEnd()) {
        const QList<QByteArray> fields = trace.readLine().simplified().split(' ');
        if (fields.size() >= 3 && fields.at(2) == event.toLatin1())
            times << fields.at(0).toDouble();
    }
    return times;
}

// Keeps the order of the trace. A command longer than two characters matches no frame.
QList<QByteArray> GatewayRig::requests(int index, const QByteArray &command) const
{
    QList<QByteArray> all;
    QList<QByteArray> matching;
    EmulatorFiles::readTraceRequests(tracePath(index), all);
    for (const QByteArray &frame : all) {
        // STX, two station characters, two command characters.
        if (frame.mid(3, 2) == command)
            matching << frame;
    }
    return matching;
}

QString GatewayRig::brokerBlock() const
{
    // Ends with a line break, so that a body can follow directly as the next top-level keys.
    return QStringLiteral("broker: {host: 127.0.0.1, port: %1, client_id: test-gateway}\n").arg(broker_.port());
}

// Needs two emulators started before writeConfig(), or "{port1}" stays in the text as it is.
QString GatewayRig::twoLinks()
{
    return QStringLiteral(
    "topic_prefix: plant\n"
    "links:\n"
    "  - name: line1\n"
    "    tcp: 127.0.0.1:{port0}\n"
    "    tags:\n"
    "      - {name: a, device: D, number: 100}\n"
    "      - {name: b, device: D, number: 101}\n"
    "      - {name: run, device: M, number: 8, writable: true}\n"
    "  - name: line2\n"
    "    tcp: 127.0.0.1:{port1}\n"
    "    connect_timeout_ms: 2000\n"
    "    tags:\n"
    "      - {name: c, device: D, number: 100}\n");
}

QString GatewayRig::oneLink()
{
    return QStringLiteral(
    "topic_prefix: plant\n"
    "links:\n"
    "  - name: line1\n"
    "    tcp: 127.0.0.1:{port0}\n"
    "    timeout_ms: 200\n"
    "    tags:\n"
    "      - {name: a, device: D, number: 100, poll_ms: 100}\n");
}

QString GatewayRig::writeConfig(const QString &body, const QString &name)
{
    QString text = brokerBlock() + body;
    // The closing brace keeps "{port1}" from matching inside "{port10}".
    for (size_t i = 0; i < ports_.size(); ++i)
        text.replace(QStringLiteral("{port%1}").arg(i), QString::number(ports_[i]));
    return GatewayProcess::writeConfig(dir_, name, text);
}

bool GatewayRig::startGateway(const QString &config, const QStringList &arguments,
                              const QProcessEnvironment &environment, GatewayProcess::ErrorStream stream)
{
    // The new process is started before the assignment destroys the previous one, so call
    // stopGateway() first where the two must not overlap. The configuration's path goes last,
    // after the options.
    gateway_ = std::make_unique<GatewayProcess>(arguments + QStringList{config}, environment, stream);
    return gateway_->started();
}

int GatewayRig::stopGateway()
{
    if (!gateway_)
        return 0;
    int exit_code = 0;
    if (gateway_->isRunning()) {
        gateway_->signal(SIGTERM);
        // finish() kills a gateway that ignores SIGTERM for kWaitMs, and the exit code is then -1.
        exit_code = gateway_->finish(kWaitMs).exit_code;
    }
    const bool warned = gateway_->standardError().contains(": Qt: ");
    if (warned || exit_code != 0)
        qWarning("the gateway's standard error:\n%s", gateway_->standardError().constData());
    // A Qt warning outranks the exit code, and -2 keeps it apart from the -1 of finish(). The
    // gateway object stays, so its log can still be read afterwards.
    return warned ? -2 : exit_code;
}

bool GatewayRig::connectProbe(const QString &filter)
{
    return probe_.connect(broker_.port(), filter);
}

bool GatewayRig::waitForJson(const QString &topic, const QString &key, const QJsonValue &value,
                             MqttProbe::Message *found, int from)
{
    return probe_.waitFor([&](const MqttProbe::Message &message) {
        // QJsonValue compares type as well as value: the number 1 equals neither "1" nor true.
        return message.topic == topic && message.json().value(key) == value;
    }, found, kWaitMs, from);
}
