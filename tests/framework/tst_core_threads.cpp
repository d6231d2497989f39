// The driver core among a host's threads: a link that lives in another thread
// than the request is brought over for the request and sent home after it;
// when its thread cannot hand it over, the request ends with Link_Unavailable
// and one warning within its budget; requests and pass-throughs started from
// the driver's own answer handlers run after that answer instead of waiting
// for themselves; a pass-through from another thread meets a driver that is
// being deleted without touching freed memory.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "BlockingSleep.h"
#include "CoreLink.h"
#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "WorkerThread.h"
#include "MessageLog.h"
#include "TrivialDriver.h"

class TestCoreThreads : public QObject
{
    Q_OBJECT

private slots:
    void linkOwnerBlocked_data();
    void linkOwnerBlocked();
    void linkOwnerFinished();
    void linkWithParent();
    void requestsFromAnswerHandlers_data();
    void requestsFromAnswerHandlers();
    void passThroughMeetsDeleteLater();
};

namespace {
constexpr int kBudgetMs = 300;
// Far beyond any wait of the driver: only tells a hang from an answer.
constexpr int kHangMs = 10000;
const QString kSilentWarning = QStringLiteral(
    "Link_Unavailable: the link's thread did not hand the link over within %1 ms "
    "(it is blocked or runs no event loop)").arg(kBudgetMs);
const QString kFinishedWarning = QStringLiteral("Link_Unavailable: the link's thread has finished");

// The peer answers a driver frame with the device letter, anything else with "RAW".
void answerEverything(ScriptedPeer &peer)
{
    peer.setResponder([](const QByteArray &request) {
        if (request.startsWith('\x02'))
            return answer(TrivialDriver::reply(request.mid(2, 1), 6));
        return answer("RAW");
    });
}

bool nothingSent(ScriptedPeer &peer)
{
    return !peer.waitForRequests(1, 100) && peer.pendingInput().isEmpty();
}

void read(TrivialDriver &driver, const QString &unit)
{
    emit driver.SigGetValuesByteArray(unit, QStringLiteral("link"), 1, CoreLink::address(unit));
}

} // namespace

void TestCoreThreads::linkOwnerBlocked_data()
{
    kindTable();
}

void TestCoreThreads::linkOwnerBlocked()
{
    // The documented start-up: the link stays in this thread, the driver goes
    // to a worker. Then this thread blocks until the answer is in, running no
    // event loop, so it cannot hand the link over.
    QFETCH(int, kind);
    CoreLink core(static_cast<ScriptedPeer::Kind>(kind), kBudgetMs);
    QVERIFY(core.isValid());
    answerEverything(core.peer());
    TrivialDriver &driver = core.driver();
    WorkerThread worker;
    worker.adopt(&driver);
    ResponseLog log(driver);
    MessageLog messages;

    QElapsedTimer clock;
    clock.start();
    read(driver, QStringLiteral("A"));
    QVERIFY(log.waitFor(1, kHangMs));
    const qint64 waited = clock.elapsed();
    QCOMPARE(describe(log.all()), QStringList{response(Link_Unavailable, QByteArray(), "A")});
    QVERIFY2(waited >= kBudgetMs, qPrintable(QString::number(waited)));
    QCOMPARE(messages.messages(), QStringList{kSilentWarning});
    QVERIFY(nothingSent(core.peer()));

    // The hand-over that arrives late, once this thread runs its loop again,
    // leaves the link here; with the loop running, the next request is served.
    QTest::qWait(50);
    QCOMPARE(core.link()->thread(), QThread::currentThread());
    read(driver, QStringLiteral("B"));
    QTRY_COMPARE_WITH_TIMEOUT(log.all().size(), 2, kHangMs);
    QCOMPARE(describe(log.all()).last(), response(Status_Ok, "B...", "B"));
    QCOMPARE(core.link()->thread(), QThread::currentThread());
    QCOMPARE(messages.messages(), QStringList{kSilentWarning});

    QThread *here = QThread::currentThread();
    worker.run([&] { driver.moveToThread(here); });
}

void TestCoreThreads::linkOwnerFinished()
{
    CoreLink core(ScriptedPeer::Tcp, 60000);   // a wait for the budget would be noticed
    QVERIFY(core.isValid());
    answerEverything(core.peer());
    // The link was left in a thread that has ended.
    QThread gone;
    core.link()->moveToThread(&gone);
    gone.start();
    gone.quit();
    QVERIFY(gone.wait(kHangMs));
    ResponseLog log(core.driver());
    MessageLog messages;

    QElapsedTimer clock;
    clock.start();
    read(core.driver(), QStringLiteral("A"));
    core.driver().TransparentSend("raw");
    QVERIFY(clock.elapsed() < kHangMs);
    QCOMPARE(describe(log.all()), (QStringList{response(Link_Unavailable, QByteArray(), "A"),
                                               passThrough(Link_Unavailable, QByteArray())}));
    QCOMPARE(messages.messages(), (QStringList{kFinishedWarning, kFinishedWarning}));
    QVERIFY(nothingSent(core.peer()));
}

