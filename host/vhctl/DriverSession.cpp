/*
 * Owns the plug-in, the host that runs the driver, and the link, and carries requests across them
 * one at a time. open() loads the plug-in, creates the host and attaches a driver to the link;
 * read(), write() and transparent() then go through exchange(), which blocks until the answer is
 * in. The monitor tells when the link has gone: lose() then closes it, and requests fail at once
 * through downReply() until reopen() succeeds. The event sink hears of each loss and return.
 */
#include "DriverSession.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "LinkConnector.h"
#include "OptionTable.h"
#include "ReplyDiagnosis.h"

namespace {
const char kUnitName[] = "vhctl";
constexpr int kLookMs = 20;
} // namespace

DriverSession::~DriverSession()
{
    close();
}

int DriverSession::loadPlugin(const SessionOptions &options, QString *error)
{
    const QString path = options.plugin.isEmpty() ? DriverPlugin::defaultPath() : options.plugin;
    // Checked before loading so that a missing file gets a message naming the option and the
    // variable that set the path.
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
    // The trace comes first: a target that can't be written ends the run as a usage error before
    // the plug-in is loaded or a link is opened.
    if (!options.trace.isEmpty() && !dump_.open(options.trace, error))
        return ExitCode::Usage;
    const int loaded = loadPlugin(options, error);
    if (loaded != ExitCode::Ok)
        return loaded;
    link_description_ = options.describe();
    // With --reconnect 1000 the waits described in the help are 1000, 2000, 4000, 8000, 16000 and
    // then 30000 ms.
    recovery_ = LinkRecovery(options.reconnect_ms, kLongestWaitMs);
    // The host keeps working with plugin_ and monitor_, which are declared before host_ and so are
    // destroyed after it.
    host_ = std::make_unique<DriverHost>(QLatin1String(kUnitName), QLatin1String(kUnitName), plugin_,
                                         DriverHost::Waiting, &monitor_);
    if (!openLink(error)) {
        close();
        return ExitCode::Unavailable;
    }
    return ExitCode::Ok;
}

// Runs the hosts' connector until the link is open or failed, the time is up
// or Ctrl-C comes.
bool DriverSession::connectLink(DrvSerial **serial, DrvEthernet **ethernet, QString *error)
{
    LinkConnector connector(options_, link_description_, monitor_);
    connector.setSettingWords(&OptionTable::settingWords);
    QEventLoop loop;
    bool opened = false;
    QObject::connect(&connector, &LinkConnector::SigOpened, &loop, [&](DrvSerial *s, DrvEthernet *e) {
        *serial = s;
        *ethernet = e;
        opened = true;
        loop.quit();
    });
    QObject::connect(&connector, &LinkConnector::SigFailed, &loop, [&](const QString &reason) {
        *error = reason;
        loop.quit();
    });
    // The loop looks for Ctrl-C every kLookMs, so a stop ends a slow connection attempt within
    // about 20 ms instead of at its timeout. opened stays false then, and the caller gets the
    // reason set here.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (Interrupt::requested()) {
            connector.abort();
            *error = QStringLiteral("cannot connect to %1:%2: stopped on request (Ctrl-C)").arg(options_.host)
                         .arg(options_.port);
            loop.quit();
        }
    });
    look.start(kLookMs);
    connector.open();
    loop.exec();
    return opened;
}

bool DriverSession::openLink(QString *error)
{
    DrvSerial *serial = nullptr;
    DrvEthernet *ethernet = nullptr;
    // The simulation skips the connector, so both pointers stay null; has_link_ is then false and
    // the trace gets no open or close line.
    if (options_.link != SessionOptions::Simulation && !connectLink(&serial, &ethernet, error))
        return false;
    if (!host_->attach(serial, ethernet, error)) {
        *error = QStringLiteral("driver plug-in %1 built no driver object").arg(plugin_.fileName());
        return false;
    }
    has_link_ = serial || ethernet;
    if (has_link_)
        dump_.note(QStringLiteral("open %1").arg(link_description_));
    return true;
}

