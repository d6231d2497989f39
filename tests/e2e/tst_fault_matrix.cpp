// Every fault the emulator can put into a reply, met by every kind of host
// operation, over one transport (FAULT_TRANSPORT: "tcp" or "pty"): the status
// the driver reports, no success where the reply was bad, the values a read
// hands back, the PLC memory afterwards, and the next request on the same
// driver object.
#include <QtTest>

#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvStatus.h"
#include "EmulatedLink.h"
#include "FaultCases.h"

namespace {
constexpr int kRecvTimeoutMs = 60;
// The status for a lower-case checksum depends on whether it has a letter.
constexpr int kChecksumCase = -2;
// Bytes sent late are stale input for the next frame, and the PLC answers
// that frame only after them: where the operation has a frame after the
// faulted one, that frame's reply comes too late or too long.
constexpr int kSpoilsNextFrame = -3;
// An error reply without data is shorter than a read's reply, which is then
// not decoded and times out; a write's reply has no data anyway.
constexpr int kShortForReads = -4;

struct FaultMode
{
    const char *label;
    const char *spec;   // --fault without its @N
    int status;
    int settle_ms;      // until bytes the fault sends late are in
};

const FaultMode kModes[] = {
    {"silence", "silence", Command_Timeout, 0},
    {"one byte short", "short", Command_Timeout, 0},
    {"three bytes short", "short:3", Command_Timeout, 0},
    {"junk after the reply", "extra", Protocol_Invalid_Length, 0},
    {"wrong checksum", "checksum", Protocol_Invalid_Checksum, 0},
    {"lower-case checksum", "lowercase", kChecksumCase, 0},
    {"error field 10", "error:10", Protocol_Invalid_Device, 0},
    {"error field 11", "error:11", Protocol_Invalid_Checksum, 0},
    {"error field 28", "error:28", Protocol_Invalid_Length, 0},
    {"error field 30", "error:30", Protocol_Reply_Error, 0},
    {"error field 13", "error:13", Status_Ok, 0},
    {"error reply without data", "refuse:30", kShortForReads, 0},
    {"answer of another station", "station:FE", Protocol_Reply_Error, 0},
    {"answer to another command", "command:71", Protocol_Reply_Error, 0},
    {"delay within the budget", "delay:20", Status_Ok, 0},
    {"delay past the budget", "delay:150", Command_Timeout, 150},
    {"split with a short gap", "split:5:20", Status_Ok, 0},
    {"split past the budget", "split:5:150", Command_Timeout, 150},
    {"closed mid-reply", "close:5", Command_Timeout, 0},
    {"stale bytes first", "stale", Protocol_Invalid_Length, 0},
    {"late bytes after", "late:3030:80", kSpoilsNextFrame, 120},
};

const QString kTransport = QStringLiteral(FAULT_TRANSPORT);

// Late replies: the PLC answers after the request gave up. Two requests of
// the same reply length take turns, and their right answers differ: D100
// and D200 hold other values; the write to D100 is carried out, the one that
// runs past the end of memory is refused (error 14).
constexpr int kLateBudgetMs = 100;
constexpr int kLateMs = 170;   // past the whole wait, its transfer times included
constexpr int kLateRequests = 6;
const QByteArray kD100 = QByteArray::fromHex("3412");
const QByteArray kD200 = QByteArray::fromHex("0100");
const QByteArray kWritten = QByteArray::fromHex("7856");

struct LateTurn
{
    HostRequest request;
    int status;           // its own answer's status
    QByteArray values;    // what its own answer hands back
};

QList<LateTurn> lateTurns(bool writes)
{
    if (writes)
        return {{{1, QStringLiteral("D"), 100, 1, kWritten}, Status_Ok, kWritten},
                {{1, QStringLiteral("D"), 29183, 2, QByteArray(4, '\x11')}, Protocol_Invalid_Device,
                 QByteArray(4, '\x11')}};
    return {{{0, QStringLiteral("D"), 100, 1, QByteArray()}, Status_Ok, kD100},
            {{0, QStringLiteral("D"), 200, 1, QByteArray()}, Status_Ok, kD200}};
}
} // namespace

class TestFaultMatrix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void faults_data();
    void faults();
    void retried_data();
    void retried();
    void lateReplies_data();
    void lateReplies();

private:
    DriverPlugin plugin_;
    int faults_injected_ = 0;
};

