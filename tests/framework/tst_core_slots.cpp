// The request slots over real links: attempts and retries, the unit filter,
// the stop flag, what the response carries, and requests that meet while
// another one holds the driver lock.
#include <QHostAddress>
#include <QThread>
#include <QtTest>

#include <climits>
#include <thread>

#include "CoreLink.h"
#include "DrvEthernet.h"
#include "DrvStatus.h"
#include "WorkerThread.h"
#include "MessageLog.h"
#include "TrivialDriver.h"

// Most tests follow one pattern: build a CoreLink, set the public fields of its TrivialDriver
// (retries, unit list, stop flag, parser result), script the peer, send one request, then compare
// the response, the number of attempts and the frames the peer received. The comparison from both
// ends shows a frame too many as well as a wrong status. requestsMeetAtTheLock() sets up its own
// peer and link because its driver has to live in a worker thread, and
// linklessIgnoresStopAndUnits() has no link at all.
class TestCoreSlots : public QObject
{
    Q_OBJECT

private slots:
    void attempts_data();
    void attempts();
    void unitFilter_data();
    void unitFilter();
    void unitDroppedAfterFailedAttempt_data();
    void unitDroppedAfterFailedAttempt();
    void stopBeforeRequest();
    void stopDuringReplyWait_data();
    void stopDuringReplyWait();
    void writeEchoesCaller_data();
    void writeEchoesCaller();
    void failedReadIsEmpty_data();
    void failedReadIsEmpty();
    void missingAddressBlock();
    void linklessIgnoresStopAndUnits();
    void requestsMeetAtTheLock();
};

namespace {
const QByteArray kGood = TrivialDriver::reply("ok", 6);   // read data "ok.."
const QByteArray kSilence;                                // an empty reply: no answer
constexpr int kNoFrameWaitMs = 60;

// The peer uses one queued reply per request, so the order of the list is the order of the
// attempts.
void queueAll(ScriptedPeer &peer, const QByteArrayList &replies)
{
    for (const QByteArray &bytes : replies)
        peer.queueReply(bytes);
}

// No frame reaches the peer in a short while.
bool nothingSent(ScriptedPeer &peer)
{
    // The wait takes its full 60 ms when nothing comes. pendingInput() adds the bytes that arrived
    // but were not split off as a request, so an incomplete frame also counts as sent.
    return !peer.waitForRequests(1, kNoFrameWaitMs) && peer.pendingInput().isEmpty();
}

void answerAlways(ScriptedPeer &peer, const QByteArray &bytes)
{
    // The bytes are captured by value because the peer calls the responder later, when the
    // caller's array may be gone.
    peer.setResponder([bytes](const QByteArray &) { return answer(bytes); });
}

// count copies of the read frame.
QList<QByteArray> frameList(int count, const QByteArray &ba = QByteArray())
{
    QList<QByteArray> frames;
    for (int i = 0; i < count; ++i)
        frames.append(CoreLink::requestFrame(ba));
    return frames;
}

} // namespace

// parse is the status that the driver's parser is told to return, and frames is the expected
// number of attempts. A failed attempt is repeated up to retries times: 2 retries and silence give
// 1 + 2 = 3 frames, while an answer to the second attempt ends the request at 2.
void TestCoreSlots::attempts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<int>("parse");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("ba");

    const QByteArrayList none;
    const QByteArray empty;
    forEachKind([&](const char *k, int kind) {
        QTest::addRow("%s: 0 retries, silent", k) << kind << 0 << none << 0 << 1 << Command_Timeout
                                                  << empty;
        QTest::addRow("%s: 2 retries, silent", k) << kind << 2 << none << 0 << 3 << Command_Timeout
                                                  << empty;
        QTest::addRow("%s: 2 retries, second answers", k)
            << kind << 2 << QByteArrayList{kSilence, kGood} << 0 << 2 << Status_Ok << QByteArray("ok..");
        // A refused reply is retried like a missing one: 1 retry gives two frames, and the
        // response carries the parser's status without data.
        QTest::addRow("%s: 1 retry, parser refuses", k)
            << kind << 1 << QByteArrayList{kGood, kGood} << Protocol_Reply_Error << 2
            << Protocol_Reply_Error << empty;
        // A negative count means no retries: one attempt, never a success unasked.
        QTest::addRow("%s: -1 retries, silent", k) << kind << -1 << none << 0 << 1 << Command_Timeout
                                                   << empty;
        QTest::addRow("%s: -1 retries, answered", k)
            << kind << -1 << QByteArrayList{kGood} << 0 << 1 << Status_Ok << QByteArray("ok..");
    });
    // The lowest int is the hard case for counting attempts, because negating it or taking 1 away
    // overflows.
    QTest::newRow("tcp: INT_MIN retries") << int(ScriptedPeer::Tcp) << INT_MIN << none << 0 << 1
                                          << Command_Timeout << QByteArray();
}

