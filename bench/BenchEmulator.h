#ifndef BENCH_BENCHEMULATOR_H
#define BENCH_BENCHEMULATOR_H

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

// The characters of one request and of the reply it got, as they crossed the line.
struct Exchange
{
    int request = 0;
    int reply = 0;
};

// The emulator as a process of its own on loopback, started and stopped by
// the bench. It traces every frame into a file, from which the bench counts
// the characters that really crossed the line.
class BenchEmulator
{
public:
    enum Trace { Traced, Untraced };
    // Untraced: for loads where writing every frame would cost more than answering it.
    BenchEmulator(const QString &program, const QStringList &arguments, Trace trace = Traced);
    ~BenchEmulator();
    BenchEmulator(const BenchEmulator &) = delete;
    BenchEmulator &operator=(const BenchEmulator &) = delete;

    // Starts it and reads where a driver connects (a port or a device path).
    bool start(QString *error);
    QString endpoint() const { return endpoint_; }
    quint16 port() const { return quint16(endpoint_.toUInt()); }
    qint64 pid() const { return process_.processId(); }
    // Stops it with SIGTERM (killing it if it does not end in time).
    void stop();

    // The exchanges traced since the last call.
    QVector<Exchange> takeExchanges();

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString endpoint_;
    QFile trace_;
    QByteArray pending_;   // a trace line not yet complete
};

#endif // BENCH_BENCHEMULATOR_H
