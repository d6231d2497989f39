#include "DriverSession.h"

#include <QFileInfo>
#include <QSharedPointer>

#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "LinkOpener.h"
#include "ReplyDiagnosis.h"

namespace {
const char kUnitName[] = "vhctl";
constexpr int kPollMs = 20;

} // namespace

DriverSession::~DriverSession()
{
    close();
}

int DriverSession::loadPlugin(const SessionOptions &options, QString *error)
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
    return ExitCode::Ok;
}

int DriverSession::open(const SessionOptions &options, QString *error)
{
    options_ = options;
    if (!options.trace.isEmpty() && !dump_.open(options.trace, error))
        return ExitCode::Usage;
    const int loaded = loadPlugin(options, error);
    if (loaded != ExitCode::Ok)
        return loaded;
    link_description_ = options.describe();
    worker_.start();
    if (!openLink(error)) {
        close();
        return ExitCode::Unavailable;
    }
    return ExitCode::Ok;
}

bool DriverSession::openLink(QString *error)
{
    if (options_.link == SessionOptions::Tcp)
        ethernet_ = LinkOpener::openTcp(options_, monitor_, error);
    else if (options_.link == SessionOptions::Serial)
        serial_ = LinkOpener::openSerial(options_, monitor_, error);
    if (options_.link != SessionOptions::Simulation && !ethernet_ && !serial_)
        return false;
    driver_ = plugin_.create(QStringLiteral("vhctl"), serial_, ethernet_);
    if (!driver_) {
        *error = QStringLiteral("driver plug-in %1 built no driver object").arg(plugin_.fileName());
        closeLink();
        return false;
    }
    monitor_.attach(&driver_->stop_flag_);
    connectResponses();
    // This thread waits for each answer without running an event loop, so it
    // could not serve the link for the worker's every request: the link
    // lives in the worker, with its driver.
    driver_->moveToThread(worker_.thread());
    if (serial_)
        serial_->moveToThread(worker_.thread());
    if (ethernet_)
        ethernet_->moveToThread(worker_.thread());
    serial_timing_announced_ = false;
    if (options_.link != SessionOptions::Simulation)
        dump_.note(QStringLiteral("open %1").arg(link_description_));
    return true;
}

void DriverSession::connectResponses()
{
    // Direct: the answer is stored in the worker thread, where the driver emits it.
    QObject::connect(driver_, &DrvInterface::SigResponse, driver_,
                     [this](QString, QString, QByteArray ba, int status) {
                         std::lock_guard<std::mutex> lock(reply_mutex_);
                         reply_.answered = true;
                         reply_.status = status;
                         reply_.bytes = ba;
                     }, Qt::DirectConnection);
    QObject::connect(driver_, &DrvInterface::SigTransparentResponse, driver_,
                     [this](QByteArray ba, int status) {
                         std::lock_guard<std::mutex> lock(reply_mutex_);
                         reply_.answered = true;
                         reply_.status = status;
                         reply_.bytes = ba;
                     }, Qt::DirectConnection);
}

void DriverSession::closeLink()
{
    monitor_.detach();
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
    driver_ = nullptr;
    ethernet_ = nullptr;
    serial_ = nullptr;
}

void DriverSession::close()
{
    const bool had_link = driver_ && (ethernet_ || serial_);
    closeLink();
    worker_.stop();
    if (had_link)
        dump_.note(QStringLiteral("close %1").arg(link_description_));
}

int DriverSession::receiveTimeoutMs() const
{
    return options_.recv_timeout >= 0 ? options_.recv_timeout : DrvBase().recv_timeout;
}

void DriverSession::lose()
{
    down_reason_ = monitor_.reason();
    closeLink();
    down_ = true;
    ++counters_.losses;
    const qint64 now_ms = Interrupt::clockMs();
    if (reopened_ms_ < 0 || now_ms - reopened_ms_ >= kHeldMs)
        backoff_.reset(options_.reconnect_ms, kLongestWaitMs);
    reopen_due_ms_ = now_ms + backoff_.take();
    attempts_ = 0;
    if (sink_)
        sink_(LinkEvent{LinkEvent::Lost, link_description_, down_reason_, 0, backoff_.lastMs()});
}

