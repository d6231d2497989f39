#include "DriverWorker.h"

#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"

namespace {
const QString kUnitName = QStringLiteral("gateway");

// Why a serial error ends the link; empty for errors it survives.
QString serialLoss(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::ResourceError: return QStringLiteral("the serial device is gone");
    case QSerialPort::PermissionError: return QStringLiteral("the serial device may no longer be used");
    case QSerialPort::ReadError: return QStringLiteral("the serial device cannot be read");
    case QSerialPort::WriteError: return QStringLiteral("the serial device cannot be written");
    case QSerialPort::NotOpenError: return QStringLiteral("the serial device is closed");
    default: return QString();
    }
}
} // namespace

DriverWorker::DriverWorker(const QString &name, const DriverPlugin &plugin, QObject *parent)
    : QObject(parent), name_(name), plugin_(plugin)
{
    thread_.setObjectName(QStringLiteral("link %1").arg(name));
    // A serial port's errors arrive from the worker thread, queued.
    qRegisterMetaType<QSerialPort::SerialPortError>();
    anchor_ = new QObject;
    anchor_->moveToThread(&thread_);
    thread_.start();
}

DriverWorker::~DriverWorker()
{
    teardown(true);
    // A teardown queued earlier runs to its end before the thread stops.
    QMetaObject::invokeMethod(anchor_, [] {}, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete anchor_;
}

bool DriverWorker::attach(DrvSerial *serial, DrvEthernet *ethernet, QString *error)
{
    DrvInterface *driver = plugin_.create(name_, serial, ethernet);
    if (!driver) {
        *error = QStringLiteral("the plug-in %1 built no driver object").arg(plugin_.fileName());
        delete serial;
        delete ethernet;
        return false;
    }
    driver_ = driver;
    link_ = serial ? static_cast<QObject *>(serial) : static_cast<QObject *>(ethernet);
    ++generation_;
    const quint64 generation = generation_;
    connect(driver_, &DrvInterface::SigResponse, this, [this, generation](QString, QString, QByteArray ba, int status) {
        emit SigAnswer(generation, ba, status);
    });
    watchLink(serial, ethernet);
    // Qt links belong to one thread: the link goes where its driver goes.
    driver_->moveToThread(&thread_);
    link_->moveToThread(&thread_);
    return true;
}

void DriverWorker::watchLink(DrvSerial *serial, DrvEthernet *ethernet)
{
    const quint64 generation = generation_;
    if (ethernet) {
        connect(ethernet, &QAbstractSocket::disconnected, this, [this, generation] {
            emit SigLinkLost(generation, QStringLiteral("the PLC closed the connection"));
        });
    }
    if (serial) {
        connect(serial, &QSerialPort::errorOccurred, this, [this, generation](QSerialPort::SerialPortError error) {
            const QString reason = serialLoss(error);
            if (!reason.isEmpty())
                emit SigLinkLost(generation, reason);
        });
    }
}

void DriverWorker::read(int station, const QSharedPointer<AddrData> &addr)
{
    if (!driver_)
        return;
    driver_->stop_flag_ = false;
    emit driver_->SigGetValuesByteArray(kUnitName, name_, station, addr);
}

void DriverWorker::write(int station, const QByteArray &data, const QSharedPointer<AddrData> &addr)
{
    if (!driver_)
        return;
    driver_->stop_flag_ = false;
    emit driver_->SigSetValuesByteArray(kUnitName, name_, station, data, addr);
}

void DriverWorker::detach()
{
    teardown(false);
}

void DriverWorker::teardown(bool wait)
{
    if (!driver_) {
        if (!wait)
            QMetaObject::invokeMethod(this, [this] { emit SigDetached(); }, Qt::QueuedConnection);
        return;
    }
    DrvInterface *driver = driver_;
    QObject *link = link_;
    driver_ = nullptr;
    link_ = nullptr;
    ++generation_;
    driver->stop_flag_ = true;
    driver->disconnect(this);
    link->disconnect(this);
    // Queued behind the running request, in the thread where both live:
    // the driver first, then the link it was built on.
    auto destroy = [driver, link] {
        delete driver;
        if (auto *socket = qobject_cast<QAbstractSocket *>(link))
            socket->abort();
        else if (auto *port = qobject_cast<QSerialPort *>(link))
            port->close();
        delete link;
    };
    if (wait) {
        QMetaObject::invokeMethod(anchor_, destroy, Qt::BlockingQueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(anchor_, [this, destroy] {
        destroy();
        QMetaObject::invokeMethod(this, [this] { emit SigDetached(); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}
