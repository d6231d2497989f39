// The hosts' one driver host with the real plug-in: every request gets one
// answer, in the owner's thread or waited for; answers and losses carry the
// generation of the driver they belong to; a connection that the peer closes
// or resets ends the link once, seen by the link object, while the driver
// waits for a reply.
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/socket.h>

#include "DeviceRange.h"
#include "DeviceTable.h"
#include "DriverHost.h"
#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "LinkConnector.h"
#include "LinkMonitor.h"

class TestDriverHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void waitedAnswers();
    void signalledGenerations();
    void lossEndsTheWaitingRequest_data();
    void lossEndsTheWaitingRequest();

private:
    DriverPlugin plugin_;
};

namespace {
constexpr int kWaitMs = 10000;

QSharedPointer<AddrData> record(const char *device, int number)
{
    DeviceRange range;
    range.device = DeviceTable::find(QLatin1String(device));
    range.number = number;
    return range.record();
}
} // namespace

void TestDriverHost::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

void TestDriverHost::waitedAnswers()
{
    // The built-in simulation: no link, the answer waited for as vhctl waits.
    LinkMonitor monitor;
    DriverHost host(QStringLiteral("test"), QStringLiteral("sim"), plugin_, DriverHost::Waiting, &monitor);
    QString error;
    QVERIFY2(host.attach(nullptr, nullptr, &error), qPrintable(error));
    host.write(1, QByteArray::fromHex("3412"), record("D", 100));
    WorkerEvent answer = host.waitAnswer(nullptr);
    QCOMPARE(answer.status, int(Status_Ok));
    QVERIFY(answer.answered);
    host.read(1, record("D", 100));
    answer = host.waitAnswer(nullptr);
    QCOMPARE(answer.status, int(Status_Ok));
    QCOMPARE(answer.data, QByteArray::fromHex("3412"));
    QCOMPARE(answer.generation, host.generation());
    host.detach();
    host.waitDetached();
    QVERIFY(!host.isAttached());
}

void TestDriverHost::signalledGenerations()
{
    LinkMonitor monitor;
    DriverHost host(QStringLiteral("test"), QStringLiteral("sim"), plugin_, DriverHost::Signals, &monitor);
    QSignalSpy answers(&host, &DriverHost::SigAnswer);
    QSignalSpy detached(&host, &DriverHost::SigDetached);
    QString error;
    for (int round = 0; round < 2; ++round) {
        QVERIFY2(host.attach(nullptr, nullptr, &error), qPrintable(error));
        const quint64 generation = host.generation();
        host.read(1, record("D", 0));
        host.read(1, record("M", 8));
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2 * (round + 1), kWaitMs);
        for (int i = 2 * round; i < answers.size(); ++i) {
            QCOMPARE(answers.at(i).at(0).value<quint64>(), generation);
            QCOMPARE(answers.at(i).at(2).toInt(), int(Status_Ok));
        }
        host.detach();
        // Whatever comes after the detach is of the generation before it.
        QVERIFY(host.generation() != generation);
        QTRY_COMPARE_WITH_TIMEOUT(detached.size(), round + 1, kWaitMs);
    }
}

void TestDriverHost::lossEndsTheWaitingRequest_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("reason");
    QTest::newRow("closed") << false << QStringLiteral("connection closed by peer");
    QTest::newRow("reset") << true << QStringLiteral("connection reset by peer");
}

void TestDriverHost::lossEndsTheWaitingRequest()
{
    QFETCH(bool, reset);
    QFETCH(QString, reason);
    // A peer that takes the request and never answers, then ends the connection.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    LinkMonitor monitor;
    DriverHost host(QStringLiteral("test"), QStringLiteral("plc"), plugin_, DriverHost::Signals, &monitor);
    LinkSettings settings;
    settings.link = LinkSettings::Tcp;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.serverPort();
    settings.recv_timeout = 60000;   // far beyond the test: only the loss ends the request
    LinkConnector connector(settings, QStringLiteral("plc"), monitor);
    DrvEthernet *link = nullptr;
    connect(&connector, &LinkConnector::SigOpened, this, [&link](DrvSerial *, DrvEthernet *ethernet) { link = ethernet; });
    connector.open();
    QTRY_VERIFY_WITH_TIMEOUT(link != nullptr, kWaitMs);
    QString error;
    QVERIFY2(host.attach(nullptr, link, &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), kWaitMs);
    QTcpSocket *peer = server.nextPendingConnection();
    QSignalSpy answers(&host, &DriverHost::SigAnswer);
    QSignalSpy lost(&host, &DriverHost::SigLinkLost);
    host.read(1, record("D", 0));
    QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() > 0, kWaitMs);   // the request went out
    if (reset) {   // no lingering: the close sends a reset
        const linger now{1, 0};
        QCOMPARE(::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now), 0);
        peer->abort();
    } else {
        peer->disconnectFromHost();
    }
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, kWaitMs);
    // The request ends with the loss, not after its receive budget of a minute.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, kWaitMs);
    QCOMPARE(lost.first().at(0).value<quint64>(), host.generation());
    QCOMPARE(lost.first().at(1).toString(), reason);
    QVERIFY(answers.first().at(2).toInt() != int(Status_Ok));
    QTest::qWait(200);
    QCOMPARE(lost.size(), 1);   // once
    QSignalSpy detached(&host, &DriverHost::SigDetached);
    host.detach();
    QTRY_COMPARE_WITH_TIMEOUT(detached.size(), 1, kWaitMs);
}

QTEST_GUILESS_MAIN(TestDriverHost)
#include "tst_driver_host.moc"
