// The transaction loop over real links: how each kind of reply ends, how the
// reply wait's result is classified, composition failures, stale input, the
// send delay, and replies that no PLC would send.
#include <QElapsedTimer>
#include <QtTest>

#include <atomic>

#include "BlockingSleep.h"
#include "CoreLink.h"
#include "DrvStatus.h"
#include "MessageLog.h"
#include "TrivialDriver.h"

// Drives a scripted peer over real links and checks how one request and its reply end: the
// returned status and data, the logged lines, and how often the driver's hooks ran. Each test slot
// has a _data slot that fills a table, and Qt Test runs the slot once per row. A row builds its
// own CoreLink, sets the driver's knobs and scripts the peer before calling read() or write(),
// because that call blocks until the exchange is over. Several tests then reuse the same link, to
// show that leftovers of one exchange do not leak into the next.
class TestCoreTransaction : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void waitResults_data();
    void waitResults();
    void compositionFails_data();
    void compositionFails();
    void defaultReplyWait_data();
    void defaultReplyWait();
    void sendDelay_data();
    void sendDelay();
    void hostileReplies_data();
    void hostileReplies();
    void splitAnywhere_data();
    void splitAnywhere();
};

namespace {
const QByteArray kGood = TrivialDriver::reply("ok", 6);   // read data "ok.."
// Must stay well above the longest scripted pause, which is 40 ms, or good replies would end as
// time-outs. Rows that expect a time-out spend it in full.
constexpr int kBudgetMs = 150;
// A wait far beyond any budget here: a request still running then is hung.
constexpr int kHangGuardMs = 10000;

// The text is compared whole with the logged line, so spacing counts: lengthLine(5, 6) gives
// "Protocol_Invalid_Length: 5 ( 6 )", received first and expected in brackets.
QString lengthLine(int received, int expected)
{
    return QStringLiteral("Protocol_Invalid_Length: %1 ( %2 )").arg(received).arg(expected);
}

// After whatever came before, the link carries a clean exchange again.
void checkCleanNextRead(CoreLink &core)
{
    blockingSleep(50);   // leftovers of the last reply are on the line by now
    // With retries left, a first attempt spoiled by leftovers could be repeated and the failure
    // would go unseen.
    core.driver().retry_count_ = 0;
    // The data differs from the "ok.." of kGood, so an old reply taken for this one shows up in
    // the comparison.
    core.peer().queueReply(TrivialDriver::reply("new", 6));
    const QList<Response> got = core.read();
    // A failing QCOMPARE returns from this helper only, not from the test that called it. Callers
    // therefore make it their last step.
    QCOMPARE(describe(got), QStringList{response(Status_Ok, QByteArray("new."))});
}
} // namespace

