// The link objects: casts by name, the settings block, and the contract the
// driver relies on: bytes written leave at once and bytesAvailable() grows
// while the thread never runs an event loop.
#include <QElapsedTimer>
#include <QtTest>

#include "BlockingSleep.h"
#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "ScriptedPeer.h"

class TestLinks : public QObject
{
    Q_OBJECT

private slots:
    void castsByName();
    void settingsBlock();
    void releaseSignal();
    void tcpWithoutEventLoop();
    void ptyWithoutEventLoop();
};

namespace {
int anyBytes(const QByteArray &buffer)
{
    return int(buffer.size());
}

// Polls bytesAvailable() with plain sleeps, as the driver does, until it
// reaches want or two seconds pass.
qint64 pollUntil(QIODevice &link, qint64 want)
{
    QElapsedTimer timer;
    timer.start();
    qint64 n = link.bytesAvailable();
    while (n < want && timer.elapsed() < 2000) {
        blockingSleep(1);
        n = link.bytesAvailable();
    }
    return n;
}

// The bytes and their growth: one part, then a second part while the thread sleeps.
void checkTwoParts(ScriptedPeer &peer, QIODevice &link)
{
    QCOMPARE(link.bytesAvailable(), qint64(0));
    link.write("ping", 4);
    // No event loop runs here: the bytes must leave from the write itself.
    QVERIFY(peer.waitForRequests(1, 2000));
    QCOMPARE(peer.requests().value(0), QByteArray("ping"));

    peer.send("abc");
    QCOMPARE(pollUntil(link, 3), qint64(3));
    peer.send("defg");
    QCOMPARE(pollUntil(link, 7), qint64(7));
    QCOMPARE(link.readAll(), QByteArray("abcdefg"));
    QCOMPARE(link.bytesAvailable(), qint64(0));
}
} // namespace

void TestLinks::castsByName()
{
    DrvSerial serial;
    serial.send_delay = 17;
    QCOMPARE(QByteArray(serial.metaObject()->className()), QByteArray("DrvSerial"));
    QCOMPARE(serial.qt_metacast("DrvSerial"), static_cast<void *>(&serial));
    auto *block = static_cast<DrvBase *>(serial.qt_metacast("DrvBase"));
    QCOMPARE(block, static_cast<DrvBase *>(&serial));
    QCOMPARE(block->send_delay, 17);
    QCOMPARE(serial.qt_metacast("QSerialPort"), static_cast<void *>(static_cast<QSerialPort *>(&serial)));

    DrvEthernet ethernet;
    ethernet.recv_timeout = 33;
    QCOMPARE(QByteArray(ethernet.metaObject()->className()), QByteArray("DrvEthernet"));
    QCOMPARE(ethernet.qt_metacast("DrvEthernet"), static_cast<void *>(&ethernet));
    auto *settings = static_cast<DrvBase *>(ethernet.qt_metacast("DrvBase"));
    QCOMPARE(settings, static_cast<DrvBase *>(&ethernet));
    QCOMPARE(settings->recv_timeout, 33);
    QCOMPARE(ethernet.qt_metacast("QTcpSocket"), static_cast<void *>(static_cast<QTcpSocket *>(&ethernet)));

    // The stream comes first, so the link and its QIODevice part are one object.
    QCOMPARE(static_cast<void *>(static_cast<QIODevice *>(&serial)), static_cast<void *>(&serial));
    QCOMPARE(static_cast<void *>(static_cast<QIODevice *>(&ethernet)), static_cast<void *>(&ethernet));
}

void TestLinks::settingsBlock()
{
    DrvEthernet link;
    QVERIFY(!link.params.contains(QStringLiteral("missing")));
    QCOMPARE(link.param(QStringLiteral("missing")), QVariant());
    QVERIFY(link.params.contains(QStringLiteral("missing")));
    link.params.insert(QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    QCOMPARE(link.param(QStringLiteral("ip")).toString(), QStringLiteral("127.0.0.1"));
}

void TestLinks::releaseSignal()
{
    const QMetaObject *mo = &DrvEthernet::staticMetaObject;
    QCOMPARE(mo->methodCount() - mo->methodOffset(), 1);
    QCOMPARE(mo->indexOfSignal("EmitNotifyBeforeRelease()"), mo->methodOffset());

    auto *link = new DrvEthernet;
    int emitted = 0;
    connect(link, &DrvEthernet::EmitNotifyBeforeRelease, [&emitted] { ++emitted; });
    delete link;
    QCOMPARE(emitted, 0);
}

void TestLinks::tcpWithoutEventLoop()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.setSplitter(anyBytes);
    DrvEthernet link;
    link.connectToHost(QStringLiteral("127.0.0.1"), peer.port());
    QVERIFY(link.waitForConnected(2000));
    checkTwoParts(peer, link);
}

void TestLinks::ptyWithoutEventLoop()
{
    ScriptedPeer peer(ScriptedPeer::Pty);
    QVERIFY(peer.isValid());
    peer.setSplitter(anyBytes);
    DrvSerial link(peer.devicePath());
    link.setBaudRate(9600);
    QVERIFY2(link.open(QIODevice::ReadWrite), qPrintable(link.errorString()));
    QVERIFY(link.setBaudRate(9600));
    QCOMPARE(link.baudRate(), 9600);
    checkTwoParts(peer, link);
}

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
