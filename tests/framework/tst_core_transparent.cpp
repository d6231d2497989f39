// The raw pass-through over real links: the answer is whatever the device
// sends until the byte count settles, silence and an answer that keeps
// growing end as a time-out, stale input is dropped, and no link answers at once.
// The budget is wall-clock time, and a device that streams without pause
// leaves the exchange within bounded memory.
#include <QElapsedTimer>
#include <QHostAddress>
#include <QtTest>

#include <atomic>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BlockingSleep.h"
#include "CoreLink.h"
#include "DrvEthernet.h"
#include "DrvStatus.h"
#include "MessageLog.h"
#include "ProcessMemory.h"
#include "TrivialDriver.h"

class TestCoreTransparent : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void silence_data();
    void silence();
    void answerInParts_data();
    void answerInParts();
    void growingAnswer_data();
    void growingAnswer();
    void serialPausesForTransmission();
    void noLink();
    void streamingPeer();
};

namespace {
constexpr int kBudgetMs = 400;
constexpr int kHangGuardMs = 10000;
constexpr int kSilentBudgetMs = 100;
// What a loaded machine adds to ten polls of a silent device.
constexpr int kSlackMs = 500;

// Poll steps that keep the settle time (11 polls on TCP, 51 on a serial
// link) well above the gaps the peer leaves inside one answer.
int pollStep(int kind)
{
    return kind == ScriptedPeer::Tcp ? 5 : 2;
}

// A driver on the link of kind with the given poll step and receive budget.
void tune(CoreLink &core, int step, int budget)
{
    core.driver().interval_timeout_ = step;
    core.driver().recv_timeout_ = budget;
}

// A TCP peer on 127.0.0.1 that, once a client connects, sends without pause
// until told to stop (or a minute has passed).
class StreamingPeer
{
public:
    StreamingPeer()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
            || ::listen(listen_, 1) != 0
            || ::getsockname(listen_, reinterpret_cast<sockaddr *>(&addr), &size) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~StreamingPeer()
    {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(listen_);
    }
    quint16 port() const { return port_; }
    qint64 sent() const { return sent_; }

private:
    void run()
    {
        const int client = ::accept(listen_, nullptr, nullptr);
        if (client < 0)
            return;
        const QByteArray chunk(64 * 1024, 'S');
        QElapsedTimer clock;
        clock.start();
        while (!stop_ && clock.elapsed() < 60000) {
            const ssize_t n = ::send(client, chunk.constData(), size_t(chunk.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                sent_ += n;
            else
                std::this_thread::yield();
        }
        ::close(client);
    }

    int listen_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
    std::thread thread_;
};

} // namespace

void TestCoreTransparent::answers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("stale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("split");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("budget");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("ba");

    const QByteArray every = everyByteValue();
    const QByteArray none;
    const QByteArray hello("hello world");
    forEachKind([&](const char *k, int kind) {
        const int step = pollStep(kind);
        QTest::addRow("%s: at once", k) << kind << none << hello << 0 << -1 << step << kBudgetMs
                                        << Status_Ok << hello;
        QTest::addRow("%s: after 30 ms", k) << kind << none << hello << 30 << -1 << step << kBudgetMs
                                            << Status_Ok << hello;
        QTest::addRow("%s: two parts, 10 ms apart", k) << kind << none << hello << 0 << 5 << step
                                                       << kBudgetMs << Status_Ok << hello;
        QTest::addRow("%s: stale bytes dropped", k) << kind << QByteArray("OLD") << QByteArray("new")
                                                    << 20 << -1 << step << kBudgetMs << Status_Ok
                                                    << QByteArray("new");
        QTest::addRow("%s: every byte value", k) << kind << none << every << 0 << -1 << step
                                                 << kBudgetMs << Status_Ok << every;
        const QByteArray burst(kind == ScriptedPeer::Tcp ? 256 * 1024 : 16 * 1024, '\x5A');
        QTest::addRow("%s: long burst", k) << kind << none << burst << 0 << -1 << step << kBudgetMs
                                           << Status_Ok << burst;
        // Settling takes 11 (TCP) or 51 (serial) polls after the first that sees
        // the answer: more than fit into these budgets.
        const int settle = (kind == ScriptedPeer::Tcp ? 12 : 52) * step;
        QTest::addRow("%s: budget shorter than the settle time", k)
            << kind << none << hello << 0 << -1 << step << settle - step << Command_Timeout << none;
        QTest::addRow("%s: settles on the poll that spends the budget", k)
            << kind << none << hello << 0 << -1 << step << settle << Command_Timeout << none;
        QTest::addRow("%s: budget of 10 ms at 1 ms a poll", k) << kind << none << hello << 0 << -1
                                                               << 1 << 10 << Command_Timeout << none;
    });
}

void TestCoreTransparent::answers()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, stale);
    QFETCH(QByteArray, bytes);
    QFETCH(int, delay);
    QFETCH(int, split);
    QFETCH(int, step);
    QFETCH(int, budget);
    QFETCH(int, status);
    QFETCH(QByteArray, ba);

