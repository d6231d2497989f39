// Driver objects made and deleted over and over on each kind of link (none,
// TCP, a pseudo-terminal), as a host that reconnects its PLCs does: the
// process's resident memory stops growing once the allocator has warmed up.
// A link-less driver serves a read and a write in every cycle, so that its
// station images are made and freed too; on a link every 100th driver asks
// the PLC once. LeakSanitizer (the address-sanitizer build) checks the same
// cycles byte for byte. VIGORVH_SOAK_CYCLES sets the cycles per link (10000 unless
// told otherwise; the long run: 100000).
#include <QtTest>

#include <memory>

#include "DriverPlugin.h"
#include "DrvInterface.h"
#include "DrvStatus.h"
#include "FakePlc.h"
#include "PeerLink.h"
#include "ProcessMemory.h"

namespace {
constexpr int kDefaultCycles = 10000;
constexpr int kWarmUpCycles = 500;
// Growth allowed after the warm-up: the allocator's own slack, far less than
// even one leaked byte array per cycle would add up to.
constexpr qint64 kAllowedGrowthBytes = 512 * 1024;

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

int cyclesPerLink()
{
    const int n = qEnvironmentVariableIntValue("VIGORVH_SOAK_CYCLES");
    return n > 0 ? n : kDefaultCycles;
}

int request(DrvInterface *driver, int direction, const QByteArray &values = QByteArray())
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = QStringLiteral("D");
    addr->address = 100;
    addr->count = 1;
    addr->length = 2;
    int status = -1;
    // Connected for this request only: the next one has a status of its own.
    const QMetaObject::Connection answer = QObject::connect(
        driver, &DrvInterface::SigResponse,
        [&status](const QString &, const QString &, const QByteArray &, int s) { status = s; });
    if (direction == 0)
        emit driver->SigGetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), 1, addr);
    else
        emit driver->SigSetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), 1, values, addr);
    QObject::disconnect(answer);
    return status;
}
} // namespace

class TestSoakLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cycles_data();
    void cycles();

private:
    DriverPlugin plugin_;
};

void TestSoakLifecycle::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

void TestSoakLifecycle::cycles_data()
{
    QTest::addColumn<int>("link");   // -1 none, else a ScriptedPeer::Kind
    QTest::newRow("no link") << -1;
    QTest::newRow("tcp") << int(ScriptedPeer::Tcp);
    QTest::newRow("pty") << int(ScriptedPeer::Pty);
}

void TestSoakLifecycle::cycles()
{
    QFETCH(int, link);
    std::unique_ptr<PeerLink> peer;
    if (link >= 0) {
        peer.reset(new PeerLink(ScriptedPeer::Kind(link)));
        QVERIFY(peer->open(500));
        auto plc = std::make_shared<FakePlc>();
        peer->peer().setResponder([plc](const QByteArray &frame) { return plc->answer(frame); });
    }
    DrvSerial *serial = peer ? peer->serial() : nullptr;
    DrvEthernet *ethernet = peer ? peer->ethernet() : nullptr;
    const int cycles = cyclesPerLink();
    // A serial driver writes its timing lines in every cycle; nothing may keep them.
    const QtMessageHandler previous = qInstallMessageHandler(dropMessage);

    qint64 warm = 0;
    for (int cycle = 0; cycle < kWarmUpCycles + cycles; ++cycle) {
        if (cycle == kWarmUpCycles)
            warm = ProcessMemory::residentBytes();
        std::unique_ptr<DrvInterface> driver(plugin_.create(QStringLiteral("cycle"), serial, ethernet));
        bool served = bool(driver);
        if (served && link < 0)
            served = request(driver.get(), 1, QByteArray("\x34\x12", 2)) == Status_Ok
                     && request(driver.get(), 0) == Status_Ok;
        else if (served && cycle % 100 == 0)
            served = request(driver.get(), 0) == Status_Ok;
        if (!served) {
            qInstallMessageHandler(previous);
            QFAIL(qPrintable(QStringLiteral("cycle %1: no driver, or a request failed").arg(cycle)));
        }
    }
    const qint64 growth = ProcessMemory::residentBytes() - warm;
    qInstallMessageHandler(previous);
    qInfo("%d cycles: resident memory grew by %lld bytes", cycles, growth);
    if (ProcessMemory::kResidentTellsLeaks)
        QVERIFY2(growth < kAllowedGrowthBytes, qPrintable(QString::number(growth)));
}

QTEST_GUILESS_MAIN(TestSoakLifecycle)
#include "tst_soak_lifecycle.moc"