void DriverSession::noticeLoss()
{
    if (!down_ && driver_ && monitor_.lost())
        lose();
}

bool DriverSession::reopen(bool when_due)
{
    if (!down_)
        return true;
    if (options_.reconnect_ms == 0 || (when_due && Interrupt::clockMs() < reopen_due_ms_))
        return false;
    QString error;
    if (!openLink(&error)) {
        ++attempts_;
        reopen_due_ms_ = Interrupt::clockMs() + backoff_.take();
        return false;
    }
    down_ = false;
    reopened_ms_ = Interrupt::clockMs();
    ++counters_.reconnects;
    if (sink_)
        sink_(LinkEvent{LinkEvent::Restored, link_description_, QString(), attempts_ + 1, 0});
    return true;
}

qint64 DriverSession::nextReopenMs() const
{
    return down_ && options_.reconnect_ms > 0 ? reopen_due_ms_ : -1;
}

DriverSession::Reply DriverSession::downReply() const
{
    Reply reply;
    reply.status = Link_Unavailable;
    reply.link_down = true;
    reply.cause = QStringLiteral("link down: %1").arg(down_reason_);
    return reply;
}

DriverSession::Reply DriverSession::exchange(const std::function<void()> &send)
{
    if (down_)
        return downReply();
    {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        reply_ = Reply();
        done_ = false;
    }
    monitor_.takeExchange();
    // Cleared before the link is looked at: a loss from now on stops the request.
    driver_->stop_flag_ = false;
    if (monitor_.lost()) {   // noticed while the link was idle
        lose();
        Reply reply = downReply();
        reply.cause = down_reason_;
        return reply;
    }
    send();
    // Queued behind the request: when it runs, the request is over, answered or not.
    worker_.post([this] {
        std::lock_guard<std::mutex> lock(reply_mutex_);
        done_ = true;
        reply_done_.notify_all();
    });
    Reply reply;
    {
        std::unique_lock<std::mutex> lock(reply_mutex_);
        while (!reply_done_.wait_for(lock, std::chrono::milliseconds(kPollMs), [this] { return done_; })) {
            if (Interrupt::stopping())
                driver_->stop_flag_ = true;
        }
        reply = reply_;
    }
    if (!reply.answered)
        reply.status = Dcc_Stop;   // stopped before an attempt: the driver answers nothing
    const LinkMonitor::Exchange seen = monitor_.takeExchange();
    counters_.frames_sent += seen.frames_sent;
    counters_.replies += seen.replies;
    if (monitor_.lost()) {
        lose();
        // A request that got its answer before the link went keeps what it got;
        // one that was cut short failed for the loss.
        if (reply.status == Dcc_Stop || reply.status == Command_Timeout) {
            reply.status = Link_Unavailable;
            reply.bytes.clear();
            reply.cause = down_reason_;
            reply.link_down = true;
            return reply;
        }
    }
    const ReplyDiagnosis diagnosis = ReplyDiagnosis::of(reply.status, seen, receiveTimeoutMs());
    reply.cause = diagnosis.text;
    reply.cause_fields = diagnosis.fields;
    return reply;
}

DriverSession::Reply DriverSession::read(const DeviceRange &range, int station)
{
    const QSharedPointer<AddrData> addr = range.record();
    return exchange([&] {
        emit driver_->SigGetValuesByteArray(QLatin1String(kUnitName), link_description_, station, addr);
    });
}

DriverSession::Reply DriverSession::write(const DeviceRange &range, int station, const QByteArray &data)
{
    const QSharedPointer<AddrData> addr = range.record();
    return exchange([&] {
        emit driver_->SigSetValuesByteArray(QLatin1String(kUnitName), link_description_, station, data, addr);
    });
}

DriverSession::Reply DriverSession::transparent(const QByteArray &bytes)
{
    if (down_)
        return downReply();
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
