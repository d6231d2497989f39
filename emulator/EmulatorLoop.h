#ifndef EMULATOR_EMULATORLOOP_H
#define EMULATOR_EMULATORLOOP_H

#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class FrameTrace;
class LinkConnection;
class PlcEngine;
class TcpListener;

// Serves every link from one thread: waits for input, for a writable
// socket, for the next scheduled reply byte or for a stop signal.
class EmulatorLoop
{
public:
    EmulatorLoop(PlcEngine &engine, FrameTrace &trace, qint64 character_ns);
    ~EmulatorLoop();
    EmulatorLoop(const EmulatorLoop &) = delete;
    EmulatorLoop &operator=(const EmulatorLoop &) = delete;

    // Routes SIGINT and SIGTERM to the loop (and ignores SIGPIPE).
    static bool installSignalHandlers(QString *error);

    // Clients of the listener each get their own connection, paced like the line.
    void listen(TcpListener *listener);
    // The one serial line; the loop owns fd from now on.
    void addSerialLine(int fd, qint64 character_ns);

    // Serves until SIGINT or SIGTERM (returns true) or until the serial line
    // fails (returns false with error set).
    bool run(QString *error);

private:
    void acceptClients();
    qint64 nextDue() const;

    PlcEngine &engine_;
    FrameTrace &trace_;
    qint64 character_ns_;
    TcpListener *listener_ = nullptr;
    std::vector<std::unique_ptr<LinkConnection>> links_;
    int next_client_ = 1;
};

#endif // EMULATOR_EMULATORLOOP_H