void TestCoreTransaction::replies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("stale");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("delay");
    // Where the reply is cut in two: 2 sends two bytes, then the other four of a six-byte frame 30
    // ms later. -1 sends it in one piece.
    QTest::addColumn<int>("split");
    // Silence in ms after which the wait gives up on an incomplete reply. With 0 a short reply
    // runs into the budget instead, which is why the same five bytes give two different results
    // below.
    QTest::addColumn<int>("quiet");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("ba");
    QTest::addColumn<QStringList>("log");

    const QByteArray none;
    const QByteArray short5 = TrivialDriver::reply("ok", 5);
    const QStringList quiet;
    forEachKind([&](const char *k, int kind) {
        QTest::addRow("%s: at once", k) << kind << none << kGood << 0 << -1 << 0 << Status_Ok
                                        << QByteArray("ok..") << quiet;
        QTest::addRow("%s: after 40 ms", k) << kind << none << kGood << 40 << -1 << 0 << Status_Ok
                                            << QByteArray("ok..") << quiet;
        QTest::addRow("%s: two parts, 30 ms apart", k) << kind << none << kGood << 0 << 2 << 0
                                                       << Status_Ok << QByteArray("ok..") << quiet;
        QTest::addRow("%s: one byte short", k) << kind << none << short5 << 0 << -1 << 0
                                               << Command_Timeout << QByteArray()
                                               << QStringList{"Command_Timeout"};
        // Same five bytes as the row before, but 20 ms of silence ends the wait before the 150 ms
        // budget does. The result is then judged by length, 5 against 6, and not as a time-out.
        QTest::addRow("%s: one byte short, wait ends early", k)
            << kind << none << short5 << 0 << -1 << 20 << Protocol_Invalid_Length << QByteArray()
            << QStringList{lengthLine(5, 6)};
        // Surplus bytes are an error too: seven bytes are not cut down to the six expected, and
        // the frame is refused unparsed.
        QTest::addRow("%s: one byte long", k) << kind << none << TrivialDriver::reply("ok", 7) << 0
                                              << -1 << 0 << Protocol_Invalid_Length << QByteArray()
                                              << QStringList{lengthLine(7, 6)};
        QTest::addRow("%s: never", k) << kind << none << none << 0 << -1 << 0 << Command_Timeout
                                      << QByteArray() << QStringList{"Command_Timeout"};
        // A whole stale reply: taken for the answer unless it is dropped.
        QTest::addRow("%s: stale reply on the line", k)
            << kind << TrivialDriver::reply("OLD", 6) << kGood << 30 << -1 << 0 << Status_Ok
            << QByteArray("ok..") << quiet;
    });
}

void TestCoreTransaction::replies()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, stale);
    QFETCH(QByteArray, bytes);
    QFETCH(int, delay);
    QFETCH(int, split);
    QFETCH(int, quiet);
    QFETCH(int, status);
    QFETCH(QByteArray, ba);
    QFETCH(QStringList, log);

    CoreLink core(static_cast<ScriptedPeer::Kind>(kind), kBudgetMs);
    QVERIFY(core.isValid());
    core.driver().quiet_ms = quiet;
    core.peer().queueReply(answer(bytes, delay, split, 30));
    if (!stale.isEmpty())
        core.leaveStale(stale);
    // Set up after the stale bytes are in place and right before the read, so the comparison below
    // covers the messages of this exchange.
    MessageLog messages;
    const QList<Response> got = core.read();
    QCOMPARE(describe(got), QStringList{response(status, ba)});
    QCOMPARE(messages.messages(), log);
    // A reply of the wrong length never reaches the parser.
    QCOMPARE(core.driver().parse_calls, status == Status_Ok ? 1 : 0);
    // The peer may note the request later than read() returns, so wait for it before comparing.
    // The list must hold exactly one frame, which also shows that a failed read was not repeated
    // here.
    QVERIFY(core.peer().waitForRequests(1, 1000));
    QCOMPARE(core.peer().requests(), QList<QByteArray>{core.requestFrame()});
}