void TestCoreSlots::attempts()
{
    QFETCH(int, kind);
    QFETCH(int, retries);
    QFETCH(QByteArrayList, replies);
    QFETCH(int, parse);
    QFETCH(int, frames);
    QFETCH(int, status);
    QFETCH(QByteArray, ba);

    // The short reply limit keeps the silent rows quick: three unanswered attempts wait about 3 x
    // 40 = 120 ms.
    CoreLink core(static_cast<ScriptedPeer::Kind>(kind), 40);
    QVERIFY(core.isValid());
    core.driver().retry_count_ = retries;
    core.driver().parse_status = parse;
    queueAll(core.peer(), replies);
    // Created after the setup, so that messages from connecting are not counted.
    MessageLog log;
    QCOMPARE(describe(core.read()), QStringList{response(status, ba)});
    QCOMPARE(core.driver().execute_calls, frames);
    QCOMPARE(core.driver().last_status_, status);
    if (frames == 0)
        QVERIFY(nothingSent(core.peer()));
    // The peer takes in frames on its own side of the link and may lag behind the driver, so wait
    // for them before comparing.
    QVERIFY(core.peer().waitForRequests(frames, 1000));
    QCOMPARE(core.peer().requests(), frameList(frames));
    // With no queued replies each attempt timed out. Otherwise only the kSilence entries did:
    // {kSilence, kGood} gives 1, and {kGood, kGood} gives 0 even where the parser refused both.
    const int timeouts = replies.isEmpty() ? frames : int(replies.count(kSilence));
    QCOMPARE(log.count(QStringLiteral("Command_Timeout")), timeouts);
}