    CoreLink core(static_cast<ScriptedPeer::Kind>(kind));
    QVERIFY(core.isValid());
    tune(core, step, budget);
    core.peer().queueReply(answer(bytes, delay, split, 10));
    if (!stale.isEmpty())
        core.leaveStale(stale);
    MessageLog messages;
    QCOMPARE(describe(core.transparent("ask")), QStringList{passThrough(status, ba)});
    QCOMPARE(core.driver().last_status_, status);
    QCOMPARE(core.peer().requests(), QList<QByteArray>{"ask"});
    QCOMPARE(messages.messages(), QStringList());
}

void TestCoreTransparent::silence_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("budget");
    QTest::addColumn<int>("latest");   // by when it must have ended, ms
    forEachKind([](const char *k, int kind) {
        const int latest = kSilentBudgetMs + kHangGuardMs;
        QTest::addRow("%s", k) << kind << pollStep(kind) << kSilentBudgetMs << latest;
        // A poll step below one millisecond still advances the count.
        QTest::addRow("%s: step 0", k) << kind << 0 << kSilentBudgetMs << latest;
        QTest::addRow("%s: step -5", k) << kind << -5 << kSilentBudgetMs << latest;
        // Each poll pauses for a step and, on TCP, lets the socket wait up to a
        // step more: the budget counts both, so it holds to within one step.
        QTest::addRow("%s: 100 ms a poll, budget of 1000 ms", k)
            << kind << 100 << 1000 << 1000 + 100 + kSlackMs;
    });
}

void TestCoreTransparent::silence()
{
    QFETCH(int, kind);
    QFETCH(int, step);
    QFETCH(int, budget);
    QFETCH(int, latest);

    CoreLink core(static_cast<ScriptedPeer::Kind>(kind));
    QVERIFY(core.isValid());
    tune(core, step, budget);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(describe(core.transparent("ask")),
             QStringList{passThrough(Command_Timeout, QByteArray())});
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= budget, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < latest, qPrintable(QString::number(elapsed)));
    QCOMPARE(core.peer().requests(), QList<QByteArray>{"ask"});
}

void TestCoreTransparent::answerInParts_data()
{
    kindTable();
}

void TestCoreTransparent::answerInParts()
{
    QFETCH(int, kind);
    constexpr int kGapMs = 30;
    const QByteArrayList parts{"one ", "two ", "three ", "four ", "five ", "six ", "seven"};

    CoreLink core(static_cast<ScriptedPeer::Kind>(kind));
    QVERIFY(core.isValid());
    tune(core, pollStep(kind), kBudgetMs);
    // Each gap is shorter than the settle time, all of them together are not.
    std::thread talker([&] {
        if (!core.peer().waitForRequests(1, 2000))
            return;
        for (const QByteArray &part : parts) {
            core.peer().send(part);
            blockingSleep(kGapMs);
        }
    });
    const QList<Response> got = core.transparent("ask");
    talker.join();
    QCOMPARE(describe(got), QStringList{passThrough(Status_Ok, parts.join())});
}

void TestCoreTransparent::growingAnswer_data()
{
    kindTable();
}

