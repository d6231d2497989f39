// Hosts that poll real PLCs for a while: several driver objects of the plug-in,
// each on its own TCP link to the emulator, set up as the documented start-up
// has it (link in this thread, driver alone in a worker). Several sender
// threads per driver emit reads and writes, an answer handler in the driver's
// thread asks for the next value of a chain, and another thread keeps setting
// and clearing the stop flag. Every answered request is answered once, with a
// status that fits and a value its own sender wrote; at the end, with the flag
// clear, every sender reads back what it wrote last; resident memory stays
// flat. VIGORVH_SOAK_LINK_REQUESTS sets the requests per sender (60 unless
// told otherwise; the long run: 600).
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DriverPlugin.h"
#include "DrvEthernet.h"
#include "DrvInterface.h"
#include "DrvStatus.h"
#include "EmulatorProcess.h"
#include "WorkerThread.h"
#include "MessageLog.h"
#include "ProcessMemory.h"

namespace {
constexpr int kDrivers = 3;
constexpr int kSendersPerDriver = 2;
constexpr int kDefaultRequests = 60;
constexpr int kChainRequests = 40;
constexpr int kBudgetMs = 1000;
// A request that found the stop flag set is never answered; its sender stops
// waiting for it after this long.
constexpr int kUnansweredMs = 400;
constexpr qint64 kAllowedGrowthBytes = 1024 * 1024;

int requestsPerSender()
{
    const int n = qEnvironmentVariableIntValue("VIGORVH_SOAK_LINK_REQUESTS");
    return n > 0 ? n : kDefaultRequests;
}

QSharedPointer<AddrData> wordAt(int number)
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = QStringLiteral("D");
    addr->address = number;
    addr->count = 1;
    addr->length = 2;
    return addr;
}

// Sender s of driver d writes D (200 + 4d + s) and reads it back; a value
// names its writer in the top bits, so a value from anyone else shows.
int senderWord(int d, int s)
{
    return 200 + 4 * d + s;
}

quint16 valueOf(int d, int s, int i)
{
    return quint16((d << 13) | (s << 11) | (i & 0x7FF));
}

QByteArray bytesOf(quint16 value)
{
    return QByteArray(1, char(value & 0xFF)) + char(value >> 8);
}

// What came back, for all drivers, from whichever thread answers.
class Ledger
{
public:
    void answer(const QString &unit, const QByteArray &ba, int status)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (++times_[unit] > 1)
            ++doubled_;
        if (status == Dcc_Stop)
            ++stopped_;
        else if (status != Status_Ok)
            ++bad_status_;
        const QStringList parts = unit.split(QLatin1Char('/'));
        // Reads of a sender: "d/s/i/r"; writes "d/s/i/w"; chain reads "c/d/k".
        if (parts.value(0) != QLatin1String("c") && parts.value(3) == QLatin1String("r")
            && status == Status_Ok) {
            const quint16 value = ba.size() == 2 ? quint16(uchar(ba[0]) | uchar(ba[1]) << 8) : 0xFFFF;
            const int d = parts.value(0).toInt();
            const int s = parts.value(1).toInt();
            if (value != 0 && (value >> 11) != ((d << 2) | s))
                ++wrong_value_;
            last_read_[unit] = value;
        }
        changed_.notify_all();
    }

    bool waitFor(const QString &unit, int timeout_ms)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                                 [&] { return times_.contains(unit); });
    }

    int answered() const { std::lock_guard<std::mutex> guard(lock_); return times_.size(); }
    int doubled() const { std::lock_guard<std::mutex> guard(lock_); return doubled_; }
    int stopped() const { std::lock_guard<std::mutex> guard(lock_); return stopped_; }
    int badStatus() const { std::lock_guard<std::mutex> guard(lock_); return bad_status_; }
    int wrongValue() const { std::lock_guard<std::mutex> guard(lock_); return wrong_value_; }
    // Answered units whose name starts with prefix.
    int answeredWith(const QString &prefix) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        int n = 0;
        for (auto it = times_.cbegin(); it != times_.cend(); ++it)
            n += it.key().startsWith(prefix);
        return n;
    }
    quint16 lastRead(const QString &unit) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return last_read_.value(unit, 0xFFFF);
    }