// A unit name is filtered when it consists of an opening brace, at least one character that is no
// closing brace, and a final closing brace. The name then acts as a pattern that must match a
// whole list entry, which may carry extra ASCII digits after the brace. Names of another form are
// admitted unchecked, and so is each unit when the list is empty or absent.
void TestCoreSlots::unitFilter_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("has_list");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("admitted");

    const QString line1 = QStringLiteral("{Line1}");
    auto row = [](const char *name, const QString &unit, bool has_list, const QStringList &list,
                  bool admitted) { QTest::newRow(name) << unit << has_list << list << admitted; };
    row("digits after the brace", line1, true, {"{Line1}3"}, true);
    row("several digits", line1, true, {"{Line1}007"}, true);
    row("exact entry", line1, true, {"{Line1}"}, true);
    row("other unit only", line1, true, {"{Line2}"}, false);
    row("letter after the brace", line1, true, {"{Line1}x"}, false);
    row("any entry may match", line1, true, {"{Line2}", "{Line1}12"}, true);
    row("entry must match from its start", line1, true, {"x{Line1}"}, false);
    // In a regular expression a plain $ also matches before a final newline, so this row needs a
    // strict end of text.
    row("entry must match to its end", line1, true, {"{Line1}3\n"}, false);
    row("case-sensitive", line1, true, {"{line1}"}, false);
    // The entry closes its brace before the 1, so it stands for {Line} with digits added and not
    // for {Line1}.
    row("prefix of the name is not enough", line1, true, {"{Line}1"}, false);
    row("empty list", line1, true, {}, true);
    row("no list", line1, false, {}, true);
    row("no braces", QStringLiteral("Line1"), true, {"{Line2}"}, true);
    row("empty braces are no braced unit", QStringLiteral("{}"), true, {"{Line2}"}, true);
    // The first closing brace is not the last character, so this is no braced unit and the list is
    // not consulted.
    row("closing brace inside", QStringLiteral("{a}{b}"), true, {"{Line2}"}, true);
    row("digits after the unit's brace: no braced form", QStringLiteral("{Line1}3"), true, {"{Line2}"}, true);
    row("name acts as a pattern", QStringLiteral("{L.ne1}"), true, {"{Line1}"}, true);
    // The open parenthesis is never closed, so the pattern is invalid and matches nothing, not
    // even the same text in the list.
    row("name that is no valid pattern", QStringLiteral("{a(}"), true, {"{a(}"}, false);
    row("empty unit name", QString(), true, {"{Line2}"}, true);
    // Names compared as text and names taken as patterns decide alike.
    row("digits inside the braces", QStringLiteral("{12}"), true, {"{1}", "{12}34"}, true);
    // {1}2 has the same digits, but its brace closes too early; {123}x has a digit too many inside
    // and a letter behind.
    row("digits inside the braces, others only", QStringLiteral("{12}"), true, {"{1}2", "{123}x"}, false);
    row("space, dash and underscore", QStringLiteral("{Line 1-a_b}"), true, {"{Line 1-a_b}9"}, true);
    row("letters beyond Latin-1", QStringLiteral("{Zeile\u00e4\u0416}"), true, {"{Zeile\u00e4\u0416}1"}, true);
    // U+0663 is a decimal digit in Unicode, so a digit test that follows Unicode would wrongly
    // admit this entry.
    row("digits beyond ASCII are no digits", line1, true, {"{Line1}\u0663"}, false);
    row("a plus repeats", QStringLiteral("{a+}"), true, {"{aaa}"}, true);
    // As a pattern, a+ stands for one or more letters a, so it cannot match the plus sign in the
    // entry.
    row("a plus is not itself", QStringLiteral("{a+}"), true, {"{a+}"}, false);
    row("a dot is any character", QStringLiteral("{L.ne1}"), true, {"{L.ne1}2"}, true);
    // The dollar asks for the end of the text, yet a closing brace must still follow, so no entry
    // can match.
    row("a dollar ends the name", QStringLiteral("{a$}"), true, {"{a$}", "{a}"}, false);
    // Only a closing brace inside takes a name out of the filter. This one is filtered, and it is
    // refused although the list holds the same text.
    row("a second opening brace", QStringLiteral("{a{b}"), true, {"{a{b}"}, false);
    // The class takes the 7, and 12 are the extra digits after the brace.
    row("a class", QStringLiteral("{L[0-9]}"), true, {"{L7}12"}, true);
    row("a backslash escape", QStringLiteral("{L\\d}"), true, {"{L5}"}, true);
    QString half = QStringLiteral("{a}");
    // The name becomes an opening brace, a, a lone high surrogate and a closing brace. That is not
    // well-formed UTF-16, and it is refused even against an identical entry.
    half.insert(2, QChar(0xD800));
    row("half of a surrogate pair", half, true, {half}, false);
    // The lengths 5 and 6 are given because the NUL would otherwise end the strings after the a.
    row("a character NUL", QLatin1String("{a\0b}", 5), true, {QString(QLatin1String("{a\0b}7", 6))}, true);
    // An empty list admits the unit before its name matters as a pattern; with {a+} in the list
    // the same name is refused above.
    row("empty list, name with pattern syntax", QStringLiteral("{a+}"), true, {}, true);
}

