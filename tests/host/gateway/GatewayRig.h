#ifndef GATEWAYRIG_H
#define GATEWAYRIG_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "EmulatorProcess.h"
#include "GatewayProcess.h"
#include "MosquittoBroker.h"
#include "MqttProbe.h"

// What a gateway test runs against: a real broker, emulated PLCs on TCP
// (each with a trace of every frame and a dump of its memory at its end),
// the gateway as a process and a probe subscribed to everything.
class GatewayRig
{
public:
    // Budgets for waiting: generous, since CI machines are loaded and the
    // suite also runs under the sanitizers.
    static constexpr int kWaitMs = 30000;

    GatewayRig() = default;
    GatewayRig(const GatewayRig &) = delete;
    GatewayRig &operator=(const GatewayRig &) = delete;

    bool startBroker(const MosquittoBroker::Settings &settings = MosquittoBroker::Settings());
    // One more emulator, on a free port.
    bool startEmulator(const QStringList &arguments = {});
    // The emulator index again, on the port it had (killed first if still running).
    bool restartEmulator(int index, const QStringList &arguments = {});
    EmulatorProcess &emulator(int index) { return *emulators_.at(size_t(index)); }
    quint16 emulatorPort(int index) const { return ports_.at(size_t(index)); }
    // Stops the emulator (its dump is written) and reads back the bytes at address.
    QByteArray stopEmulatorAndRead(int index, int station, int address, int count);
    QString tracePath(int index) const;
    // The events of the emulator's trace in order: "req", "rep", "open", ...
    QStringList traceEvents(int index) const;
    // The times (seconds since the emulator started) of its trace's events named event.
    QList<double> traceTimes(int index, const QString &event) const;
    // Request frames of the emulator's trace whose command is command ("51", "61", "70", "71").
    QList<QByteArray> requests(int index, const QByteArray &command) const;

    // A configuration: the broker block, then body; "{port0}", "{port1}" ...
    // stand for the emulators' ports.
    QString writeConfig(const QString &body, const QString &name = QStringLiteral("gateway.yaml"));
    QString brokerBlock() const;
    // Two links on emulators 0 and 1 under "plant": line1 with D100 (a),
    // D101 (b) and M8 (run, writable), line2 with D100 (c).
    static QString twoLinks();
    // One link on emulator 0 under "plant": line1 with D100 (a), polled
    // every 100 ms, replies awaited 200 ms.
    static QString oneLink();
    bool startGateway(const QString &config, const QStringList &arguments = {},
                      const QProcessEnvironment &environment = QProcessEnvironment(),
                      GatewayProcess::ErrorStream stream = GatewayProcess::Plain);
    GatewayProcess &gateway() { return *gateway_; }
    // SIGTERM to a gateway still running; its exit code (0 when it ended
    // cleanly, sanitizers content), or 0 when it had already ended; -2 when
    // Qt warned of something on the way (a signal it could not queue, say).
    int stopGateway();
    bool connectProbe(const QString &filter = QStringLiteral("#"));
    MqttProbe &probe() { return probe_; }
    MosquittoBroker &broker() { return broker_; }
    QString path(const QString &name) const { return dir_.filePath(name); }

    // The latest message on topic whose JSON payload holds key with value,
    // from index from on.
    bool waitForJson(const QString &topic, const QString &key, const QJsonValue &value,
                     MqttProbe::Message *found = nullptr, int from = 0);

private:
    QTemporaryDir dir_;
    MosquittoBroker broker_;
    std::vector<std::unique_ptr<EmulatorProcess>> emulators_;
    std::vector<quint16> ports_;
    std::unique_ptr<GatewayProcess> gateway_;
    MqttProbe probe_;
};

#endif // GATEWAYRIG_H
