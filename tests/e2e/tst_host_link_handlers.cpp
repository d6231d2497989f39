// Hosts that react to their link's own signals, set up as the documented
// start-up has it: the link opened in the main thread, only the driver moved
// to a worker, the main event loop running, every request emitted from the
// main thread. The emulator closes the TCP connection in the middle of some
// replies, and the host's handler of the link's disconnected (an automatic
// connection to a main-thread object) reconnects, closes or deletes the link
// (deleteLater); over a pseudo-terminal the host watches readyRead and
// bytesWritten. Every handler runs in the main thread, every request is
// answered exactly once, with a status, within its budget and a second, and
// no Qt message tells of an object used from another thread.
#include <QPointer>
#include <QSerialPort>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "EmulatorProcess.h"
#include "MessageLog.h"
#include "ReplyWaitChoice.h"
#include "WorkerThread.h"

#include <csignal>

namespace {
constexpr int kBudgetMs = 200;
// The prescribed wait's transfer sleeps come on top of the budget.
constexpr qint64 kLongestAnswerMs = kBudgetMs + 100 + 1000;
constexpr int kHangMs = 60000;
constexpr int kCloseEvery = 10;   // the emulator closes the connection mid-reply every 10th request

enum Reaction { Reconnect, Close, DeleteLater, SerialWatch };

bool threadTrouble(const QString &text)
{
    for (const char *mark : {"another thread", "different thread", "Socket notifiers", "Timers cannot"}) {
        if (text.contains(QLatin1String(mark)))
            return true;
    }
    return false;
}

QSharedPointer<AddrData> twoWords()
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = QStringLiteral("D");
    addr->address = 100;
    addr->count = 2;
    addr->length = 4;
    return addr;
}
} // namespace

class TestHostLinkHandlers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void handlers_data();
    void handlers();

private:
    DriverPlugin plugin_;
};

void TestHostLinkHandlers::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

void TestHostLinkHandlers::handlers_data()
{
    QTest::addColumn<int>("reaction");
    QTest::addColumn<int>("requests");   // after the first close, for the reactions that end the link
    QTest::addRow("tcp, reconnect from disconnected") << int(Reconnect) << 200;
    QTest::addRow("tcp, close from disconnected") << int(Close) << 5;
    QTest::addRow("tcp, deleteLater from disconnected") << int(DeleteLater) << 5;
    QTest::addRow("pty, readyRead and bytesWritten watched") << int(SerialWatch) << 60;
}

