// A host that follows the documented start-up to the letter: it builds and
// opens the link in its main thread, creates the driver, moves only the
// driver to a worker thread, keeps its event loop running and emits every
// request from the main thread. Reads, writes, widened bit writes, settings
// changes and pass-through calls are all served, in order, against the
// emulator over TCP and a pseudo-terminal, with no Qt thread warning. The
// same with nothing moved and with driver and link moved together.
#include <QThread>
#include <QtTest>

#include <memory>

#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "EmulatedLink.h"
#include "WorkerThread.h"
#include "MessageLog.h"
#include "TestFrames.h"

namespace {
constexpr int kRounds = 50;        // five requests a round, a pass-through every sixth
constexpr int kBudgetMs = 2000;
constexpr int kHangMs = 30000;

enum Arrangement { DriverMoved, NothingMoved, BothMoved };

QSharedPointer<AddrData> address(const QString &device, int number, int count, int length)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = device;
    addr->address = number;
    addr->count = count;
    addr->length = length;
    return addr;
}

QByteArray word(int value)
{
    return QByteArray(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
}

// Messages that tell a Qt object was used from a thread it does not live in,
// or that the link could not be had.
// A pass-through read of D 200 and D 201, which the test never writes, and its answer.
const QByteArray kRawRead = vhFrame("01511D9004");
const QByteArray kRawAnswer = vhFrame("015100" "00000000");

bool threadTrouble(const QString &text)
{
    return text.contains(QLatin1String("another thread")) || text.contains(QLatin1String("Socket notifiers"))
           || text.contains(QLatin1String("QSocketNotifier")) || text.contains(QLatin1String("QObject::"))
           || text.contains(QLatin1String("Link_Unavailable"));
}
} // namespace

class TestHostThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void documentedStartUp_data();
    void documentedStartUp();

private:
    DriverPlugin plugin_;
};

void TestHostThreads::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

void TestHostThreads::documentedStartUp_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("arrangement");
    for (const char *transport : {"tcp", "pty"}) {
        QTest::addRow("%s, driver moved alone", transport) << transport << int(DriverMoved);
        QTest::addRow("%s, nothing moved", transport) << transport << int(NothingMoved);
        QTest::addRow("%s, driver and link moved", transport) << transport << int(BothMoved);
    }
}

void TestHostThreads::documentedStartUp()
{
    QFETCH(QString, transport);
    QFETCH(int, arrangement);
    EmulatedLink plc(transport, {});
    QVERIFY(plc.start(plugin_, kBudgetMs));
    DrvInterface *driver = plc.driver();
    QObject *link = plc.ethernet() ? static_cast<QObject *>(plc.ethernet()) : plc.serial();
    DrvBase *settings = plc.ethernet() ? static_cast<DrvBase *>(plc.ethernet()) : plc.serial();
    MessageLog messages;
    {
        // A serial link gets the millisecond timing for its pass-through.
        emit driver->SigUpdateDrvSerial();
    }
    WorkerThread worker;
    if (arrangement != NothingMoved)
        worker.adopt(driver);
    if (arrangement == BothMoved)
        worker.adopt(link);

    QStringList answers;
    QObject::connect(driver, &DrvInterface::SigResponse, this,
                     [&](QString unit, QString, QByteArray ba, int status) {
                         answers << unit + QLatin1Char(' ') + QLatin1String(statusName(status))
                                        + QLatin1Char(' ') + QString::fromLatin1(ba.toHex());
                     });
    QStringList expected;
    QStringList raw_answers;
    int raw_asked = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int n = 100 + round % 8;
        const QString tag = QString::number(round);
        emit driver->SigSetValuesByteArray(tag + QStringLiteral(" write"), QStringLiteral("plc"), 1,
                                           word(round), address(QStringLiteral("D"), n, 1, 2));
        emit driver->SigGetValuesByteArray(tag + QStringLiteral(" read"), QStringLiteral("plc"), 1,
                                           address(QStringLiteral("D"), n, 1, 2));
        // Three bits from bit 5: the driver reads the covering byte first.
        const QByteArray bits = QByteArray::fromHex(round % 2 ? "010001" : "000100");
        emit driver->SigSetValuesByteArray(tag + QStringLiteral(" bits"), QStringLiteral("plc"), 1,
                                           bits, address(QStringLiteral("M"), 5, 3, 3));
        emit driver->SigGetValuesByteArray(tag + QStringLiteral(" read bits"), QStringLiteral("plc"), 1,
                                           address(QStringLiteral("M"), 4, 5, 5));
        settings->recv_timeout = kBudgetMs + round;
        if (plc.ethernet())
            emit driver->SigUpdateDrvEthernet();
        else
            emit driver->SigUpdateDrvSerial();
        emit driver->SigGetValuesByteArray(tag + QStringLiteral(" read again"), QStringLiteral("plc"), 1,
                                           address(QStringLiteral("D"), n, 1, 2));
        const QString value = QString::fromLatin1(word(round).toHex());
        expected << tag + QStringLiteral(" write Status_Ok ") + value
                 << tag + QStringLiteral(" read Status_Ok ") + value
                 << tag + QStringLiteral(" bits Status_Ok ") + QString::fromLatin1(bits.toHex())
                 << tag + QStringLiteral(" read bits Status_Ok 00") + QString::fromLatin1(bits.toHex()) + "00"
                 << tag + QStringLiteral(" read again Status_Ok ") + value;
        if (round % 6 == 5) {
            // Called directly, in the host's thread, while requests may still be queued.
            QObject::connect(driver, &DrvInterface::SigTransparentResponse, this,
                             [&](QByteArray ba, int status) {
                                 raw_answers << QLatin1String(statusName(status)) + QLatin1Char(' ')
                                                    + QString::fromLatin1(ba.toHex());
                             }, Qt::DirectConnection);
            driver->TransparentSend(kRawRead);
            QObject::disconnect(driver, &DrvInterface::SigTransparentResponse, this, nullptr);
            ++raw_asked;
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), expected.size(), kHangMs);
    }
    QCOMPARE(answers, expected);
    QStringList raw_expected;
    for (int i = 0; i < raw_asked; ++i)
        raw_expected << QStringLiteral("Status_Ok ") + QString::fromLatin1(kRawAnswer.toHex());
    QCOMPARE(raw_answers, raw_expected);
    QCOMPARE(settings->recv_timeout, kBudgetMs + kRounds - 1);
    for (const QString &text : messages.messages())
        QVERIFY2(!threadTrouble(text), qPrintable(text));
    // At rest the link is where the host put it.
    QCOMPARE(link->thread(), arrangement == BothMoved ? worker.thread() : QThread::currentThread());

    QThread *here = QThread::currentThread();
    worker.run([&] {
        driver->moveToThread(here);
        link->moveToThread(here);
    });
    worker.stop();
    QVERIFY(plc.finish());
    // What the emulator holds: the last round's word in each of D 100 to D 107.
    constexpr int kFirstOfLast = kRounds - 8;
    for (int i = 0; i < 8; ++i) {
        const int round = kFirstOfLast + (i - kFirstOfLast % 8 + 8) % 8;
        QCOMPARE(plc.memory(1, 0x1C00 + 2 * (100 + i), 2), word(round));
    }
}

QTEST_GUILESS_MAIN(TestHostThreads)
#include "tst_host_threads.moc"