void TestCoreTransparent::growingAnswer()
{
    QFETCH(int, kind);
    constexpr int kGrowBudgetMs = 200;
    constexpr int kMaxChunks = 2000;

    CoreLink core(static_cast<ScriptedPeer::Kind>(kind));
    QVERIFY(core.isValid());
    tune(core, pollStep(kind), kGrowBudgetMs);
    // The device never stops talking: a byte every two milliseconds.
    std::atomic<bool> done{false};
    std::thread talker([&] {
        if (!core.peer().waitForRequests(1, 2000))
            return;
        for (int i = 0; i < kMaxChunks && !done; ++i) {
            core.peer().send("x");
            blockingSleep(2);
        }
    });
    QElapsedTimer clock;
    clock.start();
    const QList<Response> got = core.transparent("ask");
    const qint64 elapsed = clock.elapsed();
    done = true;
    talker.join();
    QCOMPARE(describe(got), QStringList{passThrough(Command_Timeout, QByteArray())});
    QVERIFY(elapsed >= kGrowBudgetMs);
    QVERIFY(elapsed < kGrowBudgetMs + kHangGuardMs);
}

void TestCoreTransparent::serialPausesForTransmission()
{
    CoreLink core(ScriptedPeer::Pty);
    QVERIFY(core.isValid());
    tune(core, pollStep(ScriptedPeer::Pty), kBudgetMs);
    core.driver().char_time_ = 20.0f;
    core.driver().character_3_5_ = 4;
    core.peer().queueReply(QByteArray("answer"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(describe(core.transparent("ask")), QStringList{passThrough(Status_Ok, "answer")});
    // The three bytes' time on the line and the gap pass before the first poll.
    QVERIFY(clock.elapsed() >= 3 * 20 + 4);
}

void TestCoreTransparent::noLink()
{
    TrivialDriver driver(nullptr, nullptr);
    driver.recv_timeout_ = 60000;   // a wait of this length would be noticed
    ResponseLog log(driver);
    QElapsedTimer clock;
    clock.start();
    driver.TransparentSend("ask");
    QVERIFY(clock.elapsed() < kHangGuardMs);
    QCOMPARE(describe(log.all()), QStringList{passThrough(Link_Unavailable, QByteArray())});
    QCOMPARE(driver.last_status_, Link_Unavailable);
    // The lock is free again.
    QVERIFY(driver.mutex_.tryLock());
    driver.mutex_.unlock();
}

void TestCoreTransparent::streamingPeer()
{
    // A device that sends without pause never settles: the exchange ends at
    // its budget with nothing, having taken in at most its limit of 1 MiB and
    // what the socket held at the last look, however much was sent.
    constexpr int kStreamBudgetMs = 1500;
    constexpr qint64 kHeldAtMostBytes = 1024 * 1024 + 32 * 1024 * 1024;
    StreamingPeer peer;
    QVERIFY(peer.port() != 0);
    DrvEthernet link;
    link.recv_timeout = kStreamBudgetMs;
    link.connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    QVERIFY(link.waitForConnected(2000));
    TrivialDriver driver(nullptr, &link);
    driver.interval_timeout_ = 5;
    ResponseLog log(driver);
    const qint64 peak_before = ProcessMemory::peakResidentBytes();
    QElapsedTimer clock;
    clock.start();
    driver.TransparentSend("raw");
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(describe(log.all()), QStringList{passThrough(Command_Timeout, QByteArray())});
    QVERIFY2(elapsed >= kStreamBudgetMs, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < kStreamBudgetMs + kHangGuardMs, qPrintable(QString::number(elapsed)));
    const qint64 held = link.QIODevice::bytesAvailable();
    QVERIFY2(held <= kHeldAtMostBytes, qPrintable(QString::number(held)));
    const qint64 growth = ProcessMemory::peakResidentBytes() - peak_before;
    QVERIFY2(growth < 2 * kHeldAtMostBytes, qPrintable(QString::number(growth)));
    qInfo("streamed %lld bytes, the link held %lld, peak memory grew by %lld bytes",
          peer.sent(), held, growth);
}

QTEST_GUILESS_MAIN(TestCoreTransparent)
#include "tst_core_transparent.moc"