void TestCoreTransaction::waitResults_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("quiet");
    // The result forced on the reply wait through receive_override, whatever really came in over
    // the link.
    QTest::addColumn<int>("wait");
    QTest::addColumn<bool>("decoder");
    // The code the driver's own decoder returns. It matters only where the decoder column is true,
    // and 0 there means the reply is accepted.
    QTest::addColumn<int>("decoded");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("ba");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("parses");

    const QByteArray none;
    const QStringList quiet;
    const QString warning = QStringLiteral("Warning: recv failed. Should not be here.");
    QTest::newRow("unit not listed") << kGood << 0 << Unit_Not_Listed << false << 0
                                     << Unit_Not_Listed << none << quiet << 0;
    QTest::newRow("stop") << kGood << 0 << Dcc_Stop << false << 0 << Dcc_Stop << none
                          << QStringList{"Dcc_Stop"} << 0;
    // The forced time-out wins although all six bytes are there: completeness alone does not make
    // a reply good.
    QTest::newRow("time-out with the whole reply in") << kGood << 0 << Command_Timeout << false << 0
                                                      << Command_Timeout << none
                                                      << QStringList{"Command_Timeout"} << 0;
    // An unexpected result is passed on as the status when the length is right, and leaves a
    // warning in the log.
    QTest::newRow("other result, right length") << kGood << 0 << Function_Not_Supported << false << 0
                                                << Function_Not_Supported << none
                                                << QStringList{warning} << 0;
    // The decoder has the last word on the code: the wait gives Protocol_Reply_Error, the decoder
    // answers Protocol_Invalid_Checksum, and the latter is returned. The warning is logged all the
    // same.
    QTest::newRow("other result, right length, decoder's code")
        << kGood << 0 << Protocol_Reply_Error << true << Protocol_Invalid_Checksum
        << Protocol_Invalid_Checksum << none << QStringList{warning} << 0;
    // Here the length decides: eight bytes against six replace the wait's own code, and the length
    // line is logged in place of the warning.
    QTest::newRow("other result, wrong length") << TrivialDriver::reply("ok", 8) << 0
                                                << Function_Not_Supported << false << 0
                                                << Protocol_Invalid_Length << none
                                                << QStringList{lengthLine(8, 6)} << 0;
    // Five bytes where six are expected would fail the default length check. A decoder that
    // returns 0 lifts that check, so the parser gets the frame and yields "abc".
    QTest::newRow("decoder takes a short reply") << QByteArray("\x02" "abc\x03") << 20 << 0 << true
                                                 << 0 << Status_Ok << QByteArray("abc") << quiet << 1;
    // Returning 0 also overrides a stop: the reply is parsed and no "Dcc_Stop" line is logged,
    // unlike in the "stop" row.
    QTest::newRow("decoder takes a stopped reply") << kGood << 0 << Dcc_Stop << true << 0 << Status_Ok
                                                   << QByteArray("ok..") << quiet << 1;
    // An accepted empty reply still goes to the parser, so the failure comes from there. A parser
    // must therefore cope with zero bytes.
    QTest::newRow("decoder takes silence") << none << 0 << 0 << true << 0 << Protocol_Invalid_Checksum
                                           << none << quiet << 1;
}

void TestCoreTransaction::waitResults()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, quiet);
    QFETCH(int, wait);
    QFETCH(bool, decoder);
    QFETCH(int, decoded);
    QFETCH(int, status);
    QFETCH(QByteArray, ba);
    QFETCH(QStringList, log);
    QFETCH(int, parses);

    CoreLink core(ScriptedPeer::Tcp, 60);
    QVERIFY(core.isValid());
    TrivialDriver &driver = core.driver();
    driver.quiet_ms = quiet;
    driver.receive_override = wait;
    // Either the default classification runs or the decoder's scripted code is used, never both.
    driver.default_decode = !decoder;
    driver.decode_status = decoded;
    core.peer().queueReply(bytes);
    MessageLog messages;
    const QList<Response> got = core.read();
    QCOMPARE(describe(got), QStringList{response(status, ba)});
    QCOMPARE(messages.messages(), log);
    QCOMPARE(driver.parse_calls, parses);
    // The decode step runs exactly once whatever the wait returned, even for a stop or an unlisted
    // unit. A driver that overrides it has to expect failed waits as well.
    QCOMPARE(driver.decode_calls, 1);
}

void TestCoreTransaction::compositionFails_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("status");
    // The two device names select two ways to fail: "BAD" stores a status, which is returned as it
    // is, while "ZERO" yields no frame and ends as Protocol_Invalid_Length.
    QTest::newRow("read, failure stored") << false << "BAD" << Protocol_Invalid_Device;
    QTest::newRow("write, failure stored") << true << "BAD" << Protocol_Invalid_Device;
    QTest::newRow("read, no frame") << false << "ZERO" << Protocol_Invalid_Length;
    QTest::newRow("write, no frame") << true << "ZERO" << Protocol_Invalid_Length;
}