void TestCoreThreads::linkWithParent()
{
    // A Qt object with a parent cannot change threads.
    CoreLink core(ScriptedPeer::Tcp, kBudgetMs);
    QVERIFY(core.isValid());
    QObject parent;
    core.link()->setParent(&parent);
    WorkerThread worker;
    worker.adopt(&core.driver());
    ResponseLog log(core.driver());
    MessageLog messages;
    read(core.driver(), QStringLiteral("A"));
    QVERIFY(log.waitFor(1, kHangMs));
    QCOMPARE(describe(log.all()), QStringList{response(Link_Unavailable, QByteArray(), "A")});
    QCOMPARE(messages.messages(), QStringList{QStringLiteral(
        "Link_Unavailable: the link has a parent object, so it cannot move to the request's thread")});
    QVERIFY(nothingSent(core.peer()));
    QThread *here = QThread::currentThread();
    worker.run([&] { core.driver().moveToThread(here); });
    core.link()->setParent(nullptr);
}

void TestCoreThreads::requestsFromAnswerHandlers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("worker");
    forEachKind([](const char *k, int kind) {
        QTest::addRow("%s, driver in this thread, no event loop", k) << kind << false;
        QTest::addRow("%s, driver in a worker", k) << kind << true;
    });
}

void TestCoreThreads::requestsFromAnswerHandlers()
{
    // The usual "poll the next value" host: each answer's handler, connected
    // directly, asks for the next one, by request or by pass-through.
    QFETCH(int, kind);
    QFETCH(bool, worker);
    CoreLink core(static_cast<ScriptedPeer::Kind>(kind), 1000);
    QVERIFY(core.isValid());
    answerEverything(core.peer());
    TrivialDriver &driver = core.driver();
    driver.interval_timeout_ = 2;   // the pass-through settles after 11 or 51 polls
    ResponseLog log(driver);
    std::unique_ptr<WorkerThread> thread;
    if (worker) {
        thread.reset(new WorkerThread);
        thread->adopt(&driver);
    }
    // A read of A asks for B and then for a pass-through; B's answer asks for
    // C; the pass-through's answer asks for a second one and then for D.
    std::atomic<int> raw_answers{0};
    QObject::connect(&driver, &DrvInterface::SigResponse, &driver,
                     [&driver](QString unit, QString, QByteArray, int) {
                         if (unit == QLatin1String("A")) {
                             read(driver, QStringLiteral("B"));
                             driver.TransparentSend("raw");
                         } else if (unit == QLatin1String("B")) {
                             read(driver, QStringLiteral("C"));
                         }
                     }, Qt::DirectConnection);
    QObject::connect(&driver, &DrvInterface::SigTransparentResponse, &driver,
                     [&driver, &raw_answers](QByteArray, int) {
                         if (++raw_answers == 1) {
                             driver.TransparentSend("raw");
                             read(driver, QStringLiteral("D"));
                         }
                     }, Qt::DirectConnection);

    read(driver, QStringLiteral("A"));
    // In this thread the whole chain runs inside the emit; a worker needs this
    // thread's loop, where the link lives.
    QTRY_COMPARE_WITH_TIMEOUT(log.all().size(), 6, kHangMs);
    QTest::qWait(100);
    // Each runs after the answer that started it, in the order it was asked for.
    QCOMPARE(describe(log.all()), (QStringList{response(Status_Ok, "A...", "A"),
                                               response(Status_Ok, "B...", "B"),
                                               passThrough(Status_Ok, "RAW"),
                                               response(Status_Ok, "C...", "C"),
                                               passThrough(Status_Ok, "RAW"),
                                               response(Status_Ok, "D...", "D")}));
    if (thread) {
        QThread *here = QThread::currentThread();
        thread->run([&] { driver.moveToThread(here); });
    }
}

void TestCoreThreads::passThroughMeetsDeleteLater()
{
    // Driver and link in a worker; the host asks for the driver's deletion and,
    // before the worker gets to it, calls the pass-through from another thread.
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.setSplitter(frameOrRaw);
    answerEverything(peer);
    DrvEthernet link;
    link.recv_timeout = 5000;
    link.connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    QVERIFY(link.waitForConnected(kHangMs));
    auto *driver = new TrivialDriver(nullptr, &link);
    driver->interval_timeout_ = 5;
    WorkerThread worker;
    worker.adopt(driver);
    worker.adopt(&link);
    ResponseLog log(*driver);

    // The worker is held up until the pass-through is under way (it holds the
    // driver lock); only then does it come to the deletion.
    std::promise<void> held;
    worker.post([driver, &held] {
        held.set_value();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kHangMs && driver->mutex_.tryLock()) {
            driver->mutex_.unlock();
            blockingSleep(1);
        }
    });
    held.get_future().wait();
    driver->deleteLater();
    std::thread host([driver] { driver->TransparentSend("raw"); });
    host.join();
    QCOMPARE(describe(log.all()), QStringList{passThrough(Status_Ok, "RAW")});
    QCOMPARE(peer.requests(), QList<QByteArray>{"raw"});
    QThread *here = QThread::currentThread();
    worker.run([&] { link.moveToThread(here); });
}

QTEST_GUILESS_MAIN(TestCoreThreads)
#include "tst_core_threads.moc"
