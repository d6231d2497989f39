#ifndef FAREND_H
#define FAREND_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class EmulatorProcess;

// The emulator as the PLC at the far end of vhctl's link, over TCP or a
// pseudo-terminal, with its trace in a file. vhctl reaches a pseudo-terminal
// through a symbolic link, so that a restarted emulator (whose terminal has
// another name) is found on the same path, as a device behind a stable name
// is; a restarted TCP emulator takes the same port.
class FarEnd
{
public:
    static constexpr int kBaud = 38400;

    FarEnd(bool pty, const QStringList &extra);
    ~FarEnd();

    bool start();
    // Ends the emulator (SIGKILL, as a crash or a power cut would).
    bool kill();
    // A new emulator on the same port or path, with other options.
    bool restart(const QStringList &extra);

    // vhctl's link options.
    QStringList link() const;
    QString path(const QString &name) const { return dir_.filePath(name); }

    // The payloads of the traced events of one kind ("req", "rep", "open", ...), of every run.
    QStringList events(const char *kind) const;
    QList<QByteArray> requests() const;
    // Frames in order as vhctl sends and takes them: "TX" for each request, "RX"
    // for each reply (its pieces joined).
    QList<QPair<QString, QByteArray>> frames() const;

private:
    QStringList traceLines() const;
    bool launch(const QStringList &extra);

    bool pty_;
    QStringList extra_;
    QTemporaryDir dir_;
    std::unique_ptr<EmulatorProcess> emulator_;
    int runs_ = 0;
    quint16 port_ = 0;
};

#endif // FAREND_H