void TestCoreTransaction::compositionFails()
{
    QFETCH(bool, write);
    QFETCH(QString, device);
    QFETCH(int, status);

    CoreLink core(ScriptedPeer::Tcp);
    QVERIFY(core.isValid());
    // One retry on top of the first attempt, hence the two compose calls checked below.
    core.driver().retry_count_ = 1;
    // Answers any request with a good reply, so a frame sent by mistake would not be hidden behind
    // a time-out.
    core.peer().setResponder([](const QByteArray &) { return answer(kGood); });
    MessageLog messages;
    const QByteArray callers("\x07", 1);
    const QList<Response> got = write ? core.write(callers, "unit", device) : core.read("unit", device);
    // A failed write hands back the caller's own bytes, here the single byte 0x07, while a failed
    // read returns empty data.
    QCOMPARE(describe(got), QStringList{response(status, write ? callers : QByteArray())});
    QCOMPARE(core.driver().compose_calls, 2);   // a failed attempt is repeated
    QCOMPARE(core.driver().parse_calls, 0);
    QCOMPARE(messages.messages(), QStringList());
    // Proves an absence, so it has to watch for a while: no whole request may turn up within 60
    // ms, and the next check rules out a partial one.
    QVERIFY(!core.peer().waitForRequests(1, 60));
    QCOMPARE(core.peer().pendingInput(), QByteArray());
}

void TestCoreTransaction::defaultReplyWait_data()
{
    kindTable();
}

void TestCoreTransaction::defaultReplyWait()
{
    QFETCH(int, kind);

    CoreLink core(static_cast<ScriptedPeer::Kind>(kind));
    QVERIFY(core.isValid());
    // Switches to the default reply wait, which takes nothing from the link. The good answer
    // queued below is thus counted as 0 bytes of 6.
    core.driver().default_receive = true;
    core.peer().queueReply(kGood);
    MessageLog messages;
    const QList<Response> got = core.read();
    QCOMPARE(describe(got), QStringList{response(Protocol_Invalid_Length, QByteArray())});
    QCOMPARE(messages.messages(), QStringList{lengthLine(0, 6)});
    QCOMPARE(core.driver().parse_calls, 0);
    // This read does not wait for the answer, so it can be over before the peer has seen the
    // request.
    QVERIFY(core.peer().waitForRequests(1, 1000));
    QCOMPARE(core.peer().requests(), QList<QByteArray>{core.requestFrame()});
    // The unread answer is stale input for the next request and is dropped.
    core.driver().default_receive = false;
    checkCleanNextRead(core);
}

void TestCoreTransaction::sendDelay_data()
{
    kindTable();
}

void TestCoreTransaction::sendDelay()
{
    QFETCH(int, kind);
    constexpr int kDelayMs = 60;

    CoreLink core(static_cast<ScriptedPeer::Kind>(kind));
    QVERIFY(core.isValid());
    core.driver().send_delay_ = kDelayMs;
    QElapsedTimer clock;
    // Starts at -1 so that a responder that never ran fails the check below. It is atomic because
    // the responder may run on another thread than the test.
    std::atomic<qint64> arrival{-1};
    core.peer().setResponder([&](const QByteArray &) {
        arrival = clock.elapsed();
        return answer(kGood);
    });
    clock.start();
    QCOMPARE(describe(core.read()), QStringList{response(Status_Ok, "ok..")});
    // Only a lower bound is checked: the clock starts before the read, so a slow machine can make
    // the arrival later but not earlier than the delay.
    QVERIFY2(arrival >= kDelayMs, qPrintable(QString::number(arrival)));
}