void TestCoreSlots::unitFilter()
{
    QFETCH(QString, unit);
    QFETCH(bool, has_list);
    QFETCH(QStringList, list);
    QFETCH(bool, admitted);

    CoreLink core(ScriptedPeer::Tcp);
    QVERIFY(core.isValid());
    answerAlways(core.peer(), kGood);
    // One retry is allowed so that the counts below mean something: a success must not be
    // repeated, and a refusal must not lead to an attempt.
    core.driver().retry_count_ = 1;
    // The driver gets a pointer to the list, not a copy, so the list has to stay alive during the
    // request. Null stands for no list.
    core.driver().unit_list_ = has_list ? &list : nullptr;
    MessageLog log;
    const QList<Response> got = core.read(unit);
    QCOMPARE(core.driver().unit_name_, unit);
    if (admitted) {
        QCOMPARE(describe(got), QStringList{response(Status_Ok, "ok..", unit)});
        QVERIFY(core.peer().waitForRequests(1, 1000));
        QCOMPARE(core.peer().requests(), frameList(1));
    } else {
        QCOMPARE(describe(got), QStringList{response(Unit_Not_Listed, QByteArray(), unit)});
        QVERIFY(nothingSent(core.peer()));
        QCOMPARE(core.driver().execute_calls, 0);
    }
    // Neither outcome may log anything; a refused unit shows in the response alone.
    QCOMPARE(log.messages(), QStringList());
}

namespace {
enum ListChange { DropEntry, DropOtherEntry, EmptyList, NoList };
}

// The list is checked again after a failed attempt. If the unit is no longer admitted, the
// response says Unit_Not_Listed in place of the timeout and the remaining retries are dropped.
void TestCoreSlots::unitDroppedAfterFailedAttempt_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("status");
    QTest::newRow("entry removed") << 2 << int(DropEntry) << 1 << Unit_Not_Listed;
    // The check also follows the last attempt: with 0 retries nothing more would be sent, yet the
    // status still changes.
    QTest::newRow("entry removed after the last attempt") << 0 << int(DropEntry) << 1 << Unit_Not_Listed;
    QTest::newRow("other entry removed") << 2 << int(DropOtherEntry) << 3 << Command_Timeout;
    // Emptying the list admits every unit, in contrast to removing the one matching entry, so all
    // 1 + 2 = 3 attempts run.
    QTest::newRow("list emptied") << 2 << int(EmptyList) << 3 << Command_Timeout;
    QTest::newRow("list withdrawn") << 2 << int(NoList) << 3 << Command_Timeout;
}

void TestCoreSlots::unitDroppedAfterFailedAttempt()
{
    QFETCH(int, retries);
    QFETCH(int, change);
    QFETCH(int, frames);
    QFETCH(int, status);

    CoreLink core(ScriptedPeer::Tcp, 30);
    QVERIFY(core.isValid());
    TrivialDriver &driver = core.driver();
    QStringList list{"{Line2}", "{Line1}3"};
    driver.unit_list_ = &list;
    driver.retry_count_ = retries;
    // The host edits its list between two attempts of a silent PLC.
    driver.after_execute = [&] {
        // The counter is already 1 when the hook runs after the first attempt. Later calls leave
        // the list alone.
        if (driver.execute_calls != 1)
            return;
        if (change == DropEntry)
            list.removeAll(QStringLiteral("{Line1}3"));
        else if (change == DropOtherEntry)
            list.removeAll(QStringLiteral("{Line2}"));
        else if (change == EmptyList)
            list.clear();
        else
            driver.unit_list_ = nullptr;
    };
    MessageLog log;
    const QString unit = QStringLiteral("{Line1}");
    QCOMPARE(describe(core.read(unit)), QStringList{response(status, QByteArray(), unit)});
    QCOMPARE(driver.execute_calls, frames);
    QVERIFY(core.peer().waitForRequests(frames, 1000));
    QCOMPARE(core.peer().requests(), frameList(frames));
    // Each attempt logs its timeout, including the one after which the unit was dropped and the
    // response no longer says so.
    QCOMPARE(log.count(QStringLiteral("Command_Timeout")), frames);
}

