// The driver core among a host's threads: a link that lives in another thread
// than the request is used there, by its own thread, and never moved;
// when its thread cannot hand it over, the request ends with Link_Unavailable
// and one warning within its budget; requests and pass-throughs started from
// the driver's own answer handlers run after that answer instead of waiting
// for themselves; a pass-through from another thread meets a driver that is
// being deleted without touching freed memory.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
    void settingsCopiedAtTheSignal();
    void settingsBeforeAPassThrough();
    void gateServesInArrivalOrder();
    void wrongThreadDeleteWaitsForTheRequest();
    void linkThreadEndsDuringARequest();
};

namespace {
constexpr int kBudgetMs = 300;
// Far beyond any wait of the driver: only tells a hang from an answer.
constexpr int kHangMs = 10000;
const QString kSilentWarning = QStringLiteral(
    "Link_Unavailable: the link's thread did not serve the request within %1 ms "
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
    // event loop, so it cannot serve the request's use of the link.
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

    // The late turn of this thread, once it runs its loop again, finds nothing
    // to do; with the loop running, the next request is served.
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
    // A link with a parent object (which could not change threads) is served
    // where it lives, like any other.
    CoreLink core(ScriptedPeer::Tcp, kBudgetMs);
    QVERIFY(core.isValid());
    answerEverything(core.peer());
    QObject parent;
    core.link()->setParent(&parent);
    WorkerThread worker;
    worker.adopt(&core.driver());
    ResponseLog log(core.driver());
    MessageLog messages;
    read(core.driver(), QStringLiteral("A"));
    QTRY_COMPARE_WITH_TIMEOUT(log.all().size(), 1, kHangMs);
    QCOMPARE(describe(log.all()), QStringList{response(Status_Ok, "A...", "A")});
    QCOMPARE(messages.messages(), QStringList());
    QCOMPARE(core.link()->thread(), QThread::currentThread());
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

void TestCoreThreads::settingsCopiedAtTheSignal()
{
    // The host changes the settings block and emits the settings signal over
    // and over, from its thread, while requests run in the driver's thread;
    // it writes the block again at once, as it may. Each request runs with
    // one whole block as the host left it at one of its signals.
    constexpr int kChanges = 300000;
    constexpr int kChangesPerRequest = 3000;
    CoreLink core(ScriptedPeer::Tcp, kHangMs);
    QVERIFY(core.isValid());
    answerEverything(core.peer());
    TrivialDriver &driver = core.driver();
    auto *block = static_cast<DrvEthernet *>(core.link());
    WorkerThread worker;
    worker.adopt(&driver);
    worker.adopt(block);
    ResponseLog log(driver);

    // What each request saw: aux_value1 names the change; the others follow from it.
    struct Seen { int change, aux2, timeout; bool length; };
    std::mutex seen_lock;
    std::vector<Seen> seen;
    driver.after_execute = [&] {
        const std::lock_guard<std::mutex> guard(seen_lock);
        seen.push_back({driver.aux_value1_, driver.aux_value2_, driver.recv_timeout_,
                        driver.reply_wait_.isLengthDriven()});
    };
    const auto change = [block](int i) {
        block->aux_value1 = i;
        block->aux_value2 = -i;
        block->recv_timeout = kHangMs + i % 7;
        block->params.insert(QStringLiteral("reply_wait"), i % 2 ? QStringLiteral("length")
                                                                  : QStringLiteral("prescribed"));
        block->params.insert(QStringLiteral("change"), i);   // grows and reshapes the map
        if (i % 3 == 0)
            block->params.remove(QStringLiteral("change"));
    };
    int asked = 0;
    for (int i = 1; i <= kChanges; ++i) {
        change(i);
        emit driver.SigUpdateDrvEthernet();
        if (i % kChangesPerRequest == 0) {
            read(driver, QStringLiteral("A"));
            ++asked;
        }
    }
    change(0);   // written once more after the last signal: never in force
    QVERIFY(log.waitFor(asked, kHangMs));
    worker.run([] {});   // after the settings slots still queued behind the last request
    QCOMPARE(log.all().size(), asked);
    for (const Response &answer : log.all())
        QCOMPARE(answer.status, int(Status_Ok));
    const std::lock_guard<std::mutex> guard(seen_lock);
    QCOMPARE(int(seen.size()), asked);
    for (const Seen &s : seen) {
        QVERIFY2(s.change >= 1, qPrintable(QString::number(s.change)));
        QCOMPARE(s.aux2, -s.change);
        QCOMPARE(s.timeout, kHangMs + s.change % 7);
        QCOMPARE(s.length, s.change % 2 == 1);
    }
    // The last signal's block is in force once the queue has run dry.
    QCOMPARE(driver.aux_value1_, kChanges);
    QThread *here = QThread::currentThread();
    worker.run([&] {
        driver.moveToThread(here);
        block->moveToThread(here);
    });
}

void TestCoreThreads::settingsBeforeAPassThrough()
{
    // The settings slot waits in the driver's queue behind a busy worker; a
    // pass-through the host calls after its signal runs with the new block.
    constexpr int kNewBudgetMs = 600;
    CoreLink core(ScriptedPeer::Tcp, 50);
    QVERIFY(core.isValid());
    core.peer().setResponder([](const QByteArray &) { return ScriptedPeer::Reply(); });   // silent
    TrivialDriver &driver = core.driver();
    WorkerThread worker;
    worker.adopt(&driver);
    ResponseLog log(driver);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    worker.post([released] { released.wait(); });

    auto *block = static_cast<DrvEthernet *>(core.link());
    block->recv_timeout = kNewBudgetMs;
    emit driver.SigUpdateDrvEthernet();
    QElapsedTimer clock;
    clock.start();
    driver.TransparentSend("raw");
    const qint64 waited = clock.elapsed();
    release.set_value();
    QCOMPARE(describe(log.all()), QStringList{passThrough(Command_Timeout, QByteArray())});
    QVERIFY2(waited >= kNewBudgetMs, qPrintable(QString::number(waited)));
    QThread *here = QThread::currentThread();
    worker.run([&] { driver.moveToThread(here); });
}

void TestCoreThreads::gateServesInArrivalOrder()
{
    // Eight host threads call the pass-through back to back for a few
    // seconds, so that most calls wait for the lock. Calls are served in the
    // order they arrived: a call that came clearly later (by more than the
    // margin, which covers the steps between the clock and the gate) is never
    // served first, and no call waits longer than the calls ahead of it take.
    constexpr int kThreads = 8;
    constexpr qint64 kRunMs = 4000;
    constexpr qint64 kMarginMs = 25;
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.setSplitter(frameOrRaw);
    answerEverything(peer);
    DrvEthernet link;
    link.recv_timeout = kHangMs;
    link.connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    QVERIFY(link.waitForConnected(kHangMs));
    TrivialDriver driver(nullptr, &link);
    driver.interval_timeout_ = 2;   // an exchange settles after 11 polls
    WorkerThread worker;
    worker.adopt(&driver);
    worker.adopt(&link);

    struct Call { qint64 arrived_ms, answered_ms; int order; int status; };
    QElapsedTimer clock;
    clock.start();
    int answered = 0;   // written under the request lock only
    thread_local Call *t_call = nullptr;
    QObject::connect(&driver, &DrvInterface::SigTransparentResponse, &driver, [&](QByteArray, int status) {
        t_call->answered_ms = clock.elapsed();
        t_call->order = answered++;
        t_call->status = status;
    }, Qt::DirectConnection);
    std::vector<std::vector<Call>> calls(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (clock.elapsed() < kRunMs) {
                Call call{clock.elapsed(), 0, -1, -1};
                t_call = &call;
                driver.TransparentSend("raw");
                calls[t].push_back(call);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    std::vector<Call> all;
    for (const std::vector<Call> &mine : calls)
        all.insert(all.end(), mine.begin(), mine.end());
    std::sort(all.begin(), all.end(), [](const Call &a, const Call &b) { return a.order < b.order; });
    QVERIFY(all.size() > size_t(4 * kThreads));
    qint64 longest_exchange_ms = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        QCOMPARE(all[i].order, int(i));
        QCOMPARE(all[i].status, int(Status_Ok));
        if (i > 0)
            longest_exchange_ms = qMax(longest_exchange_ms, all[i].answered_ms - all[i - 1].answered_ms);
    }
    int out_of_order = 0;
    QString first;
    for (const Call &a : all) {
        for (const Call &b : all) {
            if (a.arrived_ms + kMarginMs < b.arrived_ms && a.order > b.order && ++out_of_order == 1)
                first = QStringLiteral("arrived at %1 ms, served %2th; one that arrived at %3 ms served %4th")
                            .arg(a.arrived_ms).arg(a.order).arg(b.arrived_ms).arg(b.order);
        }
    }
    QVERIFY2(out_of_order == 0, qPrintable(QString::number(out_of_order) + QLatin1String(" pairs, e.g. ") + first));
    for (const Call &call : all) {
        const qint64 waited_ms = call.answered_ms - call.arrived_ms;
        QVERIFY2(waited_ms <= (kThreads + 1) * longest_exchange_ms + kMarginMs,
                 qPrintable(QStringLiteral("%1 ms, exchanges up to %2 ms").arg(waited_ms).arg(longest_exchange_ms)));
    }
    QThread *here = QThread::currentThread();
    worker.run([&] {
        driver.moveToThread(here);
        link.moveToThread(here);
    });
}

void TestCoreThreads::wrongThreadDeleteWaitsForTheRequest()
{
    // Driver and link in a worker; while a request waits there for a slow
    // reply, the host deletes the driver from its own thread. The deletion
    // waits for the request (which answers), with one warning.
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.setResponder([](const QByteArray &request) {
        return answer(TrivialDriver::reply(request.mid(2, 1), 6), 300);
    });
    DrvEthernet link;
    link.recv_timeout = kHangMs;
    link.connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    QVERIFY(link.waitForConnected(kHangMs));
    auto *driver = new TrivialDriver(nullptr, &link);
    WorkerThread worker;
    worker.adopt(driver);
    worker.adopt(&link);
    ResponseLog log(*driver);
    MessageLog messages;
    read(*driver, QStringLiteral("A"));
    QVERIFY(peer.waitForRequests(1, kHangMs));
    delete driver;
    QCOMPARE(describe(log.all()), QStringList{response(Status_Ok, "A...", "A")});
    QCOMPARE(messages.messages(), QStringList{QStringLiteral(
        "DriverBasic: deleted from another thread while a request runs; the deletion waits for it to end "
        "(delete a driver in its own thread, or use deleteLater())")});
    QThread *here = QThread::currentThread();
    worker.run([&] { link.moveToThread(here); });
}

void TestCoreThreads::linkThreadEndsDuringARequest()
{
    // The link lives in a worker of its own, the driver in another. While a
    // request waits for a slow reply, the link's worker ends: the request
    // ends with Link_Unavailable and the one warning, well before its budget.
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.setResponder([](const QByteArray &request) {
        return answer(TrivialDriver::reply(request.mid(2, 1), 6), 500);
    });
    auto *link = new DrvEthernet;
    link->recv_timeout = kHangMs;
    link->connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    QVERIFY(link->waitForConnected(kHangMs));
    TrivialDriver driver(nullptr, link);
    WorkerThread home;
    WorkerThread worker;
    QVERIFY(home.adopt(link));
    QVERIFY(worker.adopt(&driver));
    ResponseLog log(driver);
    MessageLog messages;
    QElapsedTimer clock;
    clock.start();
    read(driver, QStringLiteral("A"));
    QVERIFY(peer.waitForRequests(1, kHangMs));
    home.stop();
    QVERIFY(log.waitFor(1, kHangMs));
    QVERIFY(clock.elapsed() < kHangMs);
    QCOMPARE(describe(log.all()), QStringList{response(Link_Unavailable, QByteArray(), "A")});
    QCOMPARE(messages.messages(), QStringList{kFinishedWarning});
    QThread *here = QThread::currentThread();
    worker.run([&] { driver.moveToThread(here); });
    messages.clear();
    delete link;   // from a thread that is not its own any more: Qt may say so
}

QTEST_GUILESS_MAIN(TestCoreThreads)
#include "tst_core_threads.moc"