private:
    mutable std::mutex lock_;
    std::condition_variable changed_;
    QHash<QString, int> times_;
    QHash<QString, quint16> last_read_;
    int doubled_ = 0;
    int stopped_ = 0;
    int bad_status_ = 0;
    int wrong_value_ = 0;
};

// One driver of the plug-in on its own TCP link, in its own worker.
struct Station
{
    std::unique_ptr<DrvEthernet> link;
    std::unique_ptr<DrvInterface> driver;
    std::unique_ptr<WorkerThread> worker;
};
} // namespace

class TestSoakLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pollingHosts();

private:
    DriverPlugin plugin_;
};

void TestSoakLink::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

void TestSoakLink::pollingHosts()
{
    const int per_sender = requestsPerSender();
    EmulatorProcess emulator({QStringLiteral("--tcp"), QStringLiteral("0")});
    QVERIFY(emulator.start());
    MessageLog messages;
    Ledger ledger;
    Station stations[kDrivers];
    for (int d = 0; d < kDrivers; ++d) {
        Station &station = stations[d];
        station.link.reset(new DrvEthernet);
        station.link->recv_timeout = kBudgetMs;
        station.link->connectToHost(QStringLiteral("127.0.0.1"), emulator.port());
        QVERIFY(station.link->waitForConnected(5000));
        station.driver.reset(plugin_.create(QStringLiteral("soak"), nullptr, station.link.get()));
        QVERIFY(station.driver);
        station.worker.reset(new WorkerThread);
        station.worker->adopt(station.driver.get());
        DrvInterface *driver = station.driver.get();
        QObject::connect(driver, &DrvInterface::SigResponse, driver,
                         [&ledger, driver, d](QString unit, QString, QByteArray ba, int status) {
                             ledger.answer(unit, ba, status);
                             // The next value of the chain, asked for from the answer itself.
                             const QStringList parts = unit.split(QLatin1Char('/'));
                             const int k = parts.value(2).toInt();
                             if (parts.value(0) == QLatin1String("c") && k + 1 < kChainRequests)
                                 emit driver->SigGetValuesByteArray(
                                     QStringLiteral("c/%1/%2").arg(d).arg(k + 1), QStringLiteral("plc"),
                                     1, wordAt(300 + d));
                         }, Qt::DirectConnection);
    }

    // Each driver's chain starts before the stop flag may catch it; a chain
    // link the flag catches is never answered, and that chain ends there.
    for (int d = 0; d < kDrivers; ++d)
        emit stations[d].driver->SigGetValuesByteArray(QStringLiteral("c/%1/0").arg(d),
                                                       QStringLiteral("plc"), 1, wordAt(300 + d));
    QTRY_VERIFY_WITH_TIMEOUT(ledger.answeredWith(QStringLiteral("c/")) >= kDrivers, 60000);
    std::atomic<bool> soaking{true};
    std::thread stopper([&] {
        // Short bursts of the stop flag, now on one driver, now on another.
        for (int n = 0; soaking; ++n) {
            DrvInterface *driver = stations[n % kDrivers].driver.get();
            driver->stop_flag_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            driver->stop_flag_ = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    });
    std::atomic<int> senders_done{0};
    std::vector<std::thread> senders;
    qint64 resident_warm = -1;
    for (int d = 0; d < kDrivers; ++d) {
        for (int s = 0; s < kSendersPerDriver; ++s) {
            senders.emplace_back([&, d, s] {
                DrvInterface *driver = stations[d].driver.get();
                for (int i = 0; i < per_sender; ++i) {
                    const bool write = i % 2 == 0;
                    const QString unit = QStringLiteral("%1/%2/%3/%4").arg(d).arg(s).arg(i).arg(write ? 'w' : 'r');
                    if (write)
                        emit driver->SigSetValuesByteArray(unit, QStringLiteral("plc"), 1,
                                                           bytesOf(valueOf(d, s, i)), wordAt(senderWord(d, s)));
                    else
                        emit driver->SigGetValuesByteArray(unit, QStringLiteral("plc"), 1, wordAt(senderWord(d, s)));
                    ledger.waitFor(unit, kUnansweredMs + kBudgetMs);
                }
                ++senders_done;
            });
        }
    }
    const int senders_in_all = kDrivers * kSendersPerDriver;
    // This thread keeps its event loop running: the links live here.
    const int warm_up = senders_in_all * per_sender / 5;
    QTRY_VERIFY_WITH_TIMEOUT(ledger.answered() >= warm_up, 600000);
    resident_warm = ProcessMemory::residentBytes();
    QTRY_VERIFY_WITH_TIMEOUT(senders_done == senders_in_all, 1200000);
    soaking = false;
    stopper.join();
    for (std::thread &sender : senders)
        sender.join();
    QTest::qWait(kUnansweredMs);   // the last answers of the chains

    // With the flag clear: a last write and read per sender, each answered.
    for (int d = 0; d < kDrivers; ++d) {
        for (int s = 0; s < kSendersPerDriver; ++s) {
            const quint16 last = valueOf(d, s, 0x7FF);
            emit stations[d].driver->SigSetValuesByteArray(QStringLiteral("%1/%2/last/w").arg(d).arg(s),
                                                           QStringLiteral("plc"), 1, bytesOf(last),
                                                           wordAt(senderWord(d, s)));
            emit stations[d].driver->SigGetValuesByteArray(QStringLiteral("%1/%2/last/r").arg(d).arg(s),
                                                           QStringLiteral("plc"), 1, wordAt(senderWord(d, s)));
        }
    }
    const auto lastReadsIn = [&] {
        for (int d = 0; d < kDrivers; ++d) {
            for (int s = 0; s < kSendersPerDriver; ++s) {
                if (ledger.answeredWith(QStringLiteral("%1/%2/last/r").arg(d).arg(s)) != 1)
                    return false;
            }
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(lastReadsIn(), 60000);
    QTest::qWait(200);
    const qint64 resident_end = ProcessMemory::residentBytes();

    for (int d = 0; d < kDrivers; ++d) {
        for (int s = 0; s < kSendersPerDriver; ++s)
            QCOMPARE(ledger.lastRead(QStringLiteral("%1/%2/last/r").arg(d).arg(s)), valueOf(d, s, 0x7FF));
        QVERIFY2(ledger.answeredWith(QStringLiteral("c/%1/").arg(d)) > 0, "no chain request was answered");
    }
    QCOMPARE(ledger.doubled(), 0);
    QCOMPARE(ledger.badStatus(), 0);
    QCOMPARE(ledger.wrongValue(), 0);
    for (const QString &text : messages.messages()) {
        QVERIFY2(!text.contains(QLatin1String("another thread")) && !text.contains(QLatin1String("Link_Unavailable"))
                     && !text.contains(QLatin1String("QSocketNotifier")),
                 qPrintable(text));
    }
    if (ProcessMemory::kResidentTellsLeaks)
        QVERIFY2(resident_end - resident_warm < kAllowedGrowthBytes,
                 qPrintable(QStringLiteral("%1 bytes more after the warm-up").arg(resident_end - resident_warm)));
    // Printed past the message log, which keeps Qt's messages to itself.
    std::printf("answered %d requests (%d stopped during their wait) on %d links from %d senders "
                "and %d chains\n", ledger.answered(), ledger.stopped(), kDrivers, senders_in_all, kDrivers);

    for (Station &station : stations) {
        DrvInterface *driver = station.driver.release();
        station.worker->run([driver] { delete driver; });
        station.worker->stop();
        station.link->close();
    }
    QVERIFY(emulator.stop(SIGTERM));
}

QTEST_GUILESS_MAIN(TestSoakLink)
#include "tst_soak_link.moc"