void TestCoreTransaction::hostileReplies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("parses");

    const QByteArray every = everyByteValue();
    forEachKind([&](const char *k, int kind) {
        // A pseudo-terminal holds a few KiB in flight, a loopback socket far more.
        const int flood = kind == ScriptedPeer::Tcp ? 64 * 1024 : 3 * 1024;
        QTest::addRow("%s: flood of garbage", k) << kind << QByteArray(flood, '\xAA') << false
                                                 << Protocol_Invalid_Length << 0;
        QTest::addRow("%s: every byte value", k) << kind << every << false << Protocol_Invalid_Length
                                                 << 0;
        // Six bytes pass the length check, so the parser itself has to refuse them: one parse call
        // and Protocol_Invalid_Checksum. Longer garbage is stopped before it gets there.
        QTest::addRow("%s: garbage of the right length", k) << kind << QByteArray("\xff\x00\x03\x02\x7f\x80", 6)
                                                            << false << Protocol_Invalid_Checksum << 1;
        QTest::addRow("%s: NUL bytes of the right length", k) << kind << QByteArray(6, '\0') << false
                                                              << Protocol_Invalid_Checksum << 1;
        // Start and end mark alone are 2 bytes of 6. The end mark does not finish the wait, which
        // goes on to the budget.
        QTest::addRow("%s: frame marks only", k) << kind << QByteArray("\x02\x03") << false
                                                 << Command_Timeout << 0;
    });
    // The connection goes away after 3 of 6 bytes, and this ends as a plain time-out with no data.
    QTest::newRow("tcp: closed inside the reply") << int(ScriptedPeer::Tcp) << QByteArray("\x02ok")
                                                  << true << Command_Timeout << 0;
}

void TestCoreTransaction::hostileReplies()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, close);
    QFETCH(int, status);
    QFETCH(int, parses);

    CoreLink core(static_cast<ScriptedPeer::Kind>(kind), kBudgetMs);
    QVERIFY(core.isValid());
    ScriptedPeer::Reply reply = answer(bytes);
    reply.close_after = close;
    core.peer().queueReply(reply);
    QElapsedTimer clock;
    clock.start();
    const QList<Response> got = core.read();
    QVERIFY(clock.elapsed() < kBudgetMs + kHangGuardMs);
    QCOMPARE(describe(got), QStringList{response(status, QByteArray())});
    QCOMPARE(core.driver().parse_calls, parses);
    // A closed connection cannot carry another exchange. In the other rows the link must work
    // again, even after the flood.
    if (!close)
        checkCleanNextRead(core);
}

void TestCoreTransaction::splitAnywhere_data()
{
    kindTable();
}

void TestCoreTransaction::splitAnywhere()
{
    QFETCH(int, kind);
    // Junk one byte too long, whose first six bytes are no frame either.
    const QByteArray junk("\x03\x02\x02\x03\x00\xff\x02", 7);

    CoreLink core(static_cast<ScriptedPeer::Kind>(kind), kBudgetMs);
    QVERIFY(core.isValid());
    // Cuts the seven bytes after 1 to 6 of them. Cut at 6, the first part already has the right
    // length and may reach the parser, so the exact failure can vary and only Status_Ok is ruled
    // out.
    for (int at = 1; at < junk.size(); ++at) {
        core.peer().queueReply(answer(junk, 0, at, 15));
        const QList<Response> got = core.read();
        QCOMPARE(got.size(), 1);
        QVERIFY2(got.at(0).status != Status_Ok, qPrintable(QString::number(at)));
        QCOMPARE(got.at(0).ba, QByteArray());
        // Must be longer than the 15 ms between the parts. Otherwise the second part could arrive
        // after the next request has dropped its stale input and be taken for the start of the
        // answer.
        blockingSleep(30);   // the rest of the junk arrives and is stale for the next request
    }
    // Runs on the same link right after the junk, so the first good reply also shows that the last
    // leftovers were dropped. The cuts fall after bytes 1 to 5, and no cut may change the result.
    for (int at = 1; at < kGood.size(); ++at) {
        core.peer().queueReply(answer(kGood, 0, at, 15));
        const QList<Response> got = core.read();
        QCOMPARE(describe(got), QStringList{response(Status_Ok, QByteArray("ok.."))});
    }
}

QTEST_GUILESS_MAIN(TestCoreTransaction)
#include "tst_core_transaction.moc"
