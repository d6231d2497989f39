#ifndef EMULATEDLINK_H
#define EMULATEDLINK_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "EmulatorProcess.h"

class DriverPlugin;
class DrvEthernet;
class DrvInterface;
class DrvSerial;

// One request as a host sends it, and what came back.
struct HostRequest
{
    int direction = 0;   // 0 read, 1 write
    QString device;
    int address = 0;
    int count = 0;
    QByteArray values;   // for a write
    int station = 1;
};

struct HostResponse
{
    int responses = 0;
    QByteArray values;
    int status = -1;
    qint64 elapsed_ms = 0;   // from the request signal until the driver returned
};

// Emits the request signal on a driver that lives in the calling thread and
// collects the responses it caused; the driver's lines are kept out of the log.
HostResponse askDriver(DrvInterface *driver, const HostRequest &request);

// The emulator as the PLC at the far end of a real link (TCP on 127.0.0.1 or
// a pseudo-terminal), and a driver object of the plug-in on that link, known
// only as a DrvInterface. After finish() the emulator's memory dump and the
// request frames of its trace are at hand.
class EmulatedLink
{
public:
    // transport: "tcp", "pty", or "paced pty" (the emulator taking the line time of
    // 9600 bit/s 8N1); arguments go to the emulator as they are.
    EmulatedLink(const QString &transport, const QStringList &arguments);
    ~EmulatedLink();
    EmulatedLink(const EmulatedLink &) = delete;
    EmulatedLink &operator=(const EmulatedLink &) = delete;

    bool start(const DriverPlugin &plugin, int recv_timeout_ms, int retry_count = 0);
    // Emits the request signal on the driver and collects its responses.
    HostResponse request(const HostRequest &request);
    // A new TCP connection on the same link object, as a host makes after the PLC closed one.
    bool reconnect();
    // Deletes the driver, closes the link, stops the emulator and reads its files.
    bool finish();

    DrvInterface *driver() { return driver_.get(); }
    DrvEthernet *ethernet() { return ethernet_.get(); }
    DrvSerial *serial() { return serial_.get(); }
    EmulatorProcess &emulator() { return emulator_; }

    // After finish(): bytes of a station's memory, and the command of every request frame.
    QByteArray memory(int station, int address, int count) const;
    QList<int> stations() const { return memory_.keys(); }
    QByteArray commands() const;
    QList<QByteArray> requests() const { return requests_; }

private:
    bool openLink();

    QTemporaryDir dir_;
    bool tcp_;
    EmulatorProcess emulator_;
    std::unique_ptr<DrvSerial> serial_;
    std::unique_ptr<DrvEthernet> ethernet_;
    std::unique_ptr<DrvInterface> driver_;   // deleted before its link
    QMap<int, QByteArray> memory_;
    QList<QByteArray> requests_;
};

#endif // EMULATEDLINK_H
