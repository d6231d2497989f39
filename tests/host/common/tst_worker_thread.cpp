// The hosts' worker thread against the ways a host may end it: stop() while
// other threads still post and run calls, Qt's own quit() on its thread,
// deletions asked for just before the end, adoption and calls after it, and
// calls that throw. Each call returns within a second with the result its
// header gives, never a hang.
#include <QObject>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "MessageLog.h"
#include "WorkerThread.h"

namespace {
constexpr auto kReturnWithin = std::chrono::seconds(1);

// Runs call in a thread of its own; false when it has not returned in time
// (the thread is then left to itself: the test has failed already).
bool returnsInTime(std::function<void()> call)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([call, done] {
        call();
        done->set_value();
    }).detach();
    return finished.wait_for(kReturnWithin) == std::future_status::ready;
}
} // namespace

class TestWorkerThread : public QObject
{
    Q_OBJECT

private slots:
    void runAndPostWhileStopping();
    void afterQtQuit();
    void deleteLaterBeforeStop();
    void refusedAfterStop();
    void throwingCalls();
    void startAgain();
};

void TestWorkerThread::runAndPostWhileStopping()
{
    // Four threads run and post calls back to back while this one stops the
    // worker: every call taken is run, every other one refused, none hangs.
    for (int round = 0; round < 20; ++round) {
        WorkerThread worker;
        std::atomic<bool> go{false};
        std::atomic<int> ran{0};
        std::atomic<int> taken{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([&, t] {
                while (!go) {
                }
                for (int i = 0; i < 200; ++i) {
                    const bool accepted = t % 2 ? worker.run([&ran] { ++ran; })
                                                : worker.post([&ran] { ++ran; });
                    ++(accepted ? taken : refused);
                }
            });
        }
        go = true;
        QVERIFY(returnsInTime([&worker] { worker.stop(); }));
        for (std::thread &caller : callers)
            caller.join();
        QCOMPARE(ran.load(), taken.load());
        QCOMPARE(taken + refused, 800);
        QVERIFY(!worker.isRunning());
    }
}

void TestWorkerThread::afterQtQuit()
{
    // A host that ends the loop the Qt way, on the adopted thread itself.
    WorkerThread worker;
    QObject resident;   // keeps the thread's QThread alive while it is waited for
    QVERIFY(worker.adopt(&resident));
    QThread *thread = worker.thread();
    QVERIFY(thread);
    thread->quit();
    QVERIFY(thread->wait(5000));
    QVERIFY(!worker.isRunning());
    QVERIFY(!worker.thread());
    std::atomic<bool> ran{false};
    bool posted = true;
    bool run = true;
    QVERIFY(returnsInTime([&] { posted = worker.post([&ran] { ran = true; }); }));
    QVERIFY(returnsInTime([&] { run = worker.run([&ran] { ran = true; }); }));
    QVERIFY(!posted);
    QVERIFY(!run);
    QVERIFY(!ran);
    QVERIFY(returnsInTime([&worker] { worker.stop(); }));
}

void TestWorkerThread::deleteLaterBeforeStop()
{
    WorkerThread worker;
    auto *object = new QObject;
    std::atomic<bool> deleted{false};
    QObject::connect(object, &QObject::destroyed, [&deleted] { deleted = true; });
    QVERIFY(worker.adopt(object));
    object->deleteLater();
    // And one asked for by a call that runs after the loop has been told to end.
    auto *late = new QObject;
    std::atomic<bool> late_deleted{false};
    QObject::connect(late, &QObject::destroyed, [&late_deleted] { late_deleted = true; });
    QVERIFY(worker.adopt(late));
    QVERIFY(worker.post([late] { QThread::msleep(20); late->deleteLater(); }));
    QVERIFY(returnsInTime([&worker] { worker.stop(); }));
    QVERIFY(deleted);
    QVERIFY(late_deleted);
}

void TestWorkerThread::refusedAfterStop()
{
    WorkerThread worker;
    worker.stop();
    QObject object;
    bool adopted = true;
    QVERIFY(returnsInTime([&] { adopted = worker.adopt(&object); }));
    QVERIFY(!adopted);
    QCOMPARE(object.thread(), QThread::currentThread());
    bool ran = false;
    QVERIFY(!worker.post([&ran] { ran = true; }));
    QVERIFY(!worker.run([&ran] { ran = true; }));
    QVERIFY(!ran);
    QVERIFY(!worker.thread());
}

void TestWorkerThread::throwingCalls()
{
    WorkerThread worker;
    MessageLog messages;
    bool caught = false;
    try {
        worker.run([] { throw std::runtime_error("no device"); });
    } catch (const std::runtime_error &error) {
        caught = QByteArray(error.what()) == "no device";
    }
    QVERIFY(caught);
    QVERIFY(worker.post([] { throw std::runtime_error("posted"); }));
    QVERIFY(worker.post([] { throw 42; }));
    int after = 0;
    QVERIFY(worker.run([&after] { after = 1; }));   // the loop goes on
    QCOMPARE(after, 1);
    QCOMPARE(messages.messages(),
             (QStringList{QStringLiteral("WorkerThread: a posted call threw an exception: posted"),
                          QStringLiteral("WorkerThread: a posted call threw an exception")}));
}

void TestWorkerThread::startAgain()
{
    WorkerThread worker;
    QThread *first = worker.thread();
    first->quit();
    QTRY_VERIFY_WITH_TIMEOUT(!worker.isRunning(), 5000);
    worker.start();
    QVERIFY(worker.isRunning());
    int ran = 0;
    QVERIFY(worker.run([&ran] { ran = 1; }));
    QCOMPARE(ran, 1);
}

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_worker_thread.moc"
