/*
 * Puts a driver object on a real TCP or serial link to an emulator and records what passes between
 * them. start() runs the emulator, opens the link and creates the driver, in that order, since
 * each step needs the one before. Requests then go out as signals, and a spy picks up the
 * responses. finish() takes everything down in reverse and only then reads the dump and trace
 * files, so memory() and commands() have content only after it.
 */
#include "EmulatedLink.h"

#include "EmulatorFiles.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <csignal>

#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "MessageLog.h"
#include "ReplyWaitChoice.h"

namespace {

// Any transport other than "tcp" gets a pseudo-terminal. The caller's arguments come last, after
// the file options that finish() depends on.
QStringList withFiles(const QString &transport, const QTemporaryDir &dir, const QStringList &arguments)
{
    QStringList all{transport == QLatin1String("tcp") ? QStringLiteral("--tcp=0") : QStringLiteral("--pty"),
                    QStringLiteral("--dump"), dir.filePath(QStringLiteral("dump.txt")),
                    QStringLiteral("--trace"), dir.filePath(QStringLiteral("trace.txt"))};
    if (transport == QLatin1String("paced pty"))
        all << QStringLiteral("--baud=9600");
    return all + arguments;
}
} // namespace

// Members are initialised in the order the class declares them, so dir_ already exists when
// withFiles() builds paths in it. Moving dir_ below emulator_ would break this.
EmulatedLink::EmulatedLink(const QString &transport, const QStringList &arguments)
    : tcp_(transport == QLatin1String("tcp")), emulator_(withFiles(transport, dir_, arguments))
{
}

// Defined here because the header only forward-declares the types the smart pointers delete. It
// also covers a test that returned early, without finish().
EmulatedLink::~EmulatedLink()
{
    driver_.reset();
}

bool EmulatedLink::start(const DriverPlugin &plugin, int recv_timeout_ms, int retry_count)
{
    // The emulator has to run first: openLink() asks it for its port or for the name of its
    // pseudo-terminal.
    if (!emulator_.start() || !openLink())
        return false;
    // Only the link of the chosen transport exists; the other pointer is null, here and in the
    // create() call below.
    DrvBase *settings = tcp_ ? static_cast<DrvBase *>(ethernet_.get()) : static_cast<DrvBase *>(serial_.get());
    settings->recv_timeout = recv_timeout_ms;
    settings->retry_count = retry_count;
    settings->send_delay = 0;
    applyTestReplyWait(*settings);
    MessageLog quiet;   // the timing lines of a serial driver's construction
    driver_.reset(plugin.create(QStringLiteral("plc"), serial_.get(), ethernet_.get()));
    return bool(driver_);
}

bool EmulatedLink::openLink()
{
    if (tcp_) {
        ethernet_.reset(new DrvEthernet);
        return reconnect();
    }
    serial_.reset(new DrvSerial(emulator_.firstLine()));
    return serial_->open(QIODevice::ReadWrite) && serial_->setBaudRate(9600)
           && serial_->setDataBits(QSerialPort::Data8) && serial_->setParity(QSerialPort::NoParity)
           && serial_->setStopBits(QSerialPort::OneStop);
}

bool EmulatedLink::reconnect()
{
    // Drops what is left of the old connection at once, so the same socket object can connect
    // again and the driver keeps a valid pointer. For TCP only: ethernet_ is null on a serial
    // link.
    ethernet_->abort();
    ethernet_->connectToHost(QStringLiteral("127.0.0.1"), emulator_.port());
    return ethernet_->waitForConnected(2000);
}

HostResponse askDriver(DrvInterface *driver, const HostRequest &request)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = request.device;
    addr->address = request.address;
    addr->count = request.count;
    // Has to exist before the signal is emitted. The driver lives in this thread and answers
    // before emit returns, so no event loop runs here and the timer covers the whole exchange.
    QSignalSpy spy(driver, SIGNAL(SigResponse(QString,QString,QByteArray,int)));
    MessageLog quiet;   // the driver's lines for time-outs and bad lengths
    QElapsedTimer timer;
    timer.start();
    if (request.direction == 0)
        emit driver->SigGetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), request.station, addr);
    else
        emit driver->SigSetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), request.station,
                                           request.values, addr);
    HostResponse response;
    response.elapsed_ms = timer.elapsed();
    response.responses = int(spy.count());
    // Only the first response is unpacked; the count shows a test whether there were more. With
    // none, status stays at -1.
    if (!spy.isEmpty()) {
        response.values = spy.first().at(2).toByteArray();
        response.status = spy.first().at(3).toInt();
    }
    return response;
}

HostResponse EmulatedLink::request(const HostRequest &request)
{
    return askDriver(driver_.get(), request);
}

bool EmulatedLink::finish()
{
    driver_.reset();
    // The serial port goes first: it holds a lock named after the
    // pseudo-terminal, which a new one may soon reuse.
    if (serial_)
        serial_->close();
    if (ethernet_)
        ethernet_->abort();
    // The files are read only after the emulator has stopped with exit code 0; any failure ends
    // the chain and gives false.
    return emulator_.stop(SIGTERM) && emulator_.exitCode() == 0
           && EmulatorFiles::readDump(dir_.filePath(QStringLiteral("dump.txt")), memory_)
           && EmulatorFiles::readTraceRequests(dir_.filePath(QStringLiteral("trace.txt")), requests_);
}

QByteArray EmulatedLink::memory(int station, int address, int count) const
{
    // A station missing from the dump reads as zeros, like memory nobody wrote.
    return memory_.value(station, QByteArray(EmulatorFiles::kMemoryBytes, '\0')).mid(address, count);
}

QByteArray EmulatedLink::commands() const
{
    QByteArray all;
    // Skips the lead byte and the two station digits to reach the command, giving for example "51
    // 61".
    for (const QByteArray &frame : requests_)
        all += frame.mid(3, 2) + ' ';
    return all.trimmed();
}
