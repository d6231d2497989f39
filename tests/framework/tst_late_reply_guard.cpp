// The late-reply guard over real links: after a request that gave up on its
// reply, the next request with another frame waits for a quiet line and
// drops what arrives meanwhile; a retry of the same frame does not wait; the
// stop flag ends the guard; a line that never goes quiet ends it after a
// bounded time; "late_reply_guard_ms" sets the guard time, 0 turns it off.
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "CoreLink.h"
#include "DrvBase.h"
#include "DrvStatus.h"
#include "MessageLog.h"
#include "TrivialDriver.h"

class TestLateReplyGuard : public QObject
{
    Q_OBJECT

private slots:
    void lateReply_data();
    void lateReply();
    void quietLine_data();
    void quietLine();
    void streamNeverStops_data();
    void streamNeverStops();
    void stopDuringGuard_data();
    void stopDuringGuard();
    void parameter_data();
    void parameter();
};

namespace {
constexpr int kBudgetMs = 100;
constexpr int kLateMs = 160;   // the answer comes after the request gave up
const QByteArray kLate = TrivialDriver::reply("late", 6);
const QByteArray kOwn = TrivialDriver::reply("own", 6);
const QString kDiscarded = QStringLiteral("late reply discarded: 6 bytes");
// Generous: no request here takes a tenth of it unless it hangs.
constexpr int kHangMs = 5000;

ScriptedPeer::Reply silence()
{
    return ScriptedPeer::Reply();
}

// Sets a link parameter and has the driver read the settings again.
void setParameter(CoreLink &core, const QString &name, const QVariant &value)
{
    auto *settings = dynamic_cast<DrvBase *>(core.link());
    settings->params.insert(name, value);
    if (core.driver().serial_)
        emit core.driver().SigUpdateDrvSerial();
    else
        emit core.driver().SigUpdateDrvEthernet();
}

struct Timed
{
    QList<Response> got;
    qint64 ms = 0;
};

template <typename Request>
Timed timed(Request request)
{
    QElapsedTimer clock;
    clock.start();
    Timed result;
    result.got = request();
    result.ms = clock.elapsed();
    return result;
}

// A guard column beside the link kinds: the default, and a parameter value.
void kindAndGuardTable()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("guard_ms");   // -1: not set; else late_reply_guard_ms
    forEachKind([](const char *tag, int kind) {
        QTest::newRow(qPrintable(QStringLiteral("%1, default").arg(QLatin1String(tag)))) << kind << -1;
        QTest::newRow(qPrintable(QStringLiteral("%1, 0: no guard").arg(QLatin1String(tag)))) << kind << 0;
    });
}
} // namespace

void TestLateReplyGuard::lateReply_data()
{
    kindAndGuardTable();
}

void TestLateReplyGuard::lateReply()
{
    // Read D times out, its answer comes late; then read E, and read D again.
    QFETCH(int, kind);
    QFETCH(int, guard_ms);
    CoreLink core(ScriptedPeer::Kind(kind), kBudgetMs);
    QVERIFY(core.isValid());
    if (guard_ms >= 0)
        setParameter(core, QStringLiteral("late_reply_guard_ms"), guard_ms);
    core.peer().queueReply(answer(kLate, kLateMs));
    // Without the guard E's own answer would make the reply too long; it stays away then.
    core.peer().queueReply(guard_ms == 0 ? silence() : ScriptedPeer::Reply(answer(kOwn)));
    MessageLog log;
    QCOMPARE(describe(core.read()), QStringList{response(Command_Timeout, QByteArray())});
    const QList<Response> other = core.read(QStringLiteral("unit"), QStringLiteral("E"));
    if (guard_ms == 0) {
        // The prescribed behaviour: the late answer to D is taken for E's.
        QCOMPARE(describe(other), QStringList{response(Status_Ok, QByteArray("late"))});
        QCOMPARE(log.count(kDiscarded), 0);
        return;
    }
    QCOMPARE(describe(other), QStringList{response(Status_Ok, QByteArray("own."))});
    QCOMPARE(log.count(kDiscarded), 1);
    QCOMPARE(core.peer().requests(), (QList<QByteArray>{CoreLink::requestFrame(),
                                                        CoreLink::requestFrame(QByteArray(), QStringLiteral("E"))}));
}

void TestLateReplyGuard::quietLine_data()
{
    kindTable();
}

void TestLateReplyGuard::quietLine()
{
    // Nothing comes late: the next request with another frame still waits
    // for the guard time first; a retry of the same frame does not, and takes
    // the late answer, which is its own.
    QFETCH(int, kind);
    CoreLink core(ScriptedPeer::Kind(kind), kBudgetMs);
    QVERIFY(core.isValid());
    core.peer().queueReply(silence());
    core.peer().queueReply(kOwn);
    MessageLog log;
    QCOMPARE(describe(core.read()), QStringList{response(Command_Timeout, QByteArray())});
    const Timed other = timed([&] { return core.read(QStringLiteral("unit"), QStringLiteral("E")); });
    QCOMPARE(describe(other.got), QStringList{response(Status_Ok, QByteArray("own."))});
    QVERIFY2(other.ms >= kBudgetMs - 5, qPrintable(QString::number(other.ms)));
    QCOMPARE(log.count(kDiscarded), 0);

    // A retry: read E times out, its answer comes late and is the retry's.
    core.driver().retry_count_ = 1;
    core.peer().queueReply(answer(kLate, kLateMs));
    core.peer().queueReply(silence());
    QCOMPARE(describe(core.read(QStringLiteral("unit"), QStringLiteral("E"))),
             QStringList{response(Status_Ok, QByteArray("late"))});
    QCOMPARE(log.count(kDiscarded), 0);
    QCOMPARE(core.peer().requestCount(), 4);
}

