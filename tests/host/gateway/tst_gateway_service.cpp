// The gateway as a systemd service: the notify protocol as systemd sees it,
// on a datagram socket of the test's own given as NOTIFY_SOCKET (readiness,
// status, a reload, watchdog pings that stop while a link thread is stuck,
// the stop).
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "GatewayRig.h"

namespace {
constexpr int kWaitMs = GatewayRig::kWaitMs;

// systemd's end of the protocol: a datagram socket that keeps every message
// with the time it came (ms since the socket was made).
class NotifySocket
{
public:
    struct Message
    {
        qint64 at_ms;
        QByteArray text;
    };

    explicit NotifySocket(const QString &path) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (fd_ < 0 || size_t(name.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
        clock_.start();
    }
    ~NotifySocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool bound() const { return bound_; }
    const QString &path() const { return path_; }

    // Waits (at most timeout_ms) for a message holding text; its index from on.
    int waitFor(const QByteArray &text, int timeout_ms, int from = 0)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            drain();
            for (int i = from; i < messages_.size(); ++i) {
                if (messages_.at(i).text.contains(text))
                    return i;
            }
            if (timer.elapsed() > timeout_ms)
                return -1;
            QThread::msleep(20);
        }
    }
    const QList<Message> &messages()
    {
        drain();
        return messages_;
    }

private:
    void drain()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
            if (got < 0)
                return;
            messages_.append(Message{clock_.elapsed(), QByteArray(buffer, int(got))});
        }
    }

    QString path_;
    int fd_ = -1;
    bool bound_ = false;
    QElapsedTimer clock_;
    QList<Message> messages_;
};

QProcessEnvironment serviceEnvironment(const NotifySocket &socket, int watchdog_ms, const QString &hold = QString())
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), socket.path());
    environment.remove(QStringLiteral("WATCHDOG_PID"));
    environment.remove(QStringLiteral("WATCHDOG_USEC"));
    if (watchdog_ms > 0)
        environment.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(qint64(watchdog_ms) * 1000));
    if (!hold.isEmpty())
        environment.insert(QStringLiteral("VIGORVH_GATEWAY_TEST_HOLD"), hold);
    return environment;
}

// The times of the watchdog pings among messages, from index from on.
QList<qint64> pings(const QList<NotifySocket::Message> &messages, int from = 0)
{
    QList<qint64> times;
    for (int i = from; i < messages.size(); ++i) {
        if (messages.at(i).text.split('\n').contains("WATCHDOG=1"))
            times << messages.at(i).at_ms;
    }
    return times;
}
} // namespace

class TestGatewayService : public QObject
{
    Q_OBJECT

private slots:
    void readyStatusReloadStopping();
    void pingsStopWhileALinkIsStuck();
};

void TestGatewayService::readyStatusReloadStopping()
{
    GatewayRig rig;
    NotifySocket socket(rig.path(QStringLiteral("notify")));
    QVERIFY(socket.bound());
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.startGateway(rig.writeConfig(GatewayRig::oneLink()), {}, serviceEnvironment(socket, 0)));
    const int ready = socket.waitFor("READY=1", kWaitMs);
    QVERIFY(ready >= 0);
    QVERIFY2(socket.messages().at(ready).text.contains("\nSTATUS="), socket.messages().at(ready).text.constData());
    QVERIFY(socket.waitFor("STATUS=1 of 1 links online, broker connected, 0 queued", kWaitMs) >= 0);
    // A reload: RELOADING=1, then READY=1 once it is done.
    rig.gateway().signal(SIGHUP);
    const int reloading = socket.waitFor("RELOADING=1", kWaitMs, ready + 1);
    QVERIFY(reloading > ready);
    QVERIFY(socket.waitFor("READY=1", kWaitMs, reloading + 1) > reloading);
    QVERIFY(rig.gateway().waitForLog(QStringLiteral("reload: 1 links unchanged"), kWaitMs));
    QCOMPARE(rig.stopGateway(), 0);
    QVERIFY(socket.waitFor("STOPPING=1", kWaitMs, ready) > ready);
    // No watchdog asked for: no pings; and one STOPPING=1.
    int stopping = 0;
    for (const NotifySocket::Message &message : socket.messages())
        stopping += message.text == "STOPPING=1" ? 1 : 0;
    QCOMPARE(stopping, 1);
    QVERIFY(pings(socket.messages()).isEmpty());
}

void TestGatewayService::pingsStopWhileALinkIsStuck()
{
    // line1's first request is held for 4 s; its budget is 500 ms (200 ms
    // at the least), so from 1 s into the hold it counts as stuck.
    constexpr int kHoldMs = 4000;
    GatewayRig rig;
    NotifySocket socket(rig.path(QStringLiteral("notify")));
    QVERIFY(socket.bound());
    QVERIFY(rig.startBroker());
    QVERIFY(rig.startEmulator());
    QVERIFY(rig.startGateway(rig.writeConfig(GatewayRig::oneLink()), {},
                             serviceEnvironment(socket, 400, QStringLiteral("line1:%1").arg(kHoldMs))));
    const int ready = socket.waitFor("READY=1", kWaitMs);
    QVERIFY(ready >= 0);
    const int stuck = socket.waitFor("; not alive: line1: one command has taken ", kWaitMs, ready);
    QVERIFY(stuck > ready);
    // Alive again: the first ping after the hold comes with the status
    // without the problem (what is queued may still move: a value of the
    // held poll can be on its way to the broker in that tick) ...
    const int again = socket.waitFor("WATCHDOG=1", kWaitMs, stuck);
    QVERIFY(again > stuck);
    const QByteArray again_text = socket.messages().at(again).text;
    QVERIFY2(again_text.startsWith("STATUS=1 of 1 links online, broker connected, ") && !again_text.contains("not alive"),
             again_text.constData());
    // ... and the status settles with nothing queued.
    QVERIFY(socket.waitFor("STATUS=1 of 1 links online, broker connected, 0 queued", kWaitMs, again) >= again);
    QCOMPARE(rig.stopGateway(), 0);

    // Pings before the hold was noticed and after it, none while a status
    // says not alive. Compared by order: the socket is read every 20 ms, so
    // messages read together have the same time.
    const QList<NotifySocket::Message> messages = socket.messages();
    const QList<qint64> before = pings(messages.mid(ready, stuck - ready));
    QVERIFY(!before.isEmpty());
    for (int i = ready; i < messages.size(); ++i) {
        const QList<QByteArray> lines = messages.at(i).text.split('\n');
        QVERIFY2(!(messages.at(i).text.contains("; not alive: ") && lines.contains("WATCHDOG=1")),
                 messages.at(i).text.constData());
    }
    // The pings resumed only once the hold was over.
    const qint64 gap_ms = messages.at(again).at_ms - before.last();
    QVERIFY2(gap_ms >= kHoldMs / 2, qPrintable(QString::number(gap_ms)));
    const QStringList lines = rig.gateway().finish().errLines();
    QCOMPARE(lines.filter(QStringLiteral("vigorvh-gateway: warning: watchdog: line1: one command has taken ")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("vigorvh-gateway: info: watchdog: every part is alive again")).size(), 1);
}

QTEST_GUILESS_MAIN(TestGatewayService)
#include "tst_gateway_service.moc"