void TestFaultMatrix::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

void TestFaultMatrix::cleanupTestCase()
{
    qInfo("faults injected over %s: %d", qPrintable(kTransport), faults_injected_);
}

void TestFaultMatrix::faults_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("mode");
    for (int o = 0; o < FaultCases::operations().size(); ++o) {
        for (int m = 0; m < int(sizeof kModes / sizeof kModes[0]); ++m) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(FaultCases::operations()[o].label),
                                                                  QLatin1String(kModes[m].label))))
                << o << m;
        }
    }
}

void TestFaultMatrix::faults()
{
    QFETCH(int, operation);
    QFETCH(int, mode);
    const Operation &op = FaultCases::operations()[operation];
    const FaultMode &fault = kModes[mode];
    // The fault hits every second request: with one read first, the
    // operation's faulted frame is request 2 and the check read after it is clean.
    const bool prime = op.faulted_frame == 0;
    EmulatedLink link(kTransport, FaultCases::preload()
                                      << QStringLiteral("--fault") << QLatin1String(fault.spec) + QStringLiteral("@2"));
    QVERIFY(link.start(plugin_, kRecvTimeoutMs));
    const HostRequest check = FaultCases::checkRead(op);
    if (prime)
        QCOMPARE(link.request(check).status, Status_Ok);

    int status = fault.status;
    if (status == kChecksumCase) {
        const bool letter = FaultCases::checksumHasLetter(FaultCases::reply(op, op.faulted_frame));
        status = letter ? Protocol_Invalid_Checksum : Status_Ok;
    }
    if (status == kShortForReads) {
        const bool read_frame = QByteArray(op.commands).split(' ').value(op.faulted_frame) == "51";
        status = read_frame ? Command_Timeout : Protocol_Reply_Error;
    }
    const bool frame_follows = QByteArray(op.commands).count(' ') > op.faulted_frame;
    if (status == kSpoilsNextFrame)
        status = frame_follows ? Command_Timeout : Status_Ok;
    const HostResponse response = link.request(op.request);
    ++faults_injected_;
    QCOMPARE(response.responses, 1);
    if (fault.status == kSpoilsNextFrame && frame_follows && response.status == Protocol_Invalid_Length)
        status = response.status;   // the late bytes and the reply came within the budget
    // The receive budget counts the driver's polling sleeps. On a loaded
    // machine they last longer than they are counted, and a budget that in
    // real time outlasted the delay may take the late reply: it is whole and
    // right, so the request succeeds. A budget that ended sooner cannot.
    if (status == Command_Timeout && fault.settle_ms > 0 && response.status == Status_Ok) {
        QVERIFY2(response.elapsed_ms >= fault.settle_ms,
                 qPrintable(QStringLiteral("late reply taken after %1 ms").arg(response.elapsed_ms)));
        status = Status_Ok;
    }
    QCOMPARE(response.status, status);
    if (op.request.direction == 0)
        QCOMPARE(response.values, status == Status_Ok ? op.read_values : QByteArray());
    else
        QCOMPARE(response.values, op.request.values);

    if (fault.settle_ms > 0)
        QTest::qSleep(fault.settle_ms);
    if (link.ethernet() && link.ethernet()->state() != QAbstractSocket::ConnectedState)
        QVERIFY(link.reconnect());   // the PLC closed the connection; the host opens a new one

    // A widened write whose read half failed sends no write; every write frame
    // that reached the PLC was carried out, whatever became of its reply.
    const bool write_sent = op.request.direction == 1
                            && (op.faulted_frame == 1 || !frame_follows || status == Status_Ok
                                || fault.status == kSpoilsNextFrame);
    const QByteArray area = write_sent ? op.after : op.before;
    const HostResponse next = link.request(check);
    QCOMPARE(next.status, Status_Ok);
    QCOMPARE(next.values, FaultCases::checkValues(op, area));

    QVERIFY(link.finish());
    QByteArray expected_commands = prime ? "51 " : "";
    expected_commands += write_sent || op.request.direction == 0 ? op.commands : "51";
    QCOMPARE(link.commands(), expected_commands + " 51");
    QByteArray image = link.memory(1, 0, 0x10000);
    QCOMPARE(image.mid(op.area, area.size()), area);
    // Nothing else changed: the rest of the memory is as preloaded.
    image.replace(op.area, area.size(), op.before);
    QByteArray preloaded(0x10000, '\0');
    preloaded.replace(0x80, 2, QByteArray::fromHex("5AA5"));
    preloaded.replace(0x1CC8, 4, QByteArray::fromHex("34127856"));
    QVERIFY(image == preloaded);
    QCOMPARE(link.stations(), QList<int>{1});
}