void TestLateReplyGuard::streamNeverStops_data()
{
    kindTable();
}

void TestLateReplyGuard::streamNeverStops()
{
    // A line that never goes quiet ends the guard after a bounded time; the
    // request then goes out into the noise and fails as the noise makes it.
    QFETCH(int, kind);
    CoreLink core(ScriptedPeer::Kind(kind), kBudgetMs);
    QVERIFY(core.isValid());
    core.peer().queueReply(silence());
    core.peer().queueReply(silence());
    QCOMPARE(describe(core.read()), QStringList{response(Command_Timeout, QByteArray())});
    std::atomic<bool> streaming{true};
    std::thread noise([&] {
        for (int i = 0; i < 400 && streaming; ++i) {   // 4 s at most
            core.peer().send("n");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    MessageLog log;
    const Timed other = timed([&] { return core.read(QStringLiteral("unit"), QStringLiteral("E")); });
    streaming = false;
    noise.join();
    QCOMPARE(other.got.size(), 1);
    QVERIFY(other.got.first().status != Status_Ok);
    // Four guard times and the request's own budget, with room for a loaded machine.
    QVERIFY2(other.ms < 4 * kBudgetMs + kBudgetMs + 1500, qPrintable(QString::number(other.ms)));
    QVERIFY(other.ms >= 4 * kBudgetMs - 5);
    QCOMPARE(log.messages().filter(QStringLiteral("late reply discarded:")).size(), 1);
}

void TestLateReplyGuard::stopDuringGuard_data()
{
    kindTable();
}

void TestLateReplyGuard::stopDuringGuard()
{
    // The stop flag ends the guard at once; the frame does not go out, and
    // the guard still stands for the next request.
    QFETCH(int, kind);
    CoreLink core(ScriptedPeer::Kind(kind), kBudgetMs);
    QVERIFY(core.isValid());
    setParameter(core, QStringLiteral("late_reply_guard_ms"), kHangMs);
    core.peer().queueReply(silence());
    QCOMPARE(describe(core.read()), QStringList{response(Command_Timeout, QByteArray())});
    std::thread host([&core] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        core.driver().stop_flag_ = true;
    });
    MessageLog log;
    const Timed stopped = timed([&] { return core.read(QStringLiteral("unit"), QStringLiteral("E")); });
    host.join();
    QCOMPARE(describe(stopped.got), QStringList{response(Dcc_Stop, QByteArray())});
    QVERIFY2(stopped.ms < kHangMs, qPrintable(QString::number(stopped.ms)));
    QCOMPARE(log.count(QStringLiteral("Dcc_Stop")), 1);
    QCOMPARE(core.peer().requestCount(), 1);

    core.driver().stop_flag_ = false;
    setParameter(core, QStringLiteral("late_reply_guard_ms"), kBudgetMs);
    core.peer().queueReply(kOwn);
    const Timed next = timed([&] { return core.read(QStringLiteral("unit"), QStringLiteral("E")); });
    QCOMPARE(describe(next.got), QStringList{response(Status_Ok, QByteArray("own."))});
    QVERIFY2(next.ms >= kBudgetMs - 5, qPrintable(QString::number(next.ms)));
}

void TestLateReplyGuard::parameter_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("guard_ms");    // the guard time in force: -1 the request's budget
    QTest::addColumn<QString>("warning");
    QTest::newRow("number") << QVariant(300) << 300 << QString();
    QTest::newRow("text") << QVariant(QStringLiteral("250")) << 250 << QString();
    QTest::newRow("zero") << QVariant(0) << 0 << QString();
    const QString refused = QStringLiteral(
        "late_reply_guard_ms: \"%1\" is no number of milliseconds from 0 on; the request's budget stays the guard time");
    QTest::newRow("negative") << QVariant(-5) << -1 << refused.arg(QStringLiteral("-5"));
    QTest::newRow("not a number") << QVariant(QStringLiteral("soon")) << -1 << refused.arg(QStringLiteral("soon"));
}

void TestLateReplyGuard::parameter()
{
    QFETCH(QVariant, value);
    QFETCH(int, guard_ms);
    QFETCH(QString, warning);
    CoreLink core(ScriptedPeer::Tcp, kBudgetMs);
    QVERIFY(core.isValid());
    {
        MessageLog log;
        setParameter(core, QStringLiteral("late_reply_guard_ms"), value);
        QCOMPARE(log.messages(), warning.isEmpty() ? QStringList() : QStringList{warning});
    }
    core.peer().queueReply(silence());
    core.peer().queueReply(kOwn);
    MessageLog log;
    QCOMPARE(describe(core.read()), QStringList{response(Command_Timeout, QByteArray())});
    const Timed other = timed([&] { return core.read(QStringLiteral("unit"), QStringLiteral("E")); });
    QCOMPARE(describe(other.got), QStringList{response(Status_Ok, QByteArray("own."))});
    const int waited_ms = guard_ms < 0 ? kBudgetMs : guard_ms;
    QVERIFY2(other.ms >= waited_ms - 5, qPrintable(QString::number(other.ms)));
    // Looking the parameter up added nothing else to the host's block.
    QCOMPARE(dynamic_cast<DrvBase *>(core.link())->params.keys(), QStringList{QStringLiteral("late_reply_guard_ms")});
}

QTEST_GUILESS_MAIN(TestLateReplyGuard)
#include "tst_late_reply_guard.moc"
