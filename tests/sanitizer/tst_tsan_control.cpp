// The ThreadSanitizer stage's negative control, built only for that stage: a
// host whose driver lives in a worker thread (started as the test hosts start
// theirs) and whose answer handler, run in that thread, writes a counter that
// the host's own thread writes too, with nothing ordering the two. The stage
// passes only if ThreadSanitizer reports this race: a stage that stays silent
// here would be blind to the driver's thread.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "DriverPlugin.h"
#include "DrvInterface.h"
#include "WorkerThread.h"

namespace {
int g_planted = 0;   // written by both threads without a lock: the planted race
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    DriverPlugin plugin;
    if (!plugin.load(QStringLiteral(VIGORVH_PLUGIN_FILE))) {
        std::fprintf(stderr, "%s\n", qPrintable(plugin.errorString()));
        return 2;
    }
    std::unique_ptr<DrvInterface> driver(plugin.create(QStringLiteral("control"), nullptr, nullptr));
    WorkerThread worker;
    driver->moveToThread(worker.thread());
    std::atomic<bool> answered{false};
    QObject::connect(driver.get(), &DrvInterface::SigResponse, driver.get(),
                     [&answered](QString, QString, QByteArray, int) {
                         // In the driver's thread, for long enough to meet the host's writes.
                         for (int i = 0; i < 200; ++i) {
                             g_planted = i;
                             std::this_thread::yield();
                         }
                         answered = true;
                     }, Qt::DirectConnection);
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = QStringLiteral("D");
    addr->length = 2;
    emit driver->SigGetValuesByteArray(QStringLiteral("unit"), QStringLiteral("link"), 1, addr);
    QElapsedTimer clock;
    clock.start();
    while (!answered && clock.elapsed() < 10000) {
        g_planted = -1;   // in the host's thread, at the same time
        std::this_thread::yield();
    }
    worker.run([&driver] { driver.reset(); });
    std::printf("planted race ran: %d\n", g_planted);
    return 0;
}
