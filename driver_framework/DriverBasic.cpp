#include "DriverBasic.h"

#include <QDebug>
#include <QEvent>
#include <QMetaType>
#include <QThread>

#include <limits>
#include <optional>
#include <utility>

#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "FrameworkLogging.h"
#include "ThreadAnnotations.h"

DriverBasic::DriverBasic(QString name, DrvSerial *serial, DrvEthernet *ethernet)
    : DrvInterface(nullptr),
      drv_name_(name),
      send_delay_(0),
      retry_count_(0),
      recv_timeout_(10),
      char_time_(1.0f),
      character_3_5_(2),
      interval_timeout_(1),
      aux_value1_(0),
      aux_value2_(255),
      serial_(serial),
      ethernet_(ethernet),
      link_(nullptr),
      last_status_(Status_Ok),
      no_link_(false),
      gate_(mutex_),
      link_access_(gate_)
{
    qRegisterMetaType<QSharedPointer<AddrData>>("QSharedPointer<AddrData>");

    if (serial_) {
        CopySettings(*serial_);
        link_ = serial_;
        DriverBasic::UpdateTiming();   // the derived part is not built yet
    } else if (ethernet_) {
        CopySettings(*ethernet_);
        link_ = ethernet_;
    } else {
        no_link_ = true;
    }
    link_access_.bind(link_, serial_, ethernet_);

    // The block is copied in the emitting thread, before the slot is queued.
    connect(this, &DrvInterface::SigUpdateDrvSerial, this, [this] {
        if (serial_)
            serial_settings_.take(*serial_);
    }, Qt::DirectConnection);
    connect(this, &DrvInterface::SigUpdateDrvEthernet, this, [this] {
        if (ethernet_)
            ethernet_settings_.take(*ethernet_);
    }, Qt::DirectConnection);
    connect(this, SIGNAL(SigSetValuesByteArray(QString,QString,int,QByteArray,QSharedPointer<AddrData>)),
            this, SLOT(SlotSetValuesByteArray(QString,QString,int,QByteArray,QSharedPointer<AddrData>)));
    connect(this, SIGNAL(SigGetValuesByteArray(QString,QString,int,QSharedPointer<AddrData>)),
            this, SLOT(SlotGetValuesByteArray(QString,QString,int,QSharedPointer<AddrData>)));
    connect(this, SIGNAL(SigUpdateDrvSerial()), this, SLOT(SlotUpdateDrvSerial()));
    connect(this, SIGNAL(SigUpdateDrvEthernet()), this, SLOT(SlotUpdateDrvEthernet()));
}

DriverBasic::~DriverBasic()
{
    FinishRequests();   // a protocol driver that did not, or a host deleting at once
    for (StationImage *image : std::as_const(station_memory_)) {
        qDeleteAll(*image);
        image->clear();
        delete image;
    }
    station_memory_.clear();
}

void DriverBasic::FinishRequests()
{
    if (finished_)
        return;
    finished_ = true;
    if (gate_.heldHere()) {
        gate_.close(false);   // deleted by a handler of this driver's own answer: nothing to wait for
        return;
    }
    if (thread() != QThread::currentThread() && gate_.busy())
        qCWarning(lcFramework, "DriverBasic: deleted from another thread while a request runs; the deletion "
                               "waits for it to end (delete a driver in its own thread, or use deleteLater())");
    // The running request (and what its answer's handlers started) and the
    // pass-throughs end before the object goes; none starts after.
    gate_.close();
}

bool DriverBasic::event(QEvent *event)
{
    // Here the whole object still stands: a pass-through that another thread
    // is running on it ends before the object goes, and none starts after.
    if (event->type() == QEvent::DeferredDelete)
        gate_.close();
    return DrvInterface::event(event);
}

void DriverBasic::CopySettings(const DrvBase &settings)
{
    send_delay_ = settings.send_delay;
    retry_count_ = settings.retry_count;
    recv_timeout_ = settings.recv_timeout;
    aux_value1_ = settings.aux_value1;
    aux_value2_ = settings.aux_value2;
    reply_wait_.configure(settings, serial_);
    late_guard_.configure(settings);
}

