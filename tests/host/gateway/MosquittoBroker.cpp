/*
 * Runs a real mosquitto process for a test: start() writes a config into the object's temporary
 * folder, launches the broker on it and returns true once a TCP connection to its plain port
 * succeeds. The chosen ports stay in the object after stop(), so callers can still ask for them
 * while the broker is away. Both start() and the destructor call stop(), so one object has at most
 * one broker at a time.
 */
#include "MosquittoBroker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

#include "ProcessStop.h"

namespace {
constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;
constexpr int kStartAttempts = 5;

// Started as root, mosquitto would change to its own user and lose the test's files.
QString currentUser()
{
    // Looks up the real user id; root is the fallback when the system has no entry for it, as in a
    // container run under an unlisted id.
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("root");
}
} // namespace

MosquittoBroker::~MosquittoBroker()
{
    stop();
}

QString MosquittoBroker::program()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (!found.isEmpty())
        return found;
    return QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"),
                                                                        QStringLiteral("/usr/local/sbin")});
}

quint16 MosquittoBroker::freePort()
{
    QTcpServer server;
    // Port 0 lets the system choose. The server closes on return, so the port is free but not
    // reserved, and another process can still take it first.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool MosquittoBroker::start(quint16 port)
{
    return start(port, Settings());
}

bool MosquittoBroker::start(quint16 port, const Settings &settings)
{
    stop();
    // A free port may be taken between the look and the start: try a few.
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // With port 0 each attempt draws a new port; a port the caller gave is kept for all five
        // attempts.
        port_ = port != 0 ? port : freePort();
        QString config = QStringLiteral("user %1\nlistener %2 127.0.0.1\nset_tcp_nodelay true\n"
                                        "log_dest file %3\nlog_type error\nlog_type warning\nlog_type notice\n")
                             .arg(currentUser()).arg(port_).arg(dir_.filePath(QStringLiteral("mosquitto.log")));
        config += settings.persistent
                      ? QStringLiteral("persistence true\npersistence_location %1/\nmax_queued_messages 0\n").arg(dir_.path())
                      : QStringLiteral("persistence false\n");
        // Anonymous access is stated outright, since newer mosquitto turns such clients away once
        // a listener is configured.
        if (settings.password_file.isEmpty())
            config += QStringLiteral("allow_anonymous true\n");
        else
            config += QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(settings.password_file);
        if (!settings.cert_file.isEmpty()) {
            // Chosen once and then kept, so clients configured with tlsPort() find the broker
            // there again after a restart.
            if (tls_port_ == 0)
                tls_port_ = freePort();
            config += QStringLiteral("listener %1 127.0.0.1\ncafile %2\ncertfile %3\nkeyfile %4\nrequire_certificate %5\n")
                          .arg(tls_port_).arg(settings.ca_file, settings.cert_file, settings.key_file,
                               QLatin1String(settings.require_certificate ? "true" : "false"));
        }
        QFile file(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(config.toUtf8()) < 0)
            return false;
        file.close();
        process_.setProgram(program());
        process_.setArguments({QStringLiteral("-c"), file.fileName()});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setStandardOutputFile(dir_.filePath(QStringLiteral("stdout.txt")), QIODevice::Append);
        process_.start();
        if (process_.waitForStarted(kStartMs) && waitListening(kStartMs))
            return true;
        stop();
        if (port != 0)
            QThread::msleep(200);   // the same port again: give the old socket time
    }
    return false;
}

bool MosquittoBroker::waitListening(int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    // A broker that ends early, on a config it rejects or a port already taken, ends the wait at
    // once instead of using up the 10 s.
    while (timer.elapsed() < timeout_ms && process_.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port_);
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QThread::msleep(20);
    }
    return false;
}

void MosquittoBroker::stop()
{
    stopProcess(process_, kStopMs);
}

QString MosquittoBroker::log() const
{
    QFile file(dir_.filePath(QStringLiteral("mosquitto.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