// A stop flag set beforehand ends a request with no response at all; just last_status_ tells why.
// In stopDuringReplyWait() the request has already begun, and there a response with Dcc_Stop is
// due.
void TestCoreSlots::stopBeforeRequest()
{
    CoreLink core(ScriptedPeer::Tcp);
    QVERIFY(core.isValid());
    // The peer would answer any frame, so the missing responses below cannot be put down to a
    // silent peer.
    answerAlways(core.peer(), kGood);
    TrivialDriver &driver = core.driver();
    driver.retry_count_ = 2;
    driver.stop_flag_ = true;
    MessageLog log;
    QCOMPARE(core.read().size(), 0);
    QCOMPARE(driver.last_status_, Dcc_Stop);
    QCOMPARE(core.write("\x01\x02", "unit").size(), 0);
    QCOMPARE(driver.last_status_, Dcc_Stop);
    QCOMPARE(driver.execute_calls, 0);
    QVERIFY(nothingSent(core.peer()));
    QCOMPARE(log.messages(), QStringList());
    // The lock was released: the driver serves the next request.
    QVERIFY(driver.mutex_.tryLock());
    // Hand the lock back before the next read, which has to take it.
    driver.mutex_.unlock();
    driver.stop_flag_ = false;
    QCOMPARE(describe(core.read()), QStringList{response(Status_Ok, "ok..")});
    QVERIFY(core.peer().waitForRequests(1, 1000));
    // One frame in total: the two stopped requests left nothing behind that is sent later.
    QCOMPARE(core.peer().requests(), frameList(1));
}

void TestCoreSlots::stopDuringReplyWait_data()
{
    kindTable();
}

void TestCoreSlots::stopDuringReplyWait()
{
    QFETCH(int, kind);

    // The reply limit of 5 s is far longer than the stop needs, so a wait that ignored the flag
    // would end in Command_Timeout and fail the comparison.
    CoreLink core(static_cast<ScriptedPeer::Kind>(kind), 5000);
    QVERIFY(core.isValid());
    TrivialDriver &driver = core.driver();
    driver.retry_count_ = 2;
    // The peer's thread stops the driver once the frame is out, and stays silent.
    core.peer().setResponder([&driver](const QByteArray &) {
        driver.stop_flag_ = true;
        return ScriptedPeer::Reply();
    });
    MessageLog log;
    QCOMPARE(describe(core.read()), QStringList{response(Dcc_Stop, QByteArray())});
    // The two allowed retries are not used once the driver is stopped.
    QCOMPARE(driver.execute_calls, 1);
    QCOMPARE(core.peer().requests(), frameList(1));
    QCOMPARE(log.messages(), QStringList{QStringLiteral("Dcc_Stop")});
}

// A write response carries the bytes the caller passed in whatever the status, while a failed read
// comes back empty as in failedReadIsEmpty().
void TestCoreSlots::writeEchoesCaller_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<int>("parse");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("status");

    const QString unit = QStringLiteral("unit");
    QTest::newRow("success") << 0 << QByteArrayList{kGood} << 0 << unit << 1 << Status_Ok;
    QTest::newRow("silent") << 0 << QByteArrayList{} << 0 << unit << 1 << Command_Timeout;
    QTest::newRow("parser refuses twice") << 1 << QByteArrayList{kGood, kGood} << Protocol_Reply_Error
                                          << unit << 2 << Protocol_Reply_Error;
    QTest::newRow("unit refused") << 0 << QByteArrayList{} << 0 << QStringLiteral("{Line1}") << 0
                                  << Unit_Not_Listed;
}

void TestCoreSlots::writeEchoesCaller()
{
    QFETCH(int, retries);
    QFETCH(QByteArrayList, replies);
    QFETCH(int, parse);
    QFETCH(QString, unit);
    QFETCH(int, frames);
    QFETCH(int, status);

    CoreLink core(ScriptedPeer::Tcp, 40);
    QVERIFY(core.isValid());
    TrivialDriver &driver = core.driver();
    driver.retry_count_ = retries;
    driver.parse_status = parse;
    driver.parse_fills = true;   // the protocol overwrites the array it is given
    // This list is set for all rows but affects only the braced unit; the plain name "unit" is not
    // filtered.
    QStringList list{"{Line2}"};
    driver.unit_list_ = &list;
    queueAll(core.peer(), replies);
    // The length is given because the data begins with a NUL.
    const QByteArray callers("\x00\x01\xff", 3);
    QCOMPARE(describe(core.write(callers, unit)), QStringList{response(status, callers, unit)});
    // Every attempt starts from the caller's values.
    QVERIFY(core.peer().waitForRequests(frames, 1000));
    // With the parser refusing twice, the second frame must equal the first although the parser
    // has overwritten its array in between.
    QCOMPARE(core.peer().requests(), frameList(frames, callers));
}