void TestFaultMatrix::retried_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("fault");
    for (int o = 0; o < FaultCases::operations().size(); ++o) {
        const Operation &op = FaultCases::operations()[o];
        if (op.faulted_frame != 0)
            continue;   // one widened write covers both halves here
        // A two-frame operation meets a fault on every third request at most once per attempt.
        const QString every = QByteArray(op.commands).contains(' ') ? QStringLiteral("@3") : QStringLiteral("@2");
        for (const char *mode : {"silence", "short", "checksum", "error:30", "stale"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2%3").arg(QLatin1String(op.label), QLatin1String(mode), every)))
                << o << QLatin1String(mode) + every;
        }
    }
}

void TestFaultMatrix::retried()
{
    QFETCH(int, operation);
    QFETCH(QString, fault);
    const Operation &op = FaultCases::operations()[operation];
    // One retry: a fault on every second request (every third for two frames) is overcome.
    EmulatedLink link(kTransport, FaultCases::preload() << QStringLiteral("--fault") << fault);
    QVERIFY(link.start(plugin_, kRecvTimeoutMs, 1));
    for (int round = 0; round < 3; ++round) {
        const HostResponse response = link.request(op.request);
        faults_injected_ += 1;
        QCOMPARE(response.responses, 1);
        QCOMPARE(response.status, Status_Ok);
        if (op.request.direction == 0)
            QCOMPARE(response.values, op.read_values);
    }
    const HostResponse check = link.request(FaultCases::checkRead(op));
    QCOMPARE(check.status, Status_Ok);
    QCOMPARE(check.values, FaultCases::checkValues(op, op.after));
    QVERIFY(link.finish());
}

void TestFaultMatrix::lateReplies_data()
{
    QTest::addColumn<bool>("writes");
    QTest::addColumn<int>("late_every");   // 1: every reply late; N: only the N-th
    QTest::newRow("reads, every reply late") << false << 1;
    QTest::newRow("writes, every reply late") << true << 1;
    QTest::newRow("reads, one reply late") << false << 3;
    QTest::newRow("writes, one reply late") << true << 3;
}

void TestFaultMatrix::lateReplies()
{
    QFETCH(bool, writes);
    QFETCH(int, late_every);
    const QString fault = QStringLiteral("delay:%1@%2").arg(kLateMs).arg(late_every);
    EmulatedLink link(kTransport, QStringList{QStringLiteral("--set"), QStringLiteral("1:0x1CC8=3412"),
                                              QStringLiteral("--set"), QStringLiteral("1:0x1D90=0100"),
                                              QStringLiteral("--fault"), fault});
    QVERIFY(link.start(plugin_, kLateBudgetMs));
    const QList<LateTurn> turns = lateTurns(writes);
    for (int i = 0; i < kLateRequests; ++i) {
        const LateTurn &turn = turns[i % 2];
        const HostResponse response = link.request(turn.request);
        ++faults_injected_;
        QCOMPARE(response.responses, 1);
        const QString where = QStringLiteral("request %1: %2").arg(i + 1).arg(QLatin1String(statusName(response.status)));
        const bool late = (i + 1) % late_every == 0;
        if (late && response.status == Command_Timeout)
            continue;
        // Whatever was taken is the request's own answer, and a request after
        // a late reply gets its own: a late answer to the other request is
        // never passed off as it (taken in time on a loaded machine, its own
        // late answer is right all the same).
        QVERIFY2(response.status == turn.status, qPrintable(where));
        QVERIFY2(response.values == (writes ? turn.request.values : turn.values), qPrintable(where));
    }
    QVERIFY(link.finish());
    // Every frame reached the PLC once, and the write it carried out is in its memory.
    QCOMPARE(link.requests().size(), kLateRequests);
    QCOMPARE(link.memory(1, 0x1CC8, 2), writes ? kWritten : kD100);
    QCOMPARE(link.memory(1, 0x1D90, 2), kD200);
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_fault_matrix.moc"