LinkAccess &DriverBasic::linkAccess()
{
    // The link bound at construction, unless a protocol driver set another one since.
    if (link_access_.device() != link_)
        link_access_.bind(link_, serial_, ethernet_);
    return link_access_;
}

int DriverBasic::SerialCharacterBits() const
{
    const int stop = serial_->stopBits() == QSerialPort::OneStop ? 1 : 2;
    const int parity = serial_->parity() == QSerialPort::NoParity ? 0 : 1;
    return 1 + int(serial_->dataBits()) + stop + parity;
}

int DriverBasic::TransferWaitMs(qint64 characters) const
{
    return TransferWaitMs(characters, char_time_, character_3_5_);
}

int DriverBasic::TransferWaitMs(qint64 characters, float char_time, int settle_ms)
{
    const double ms = double(characters) * double(char_time) + settle_ms;
    if (!(ms > 0))
        return 0;
    return ms < double(std::numeric_limits<int>::max()) ? int(ms) : std::numeric_limits<int>::max();
}

void DriverBasic::UpdateTiming()
{
    if (!serial_)
        return;
    const qint32 speed = serial_->baudRate();
    if (speed > 0) {
        const double char_time_ms = 1000.0 * SerialCharacterBits() / speed;
        char_time_ = float(char_time_ms);   // milliseconds
        // The pass-through's poll step, ms: one and a half characters.
        interval_timeout_ = qMax(1, int(char_time_ms * 1.5));
        // Settling time after a frame and the reply wait's poll step, ms:
        // three and a half characters and one millisecond.
        character_3_5_ = qMax(2, int(char_time_ms * 3.5 + 1.0));
    } else {
        // No usable line speed: keep the character time, use the minimum waits.
        interval_timeout_ = 1;
        character_3_5_ = 2;
    }
    qCDebug(lcFramework) << "[DriverBasic] interval_timeout_:" << interval_timeout_;
    qCDebug(lcFramework) << "[DriverBasic] character_3_5_:" << character_3_5_;
}

void DriverBasic::ApplySettings(SettingsSnapshot &snapshot, const DrvBase &block)
{
    DrvBase copy;
    if (snapshot.serveEmission(copy)) {
        CopySettings(copy);
    } else {
        // Called on its own, not through the signal: the block as it is now.
        // A host under ThreadSanitizer may release the block's address before.
        ThreadAnnotations::acquire(&block);
        CopySettings(block);
    }
}

void DriverBasic::ApplyFreshSettings()
{
    DrvBase copy;
    if (serial_ && serial_settings_.takeFresh(copy))
        CopySettings(copy);
    if (ethernet_ && ethernet_settings_.takeFresh(copy))
        CopySettings(copy);
}

// The settings change under the request lock: a pass-through that another
// thread runs meanwhile reads them. A change asked for from an answer handler,
// whose thread holds the lock already, goes ahead at once.
void DriverBasic::SlotUpdateDrvSerial()
{
    if (!serial_)
        return;
    std::optional<RequestLocker> lock;
    if (!gate_.heldHere())
        lock.emplace(gate_);
    ApplySettings(serial_settings_, *serial_);
    UpdateTiming();
}

void DriverBasic::SlotUpdateDrvEthernet()
{
    if (!ethernet_)
        return;
    std::optional<RequestLocker> lock;
    if (!gate_.heldHere())
        lock.emplace(gate_);
    ApplySettings(ethernet_settings_, *ethernet_);
}

void DriverBasic::SimulateRequest(int, const QString &, int, int, QByteArray &, int, int, int)
{
}

int DriverBasic::CheckDeviceType(int, const QString &)
{
    return No_Device_Check;
}

StationImage *DriverBasic::StationMemory(int)
{
    return nullptr;
}

int DriverBasic::DecodeErrorReply(const QByteArray &)
{
    return Function_Not_Supported;
}

bool DriverBasic::IsAnswerTo(const QByteArray &, const QByteArray &)
{
    return false;
}

int DriverBasic::ReceiveReply(int, int, int &)
{
    return Function_Not_Supported;
}