// In each row the parser writes data into the array and then refuses the reply. That data must not
// reach the caller, whether the request ends there, ends with a dropped unit or goes on into a
// timeout.
void TestCoreSlots::failedReadIsEmpty_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<bool>("drop_unit");
    QTest::addColumn<int>("status");

    QTest::newRow("parser fills, then refuses") << 0 << QByteArrayList{kGood} << false
                                                << Protocol_Reply_Error;
    QTest::newRow("parser fills and refuses, unit then dropped") << 2 << QByteArrayList{kGood} << true
                                                                 << Unit_Not_Listed;
    QTest::newRow("parser fills and refuses, then silence") << 1 << QByteArrayList{kGood, kSilence}
                                                            << false << Command_Timeout;
}

void TestCoreSlots::failedReadIsEmpty()
{
    QFETCH(int, retries);
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, drop_unit);
    QFETCH(int, status);

    CoreLink core(ScriptedPeer::Tcp, 40);
    QVERIFY(core.isValid());
    TrivialDriver &driver = core.driver();
    driver.retry_count_ = retries;
    driver.parse_status = Protocol_Reply_Error;
    driver.parse_fills = true;
    QStringList list{"{Line1}"};
    driver.unit_list_ = &list;
    // The list is replaced and not cleared, because an empty list would admit the unit again.
    if (drop_unit)
        driver.after_execute = [&list] { list = QStringList{"{Line2}"}; };
    queueAll(core.peer(), replies);
    const QString unit = QStringLiteral("{Line1}");
    QCOMPARE(describe(core.read(unit)), QStringList{response(status, QByteArray(), unit)});
    // One parse in each row: the first has no retry, the second loses its unit before the next
    // attempt, and in the third the silent attempt gives the parser nothing to read.
    QCOMPARE(driver.parse_calls, 1);
}

// The signals are emitted directly because CoreLink::read() and write() always supply an address
// block. A null one is answered with Protocol_Invalid_Device before a frame is composed; the write
// still gets its own bytes back.
void TestCoreSlots::missingAddressBlock()
{
    CoreLink core(ScriptedPeer::Tcp);
    QVERIFY(core.isValid());
    ResponseLog log(core.driver());
    const QByteArray callers("\x05", 1);
    emit core.driver().SigGetValuesByteArray("unit", "link", 1, QSharedPointer<AddrData>());
    emit core.driver().SigSetValuesByteArray("unit", "link", 1, callers, QSharedPointer<AddrData>());
    QCOMPARE(describe(log.all()), (QStringList{response(Protocol_Invalid_Device, QByteArray()),
                                               response(Protocol_Invalid_Device, callers)}));
    QCOMPARE(core.driver().compose_calls, 0);
    QVERIFY(nothingSent(core.peer()));
}

// With neither link the driver simulates: a read returns "sim" and a write returns its own data.
// The stop flag, the foreign unit list and the negative retry count would each matter on a real
// link but must change nothing here.
void TestCoreSlots::linklessIgnoresStopAndUnits()
{
    TrivialDriver driver(nullptr, nullptr);
    QStringList list{"{Line2}"};
    driver.unit_list_ = &list;
    driver.stop_flag_ = true;
    driver.retry_count_ = -1;
    ResponseLog log(driver);
    emit driver.SigGetValuesByteArray("{Line1}", "link", 1, CoreLink::address("D"));
    emit driver.SigSetValuesByteArray("{Line1}", "link", 1, "w", CoreLink::address("D"));
    const QString unit = QStringLiteral("{Line1}");
    QCOMPARE(describe(log.all()), (QStringList{response(Status_Ok, "sim", unit),
                                               response(Status_Ok, "w", unit)}));
    QCOMPARE(driver.simulate_calls, 2);
    QCOMPARE(driver.execute_calls, 0);
}