void DriverSession::closeLink()
{
    // Makes a second call harmless: close() may follow a loss that has already detached the
    // driver, and the destructor calls close() again.
    if (!host_ || !host_->isAttached())
        return;
    // Driver first, then the link it was built on, both in their own thread.
    host_->detach();
    host_->waitDetached();
}

void DriverSession::close()
{
    // Worked out before the driver is detached and the host deleted, because it asks both.
    const bool had_link = host_ && host_->isAttached() && has_link_;
    closeLink();
    host_.reset();
    if (had_link)
        dump_.note(QStringLiteral("close %1").arg(link_description_));
}

int DriverSession::receiveTimeoutMs() const
{
    // A negative option means none was given; the default is then read from a new DrvBase instead
    // of being repeated here.
    return options_.recv_timeout >= 0 ? options_.recv_timeout : DrvBase().recv_timeout;
}

void DriverSession::lose()
{
    // The reason is saved before the link is closed, because downReply() quotes it for every
    // request until the link is back.
    down_reason_ = monitor_.reason();
    closeLink();
    down_ = true;
    ++counters_.losses;
    const qint64 wait_ms = recovery_.lost(Interrupt::clockMs());
    if (sink_)
        sink_(LinkEvent{LinkEvent::Lost, link_description_, down_reason_, 0, wait_ms});
}

void DriverSession::noticeLoss()
{
    // Once down_ is set this does nothing, so a loss is reported a single time however often it is
    // called.
    if (!down_ && host_ && host_->isAttached() && monitor_.lost())
        lose();
}

bool DriverSession::reopen(bool when_due)
{
    if (!down_)
        return true;
    // With when_due an early call returns false without trying, and the back-off stays as it was;
    // without it the attempt is made at once.
    if (options_.reconnect_ms == 0 || (when_due && !recovery_.due(Interrupt::clockMs())))
        return false;
    QString error;
    if (!openLink(&error)) {
        recovery_.failed(Interrupt::clockMs());
        return false;
    }
    down_ = false;
    recovery_.opened(Interrupt::clockMs());
    ++counters_.reconnects;
    if (sink_)
        sink_(LinkEvent{LinkEvent::Restored, link_description_, QString(), recovery_.attempts() + 1, 0});
    return true;
}

qint64 DriverSession::nextReopenMs() const
{
    return down_ && options_.reconnect_ms > 0 ? recovery_.dueMs() : -1;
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
    // Drops what was recorded before this request, so that the take after the answer holds this
    // request's frames alone.
    monitor_.takeExchange();
    if (monitor_.lost()) {   // noticed while the link was idle
        lose();
        // This first failure carries the bare reason; later ones get it behind "link down:".
        Reply reply = downReply();
        reply.cause = down_reason_;
        return reply;
    }
    send();
    // The callback runs during the wait and passes a Ctrl-C on to the driver; the wait itself
    // still ends with an answer.
    const WorkerEvent answer = host_->waitAnswer([this] {
        if (Interrupt::stopping())
            host_->stopRequest();
    });
    Reply reply;
    reply.answered = answer.answered;
    reply.status = answer.status;
    reply.bytes = answer.data;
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
    } else if (reply.status == Status_Ok) {
        // Reported only for a success on a link that is still up, so an answer followed by a loss
        // doesn't count.
        recovery_.served();
    }
    const ReplyDiagnosis diagnosis = ReplyDiagnosis::of(reply.status, seen, receiveTimeoutMs());
    reply.cause = diagnosis.text;
    reply.cause_fields = diagnosis.fields;
    return reply;
}

DriverSession::Reply DriverSession::read(const DeviceRange &range, int station)
{
    // exchange() returns only after the wait, so the lambda may hold addr by reference.
    const QSharedPointer<AddrData> addr = range.record();
    return exchange([&] { host_->read(station, addr); });
}

DriverSession::Reply DriverSession::write(const DeviceRange &range, int station, const QByteArray &data)
{
    const QSharedPointer<AddrData> addr = range.record();
    return exchange([&] { host_->write(station, data, addr); });
}

DriverSession::Reply DriverSession::transparent(const QByteArray &bytes)
{
    return exchange([&] { host_->transparent(bytes); });
}

int DriverSession::version()
{
    return plugin_.version();
}