void TestHostLinkHandlers::handlers()
{
    QFETCH(int, reaction);
    QFETCH(int, requests);
    const bool tcp = reaction != SerialWatch;
    EmulatorProcess emulator({tcp ? QStringLiteral("--tcp=0") : QStringLiteral("--pty"), QStringLiteral("--fault"),
                              QStringLiteral("close@%1").arg(kCloseEvery)});
    QVERIFY(emulator.start());
    QThread *main = QThread::currentThread();
    DrvEthernet *ethernet = nullptr;
    QPointer<QObject> ethernet_alive;   // a host that deletes its link later asks this
    DrvSerial *serial = nullptr;
    DrvBase *settings = nullptr;
    QIODevice *link = nullptr;
    if (tcp) {
        ethernet = new DrvEthernet;
        ethernet_alive = ethernet;
        ethernet->connectToHost(QStringLiteral("127.0.0.1"), emulator.port());
        QVERIFY(ethernet->waitForConnected(kHangMs));
        settings = ethernet;
        link = ethernet;
    } else {
        serial = new DrvSerial(emulator.firstLine());
        QVERIFY(serial->open(QIODevice::ReadWrite) && serial->setBaudRate(9600)
                && serial->setDataBits(QSerialPort::Data8) && serial->setParity(QSerialPort::NoParity)
                && serial->setStopBits(QSerialPort::OneStop));
        settings = serial;
        link = serial;
    }
    settings->recv_timeout = kBudgetMs;
    applyTestReplyWait(*settings);
    MessageLog messages;
    DrvInterface *driver = plugin_.create(QStringLiteral("plc"), serial, ethernet);
    QVERIFY(driver);
    WorkerThread worker;
    QVERIFY(worker.adopt(driver));

    // The host's own object in the main thread, and its handlers of the link's signals.
    QObject host;
    int handlers_elsewhere = 0;
    int closes = 0;
    const auto inMain = [&] {
        if (QThread::currentThread() != main)
            ++handlers_elsewhere;
    };
    QObject::connect(link, &QIODevice::readyRead, &host, inMain);
    QObject::connect(link, &QIODevice::bytesWritten, &host, inMain);
    if (tcp) {
        QObject::connect(ethernet, &QAbstractSocket::disconnected, &host, [&] {
            inMain();
            ++closes;
            if (reaction == Reconnect) {
                ethernet->abort();
                ethernet->connectToHost(QStringLiteral("127.0.0.1"), emulator.port());
            } else if (reaction == Close) {
                ethernet->close();
            } else {
                QObject::disconnect(ethernet, nullptr, &host, nullptr);   // its end says nothing more
                ethernet->deleteLater();
            }
        });
    }

    // One request at a time, the next one emitted when the answer is in. A
    // host that ends its link sends a few more after the end.
    const bool ends_link = reaction == Close || reaction == DeleteLater;
    QMap<QString, int> answers;
    QList<int> statuses;
    QList<qint64> waited_ms;
    QElapsedTimer clock;
    int sent = 0;
    int ended_at = -1;
    bool done = false;
    const auto next = [&] {
        if (ends_link && closes > 0 && ended_at < 0)
            ended_at = sent;
        const int limit = !ends_link ? requests : ended_at < 0 ? 10 * kCloseEvery : ended_at + requests;
        if (sent >= limit) {
            done = true;
            return;
        }
        clock.start();
        emit driver->SigGetValuesByteArray(QString::number(sent++), QStringLiteral("plc"), 1, twoWords());
    };
    QObject::connect(driver, &DrvInterface::SigResponse, &host, [&](QString unit, QString, QByteArray, int status) {
        waited_ms << clock.elapsed();
        ++answers[unit];
        statuses << status;
        next();
    });
    next();
    // The host's main event loop (QTest::qWait would sleep between its rounds).
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done && statuses.size() == sent)
            loop.quit();
    });
    check.start(20);
    QTimer::singleShot(kHangMs, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY(done && statuses.size() == sent);
    QTimer::singleShot(2 * kBudgetMs, &loop, &QEventLoop::quit);   // an answer too many would come now
    loop.exec();

    QCOMPARE(statuses.size(), sent);
    for (int i = 0; i < sent; ++i)
        QCOMPARE(answers.value(QString::number(i)), 1);
    for (qint64 ms : std::as_const(waited_ms))
        QVERIFY2(ms <= kLongestAnswerMs, qPrintable(QString::number(ms)));
    for (const QString &text : messages.messages())
        QVERIFY2(!threadTrouble(text), qPrintable(text));
    QCOMPARE(handlers_elsewhere, 0);
    const int ok = int(statuses.count(Status_Ok));
    if (reaction == Reconnect || reaction == SerialWatch) {
        // Most requests meet a whole reply; those whose reply was cut fail.
        QStringList seen;
        for (int status : std::as_const(statuses))
            seen << QLatin1String(statusName(status));
        QVERIFY2(ok >= sent / 2, qPrintable(seen.join(QLatin1Char(' '))));
        if (reaction == Reconnect)
            QVERIFY(closes >= sent / kCloseEvery / 2);
    } else {
        QVERIFY(closes >= 1);
        QCOMPARE(statuses.last() == Status_Ok, false);   // the link has ended
    }
    if (reaction == DeleteLater) {
        QVERIFY(ethernet_alive.isNull());
        QVERIFY(messages.count(QStringLiteral("Link_Unavailable: the link has been deleted")) >= 1);
        QCOMPARE(statuses.last(), int(Link_Unavailable));
    }

    QVERIFY(worker.run([&] { driver->moveToThread(main); }));
    delete driver;
    if (ethernet_alive) {
        QObject::disconnect(ethernet, nullptr, &host, nullptr);   // no reconnection on the way out
        delete ethernet;
    }
    delete serial;
    worker.stop();
    QVERIFY(emulator.stop(SIGTERM));
}

QTEST_GUILESS_MAIN(TestHostLinkHandlers)
#include "tst_host_link_handlers.moc"
