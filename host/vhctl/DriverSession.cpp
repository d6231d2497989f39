#include "DriverSession.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSharedPointer>

#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "LinkOpener.h"

namespace {
const char kUnitName[] = "vhctl";
constexpr int kPollMs = 20;

QSharedPointer<AddrData> addressOf(const DeviceRange &range)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = range.device->nameString();
    addr->address = range.number;
    addr->count = range.count;
    addr->length = range.length();
    return addr;
}
} // namespace

DriverSession::~DriverSession()
{
    close();
}

int DriverSession::open(const SessionOptions &options, QString *error)
{
    const QString path = options.plugin.isEmpty() ? DriverPlugin::defaultPath() : options.plugin;
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("driver plug-in %1 not found (give --plugin PATH or set VIGORVH_PLUGIN)").arg(path);
        return ExitCode::Unavailable;
    }
    if (!plugin_.load(path)) {
        *error = plugin_.errorString();
        return ExitCode::Unavailable;
    }
    if (options.link == SessionOptions::Tcp)
        ethernet_ = LinkOpener::openTcp(options, error);
    else if (options.link == SessionOptions::Serial)
        serial_ = LinkOpener::openSerial(options, error);
    if (options.link != SessionOptions::Simulation && !ethernet_ && !serial_)
        return ExitCode::Unavailable;
    link_description_ = LinkOpener::describe(options);

    driver_ = plugin_.create(QStringLiteral("vhctl"), serial_, ethernet_);
    if (!driver_) {
        *error = QStringLiteral("driver plug-in %1 built no driver object").arg(path);
        close();
        return ExitCode::Unavailable;
    }
    connectResponses();
    // This thread waits for each answer without running an event loop, so it
    // could not hand the link over to the worker for every request: the link
    // lives in the worker, with its driver.
    worker_.start();
    driver_->moveToThread(worker_.thread());
    if (serial_)
        serial_->moveToThread(worker_.thread());
    if (ethernet_)
        ethernet_->moveToThread(worker_.thread());
    return ExitCode::Ok;
}

void DriverSession::connectResponses()
{
    // Direct: the answer is stored in the worker thread, where the driver emits it.
    QObject::connect(driver_, &DrvInterface::SigResponse, driver_,
                     [this](QString, QString, QByteArray ba, int status) {
                         QMutexLocker lock(&reply_mutex_);
                         reply_.answered = true;
                         reply_.status = status;
                         reply_.bytes = ba;
                     }, Qt::DirectConnection);
    QObject::connect(driver_, &DrvInterface::SigTransparentResponse, driver_,
                     [this](QByteArray ba, int status) {
                         QMutexLocker lock(&reply_mutex_);
                         reply_.answered = true;
                         reply_.status = status;
                         reply_.bytes = ba;
                     }, Qt::DirectConnection);
}

void DriverSession::close()
{
    // Driver first, then the link it was built on, both in their own thread
    // (or here, when the worker never started).
    worker_.run([this] {
        delete driver_;
        if (ethernet_)
            ethernet_->close();
        if (serial_)
            serial_->close();
        delete ethernet_;
        delete serial_;
    });
    worker_.stop();
    driver_ = nullptr;
    ethernet_ = nullptr;
    serial_ = nullptr;
}

DriverSession::Reply DriverSession::exchange(const std::function<void()> &send)
{
    {
        QMutexLocker lock(&reply_mutex_);
        reply_ = Reply();
    }
    driver_->stop_flag_ = false;
    send();
    // Queued behind the request: when it runs, the request is over, answered or not.
    worker_.post([this] { done_.release(); });
    while (!done_.tryAcquire(1, kPollMs)) {
        if (Interrupt::requested())
            driver_->stop_flag_ = true;
    }
    QMutexLocker lock(&reply_mutex_);
    Reply reply = reply_;
    if (!reply.answered)
        reply.status = Dcc_Stop;   // stopped before an attempt: the driver answers nothing
    return reply;
}

DriverSession::Reply DriverSession::read(const DeviceRange &range, int station)
{
    const QSharedPointer<AddrData> addr = addressOf(range);
    return exchange([&] {
        emit driver_->SigGetValuesByteArray(QLatin1String(kUnitName), link_description_, station, addr);
    });
}

DriverSession::Reply DriverSession::write(const DeviceRange &range, int station, const QByteArray &data)
{
    const QSharedPointer<AddrData> addr = addressOf(range);
    return exchange([&] {
        emit driver_->SigSetValuesByteArray(QLatin1String(kUnitName), link_description_, station, data, addr);
    });
}

DriverSession::Reply DriverSession::transparent(const QByteArray &bytes)
{
    // A driver built on a serial link polls a pass-through once a second until the
    // answer has stood still for 51 polls, far beyond any receive budget. Announcing
    // the link's settings gives it the millisecond timing of its core (and keeps it).
    if (serial_ && !serial_timing_announced_) {
        emit driver_->SigUpdateDrvSerial();
        serial_timing_announced_ = true;
    }
    // The host calls TransparentSend directly; here in the thread that owns the link.
    return exchange([&] {
        worker_.post([this, bytes] { driver_->TransparentSend(bytes); });
    });
}

int DriverSession::version()
{
    return plugin_.version();
}