namespace {
// In a read frame the device letter follows STX and Q, so mid(2, 1) of a request for B is "B" and
// the reply carries it back. Each response can thus be matched to its request. Anything without
// that start is the pass-through.
ScriptedPeer::Reply answerByDevice(const QByteArray &request)
{
    // Request A is answered late, so that the others arrive while it runs.
    if (request.startsWith("\x02QA"))
        return answer(TrivialDriver::reply("A", 6), 150);
    if (request.startsWith("\x02Q"))
        return answer(TrivialDriver::reply(request.mid(2, 1), 6));
    return answer("RAW");
}
} // namespace

void TestCoreSlots::requestsMeetAtTheLock()
{
    ScriptedPeer peer(ScriptedPeer::Tcp);
    QVERIFY(peer.isValid());
    peer.setSplitter(frameOrRaw);
    peer.setResponder(answerByDevice);
    DrvEthernet link;
    link.recv_timeout = 1000;
    link.connectToHost(QHostAddress(QHostAddress::LocalHost), peer.port());
    // The link is connected while it still belongs to this thread; after adopt() only the worker
    // may use it.
    QVERIFY(link.waitForConnected(2000));

    // As a host does it: driver and link live in a worker thread.
    WorkerThread worker;
    std::unique_ptr<TrivialDriver> driver(new TrivialDriver(nullptr, &link));
    TrivialDriver *d = driver.get();
    worker.adopt(driver.get());
    worker.adopt(&link);
    ResponseLog log(*driver);

    MessageLog messages;
    // The driver lives in the worker, so this emit is queued and returns at once.
    emit d->SigGetValuesByteArray("A", "link", 1, CoreLink::address("A"));
    // Once A's frame is out, A is waiting for its late reply, and the 150 ms delay leaves time for
    // the others to arrive meanwhile.
    QVERIFY(peer.waitForRequests(1, 2000));
    // While A runs: B and C are emitted from another thread (queued behind A),
    // and the pass-through is called from this one; it waits its turn and has
    // the link brought here, so no Qt link is ever touched from a foreign thread.
    std::thread other([d] {
        emit d->SigGetValuesByteArray("B", "link", 1, CoreLink::address("B"));
        emit d->SigGetValuesByteArray("C", "link", 1, CoreLink::address("C"));
    });
    d->TransparentSend("raw");
    other.join();
    QVERIFY(log.waitFor(4, 5000));
    // A fifth response would mean that a request was answered twice.
    QVERIFY(!log.waitFor(5, 100));
    for (const QString &text : messages.messages())
        QVERIFY2(!text.contains(QLatin1String("another thread")), qPrintable(text));

    const QList<Response> got = log.all();
    QCOMPARE(got.at(0).unit_name, QStringLiteral("A"));
    QStringList answered;
    for (const Response &r : got) {
        QCOMPARE(r.status, Status_Ok);
        const QString who = r.transparent ? QStringLiteral("raw") : r.unit_name;
        // Replies are filled up with dots to four bytes, so "B" comes back as "B...".
        QCOMPARE(r.ba, r.transparent ? QByteArray("RAW") : who.toLatin1() + "...");
        answered.append(who);
    }
    // Only A's place is fixed. The order of B, C and the pass-through depends on who gets the lock
    // first, so the names are sorted before comparing.
    answered.sort();
    QCOMPARE(answered, (QStringList{"A", "B", "C", "raw"}));
    const QList<QByteArray> frames = peer.requests();
    QCOMPARE(frames.size(), 4);
    QCOMPARE(frames.at(0), TrivialDriver::frame("A", 10, 2, QByteArray()));
    QVERIFY(frames.contains("raw"));
    QVERIFY(frames.contains(TrivialDriver::frame("B", 10, 2, QByteArray())));
    QVERIFY(frames.contains(TrivialDriver::frame("C", 10, 2, QByteArray())));
    // Taken outside the lambda, because inside it the current thread would be the worker.
    QThread *here = QThread::currentThread();
    // Qt lets an object be moved only from the thread it lives in, so the worker itself hands both
    // back. They are then destroyed in this thread, which owns them again.
    worker.run([&] {
        link.moveToThread(here);
        d->moveToThread(here);
    });
}

QTEST_GUILESS_MAIN(TestCoreSlots)
#include "tst_core_slots.moc"
