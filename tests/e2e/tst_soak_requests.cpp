// Many hosts at once: 8 threads send reads and writes through queued signals
// to one link-less driver object on its own worker thread. Every request is
// answered exactly once, each sender's answers come in the order it asked,
// and every read gives back what that sender wrote last: nothing is lost,
// doubled or mixed up. VIGORVH_SOAK_REQUESTS sets the number of requests
// in all (100000 unless told otherwise; the long run: 1000000).
#include <QThread>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "DriverPlugin.h"
#include "DrvInterface.h"
#include "DrvStatus.h"
#include "WorkerThread.h"
#include "MessageLog.h"

namespace {
constexpr int kSenders = 8;
constexpr int kDefaultRequests = 100000;
// Requests a sender may have on the way before it waits for answers.
constexpr int kInFlight = 64;

int requestsInAll()
{
    const int n = qEnvironmentVariableIntValue("VIGORVH_SOAK_REQUESTS");
    return n > 0 ? n : kDefaultRequests;
}

// Sender s asks on station s: request i writes the word i to D (i % 16) when
// i is even, and reads it back when i is odd.
QByteArray word(int i)
{
    return QByteArray(1, char(i & 0xFF)) + QByteArray(1, char((i >> 8) & 0xFF));
}

struct Sender
{
    std::mutex lock;
    int answered = 0;
    int out_of_order = 0;
    int failed = 0;
    int wrong_values = 0;
};
} // namespace

class TestSoakRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manySenders();

private:
    DriverPlugin plugin_;
};

void TestSoakRequests::initTestCase()
{
    QVERIFY2(plugin_.load(QStringLiteral(VIGORVH_PLUGIN_FILE)), qPrintable(plugin_.errorString()));
}

void TestSoakRequests::manySenders()
{
    const int per_sender = requestsInAll() / kSenders;
    std::unique_ptr<DrvInterface> driver(plugin_.create(QStringLiteral("soak"), nullptr, nullptr));
    QVERIFY(driver);
    WorkerThread worker;
    worker.adopt(driver.get());

    Sender senders[kSenders];
    std::atomic<int> stray{0};
    // Answers are taken in the driver's thread as they are emitted.
    connect(driver.get(), &DrvInterface::SigResponse, driver.get(),
            [&](const QString &unit, const QString &, const QByteArray &ba, int status) {
                const QStringList parts = unit.split(QLatin1Char('/'));
                const int s = parts.value(0).toInt();
                const int i = parts.value(1).toInt();
                if (parts.size() != 2 || s < 0 || s >= kSenders) {
                    ++stray;
                    return;
                }
                Sender &sender = senders[s];
                std::lock_guard<std::mutex> guard(sender.lock);
                if (i != sender.answered)
                    ++sender.out_of_order;
                ++sender.answered;
                if (status != Status_Ok)
                    ++sender.failed;
                if (i % 2 == 1 && ba != word(i - 1))
                    ++sender.wrong_values;
            }, Qt::DirectConnection);

    std::vector<std::thread> threads;
    for (int s = 0; s < kSenders; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < per_sender; ++i) {
                auto addr = QSharedPointer<AddrData>::create();
                addr->device = QStringLiteral("D");
                addr->address = (i / 2) % 16;
                addr->length = 2;
                const QString unit = QStringLiteral("%1/%2").arg(s).arg(i);
                if (i % 2 == 0)
                    emit driver->SigSetValuesByteArray(unit, QStringLiteral("link"), s, word(i), addr);
                else
                    emit driver->SigGetValuesByteArray(unit, QStringLiteral("link"), s, addr);
                // Keep the queue bounded, as a host polling its PLCs would.
                for (;;) {
                    {
                        std::lock_guard<std::mutex> guard(senders[s].lock);
                        if (i - senders[s].answered < kInFlight)
                            break;
                    }
                    std::this_thread::yield();
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    const auto allAnswered = [&] {
        for (Sender &sender : senders) {
            std::lock_guard<std::mutex> guard(sender.lock);
            if (sender.answered < per_sender)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allAnswered(), 30000);
    worker.run([&driver] { driver.reset(); });
    worker.stop();

    int answered = 0;
    for (int s = 0; s < kSenders; ++s) {
        const Sender &sender = senders[s];
        QCOMPARE(sender.answered, per_sender);
        QCOMPARE(sender.out_of_order, 0);
        QCOMPARE(sender.failed, 0);
        QCOMPARE(sender.wrong_values, 0);
        answered += sender.answered;
    }
    QCOMPARE(stray.load(), 0);
    qInfo("requests soaked: %d from %d senders, each answered once and in order", answered, kSenders);
}

QTEST_GUILESS_MAIN(TestSoakRequests)
#include "tst_soak_requests.moc"
