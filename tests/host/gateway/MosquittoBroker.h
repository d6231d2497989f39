#ifndef MOSQUITTOBROKER_H
#define MOSQUITTOBROKER_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A real mosquitto broker on a free port of 127.0.0.1, with a config file
// of its own, started and stopped by the test (or the benchmark).
class MosquittoBroker
{
public:
    struct Settings
    {
        QString password_file;    // set: clients must log in
        // Set (with cert and key): a second listener, on tlsPort(), speaks TLS.
        QString ca_file;
        QString cert_file;
        QString key_file;
        bool require_certificate = false;   // clients must show one the CA signed
        // Sessions and retained messages kept over a restart (in its folder).
        bool persistent = false;
    };

    MosquittoBroker() = default;
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Starts it (on port, or on a free one when 0) and waits until it listens.
    bool start(quint16 port, const Settings &settings);
    bool start(quint16 port = 0);
    // SIGTERM, and SIGKILL if it does not end in time.
    void stop();
    quint16 port() const { return port_; }
    quint16 tlsPort() const { return tls_port_; }
    QString log() const;
    QString path(const QString &name) const { return dir_.filePath(name); }

    // The broker program: on the PATH, or in /usr/sbin where Debian puts it.
    static QString program();
    static quint16 freePort();

private:
    bool waitListening(int timeout_ms);

    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    quint16 tls_port_ = 0;
};

#endif // MOSQUITTOBROKER_H
