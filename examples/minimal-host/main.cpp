// A minimal Qt host of the VigorVH driver plug-in, as the documented start-up
// has it: load the plug-in, open a TCP link in the main thread, create the
// driver for it and move only the driver to a worker thread, then read D 100
// and D 101 and print the values and the status.
//
//   minimal-host HOST PORT
//
// Exit code 0 when the read succeeds, 1 when the driver reports a failure,
// 2 for bad arguments, 3 when the plug-in or the link cannot be opened.
#include <QCoreApplication>
#include <QLibrary>
#include <QSharedPointer>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <DrvEthernet.h>
#include <DrvInterface.h>
#include <DrvSerial.h>
#include <DrvStatus.h>

namespace {
typedef DrvInterface *(*CreateDrvlib)(QString name, DrvSerial *serial, DrvEthernet *ethernet);

int fail(int code, const QString &message)
{
    std::fprintf(stderr, "minimal-host: %s\n", qPrintable(message));
    return code;
}

// D 100 and D 101: two words, four bytes.
QSharedPointer<AddrData> twoWordsAtD100()
{
    auto addr = QSharedPointer<AddrData>::create();
    addr->device = QStringLiteral("D");
    addr->address = 100;   // the first number
    addr->count = 2;       // elements
    addr->length = 4;      // bytes (the simulation reads this one)
    return addr;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool port_ok = false;
    const quint16 port = args.size() == 3 ? args.at(2).toUShort(&port_ok) : 0;
    if (!port_ok || port == 0)
        return fail(2, QStringLiteral("usage: minimal-host HOST PORT"));

    // The plug-in's path comes from find_package(VigorVH).
    QLibrary library(QStringLiteral(VIGORVH_PLUGIN));
    auto create = reinterpret_cast<CreateDrvlib>(library.resolve("create_drvlib"));
    if (!create)
        return fail(3, library.errorString());

    // The host builds, configures and opens the link; the driver only uses it.
    auto *link = new DrvEthernet;
    link->recv_timeout = 2000;   // ms for one reply; settings block, copied by the driver at creation
    link->connectToHost(args.at(1), port);
    if (!link->waitForConnected(3000)) {
        const QString reason = link->errorString();
        delete link;
        return fail(3, QStringLiteral("cannot connect to %1:%2: %3").arg(args.at(1), QString::number(port), reason));
    }

    // One meta-object per interface class: qobject_cast works across the plug-in.
    DrvInterface *driver = qobject_cast<DrvInterface *>(create(QStringLiteral("plc1"), nullptr, link));
    if (!driver) {
        delete link;
        return fail(3, QStringLiteral("%1 made no DrvInterface").arg(library.fileName()));
    }
    QThread worker;
    driver->moveToThread(&worker);   // requests block their thread: give them one
    QObject::connect(&worker, &QThread::finished, driver, &QObject::deleteLater);

    int exit_code = 1;
    QObject::connect(driver, &DrvInterface::SigResponse, &app,
                     [&](QString, QString, QByteArray data, int status) {
                         // Each word as the PLC sends it, low byte first.
                         for (int i = 0; status == Status_Ok && i + 1 < data.size(); i += 2)
                             std::printf("D%d = %u\n", 100 + i / 2,
                                         unsigned(quint8(data[i])) | unsigned(quint8(data[i + 1])) << 8);
                         const char *name = statusName(status);
                         std::printf("status %s (0x%08X)\n", name ? name : "unknown", unsigned(status));
                         exit_code = status == Status_Ok ? 0 : 1;
                         app.quit();
                     });
    worker.start();

    emit driver->SigGetValuesByteArray(QStringLiteral("unit"), QStringLiteral("plc1"), 1, twoWordsAtD100());
    // The driver answers every request within its receive budget; this only
    // keeps a host from waiting for ever on a driver that does not.
    QTimer::singleShot(10000, &app, [&app] {
        std::fprintf(stderr, "minimal-host: no answer within 10 s\n");
        app.quit();
    });
    app.exec();   // the link's thread runs its event loop while requests run

    worker.quit();   // the driver goes with its thread,
    worker.wait();
    link->close();   // then the link, in the thread that owns it
    delete link;
    return exit_code;
}
