/*
 * Gives the driver tests a real TCP or pseudo-terminal link to a scripted peer, and turns the
 * outcome of a request into text that compares readably. The constructor connects the link and
 * hands it to a TrivialDriver; read(), write() and transparent() go through collect(), which
 * records the responses of one request. describe() and the helpers for expected lines share
 * describeResult(), so both sides of a comparison are formed alike. Callers check isValid() before
 * they use the driver.
 */
#include "CoreLink.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTest>


#include "BlockingSleep.h"
#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "TrivialDriver.h"

namespace {
constexpr int kStation = 1;
// address() and requestFrame() both use this address and the count below, so an expected frame
// matches what a request sends.
constexpr int kAddress = 10;
constexpr int kCount = 2;
constexpr int kLinkWaitMs = 2000;
constexpr int kStaleArrivalMs = 30;
} // namespace

int frameOrRaw(const QByteArray &buffer)
{
    if (buffer.startsWith('\x02'))
        return ScriptedPeer::stxEtxFrame(buffer);
    return int(buffer.size());
}

namespace {
// A status for which statusName() returns null shows as its number, so an unexpected code still
// tells something in a failed comparison.
QString describeResult(int status, const QByteArray &ba)
{
    const char *name = statusName(status);
    const QString code = name ? QString::fromLatin1(name) : QString::number(status);
    // Long data shows as its size and digest.
    const QByteArray data = ba.size() <= 64
        ? ba.toHex()
        : QByteArray::number(qint64(ba.size())) + " bytes, sha1 "
              + QCryptographicHash::hash(ba, QCryptographicHash::Sha1).toHex();
    return code + QLatin1Char(' ') + QString::fromLatin1(data);
}
} // namespace

QString response(int status, const QByteArray &ba, const QString &unit)
{
    return unit + QStringLiteral(" link ") + describeResult(status, ba);
}

QString passThrough(int status, const QByteArray &ba)
{
    return QStringLiteral("pass-through ") + describeResult(status, ba);
}

QStringList describe(const QList<Response> &got)
{
    QStringList lines;
    for (const Response &r : got) {
        lines.append(r.transparent ? passThrough(r.status, r.ba)
                                   : r.unit_name + QLatin1Char(' ') + r.link_name + QLatin1Char(' ')
                                         + describeResult(r.status, r.ba));
    }
    return lines;
}

ScriptedPeer::Reply answer(const QByteArray &bytes, int delay_ms, int split_at, int gap_ms)
{
    ScriptedPeer::Reply reply;
    reply.bytes = bytes;
    reply.delay_ms = delay_ms;
    reply.split_at = split_at;
    reply.gap_ms = gap_ms;
    return reply;
}

void forEachKind(const std::function<void(const char *, int)> &rows)
{
    rows("tcp", ScriptedPeer::Tcp);
    rows("pty", ScriptedPeer::Pty);
}

void kindTable()
{
    QTest::addColumn<int>("kind");
    forEachKind([](const char *tag, int kind) { QTest::newRow(tag) << kind; });
}

QByteArray everyByteValue()
{
    QByteArray every;
    // The counter is an int because a char cannot reach 256, and the loop would not end.
    for (int i = 0; i < 256; ++i)
        every.append(char(i));
    return every;
}

CoreLink::CoreLink(ScriptedPeer::Kind kind, int recv_timeout_ms) : peer_(kind)
{
    // Without a peer no link is made and driver_ stays null, so driver() must not be called on
    // such an object.
    if (!peer_.isValid())
        return;
    peer_.setSplitter(frameOrRaw);
    if (kind == ScriptedPeer::Tcp) {
        ethernet_.reset(new DrvEthernet);
        ethernet_->recv_timeout = recv_timeout_ms;
        ethernet_->connectToHost(QHostAddress(QHostAddress::LocalHost), peer_.port());
        valid_ = ethernet_->waitForConnected(kLinkWaitMs);
    } else {
        serial_.reset(new DrvSerial(peer_.devicePath()));
        serial_->recv_timeout = recv_timeout_ms;
        // The chain stops at the first step that fails, so valid_ means that the port is open and
        // took each setting.
        valid_ = serial_->open(QIODevice::ReadWrite) && serial_->setBaudRate(9600)
                 && serial_->setDataBits(QSerialPort::Data8)
                 && serial_->setParity(QSerialPort::NoParity)
                 && serial_->setStopBits(QSerialPort::OneStop);
    }
    // One of the two pointers is null. driver_ is declared after both links and is therefore
    // destroyed before them, so the link it was given outlives it.
    driver_.reset(new TrivialDriver(serial_.get(), ethernet_.get()));
}

// Defined here because the header only forward-declares the driver and link classes, and
// unique_ptr needs the complete types to delete them.
CoreLink::~CoreLink() = default;

QIODevice *CoreLink::link() const
{
    if (serial_)
        return serial_.get();
    return ethernet_.get();
}

QSharedPointer<AddrData> CoreLink::address(const QString &device)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = device;
    addr->address = kAddress;
    addr->count = kCount;
    return addr;
}

QByteArray CoreLink::requestFrame(const QByteArray &ba, const QString &device)
{
    return TrivialDriver::frame(device, kAddress, kCount, ba);
}

QList<Response> CoreLink::collect(const std::function<void()> &request)
{
    // The log lives for this one request, so earlier responses cannot mix in. The driver belongs
    // to the calling thread, so its responses are recorded by the time request() returns.
    ResponseLog log(*driver_);
    request();
    return log.all();
}

QList<Response> CoreLink::read(const QString &unit, const QString &device)
{
    return collect([&] {
        emit driver_->SigGetValuesByteArray(unit, QStringLiteral("link"), kStation, address(device));
    });
}

QList<Response> CoreLink::write(const QByteArray &ba, const QString &unit, const QString &device)
{
    return collect([&] {
        emit driver_->SigSetValuesByteArray(unit, QStringLiteral("link"), kStation, ba,
                                            address(device));
    });
}

QList<Response> CoreLink::transparent(const QByteArray &bytes)
{
    return collect([&] { driver_->TransparentSend(bytes); });
}

void CoreLink::leaveStale(const QByteArray &bytes)
{
    peer_.send(bytes);
    blockingSleep(kStaleArrivalMs);
}
