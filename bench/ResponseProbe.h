#ifndef BENCH_RESPONSEPROBE_H
#define BENCH_RESPONSEPROBE_H

#include <QByteArray>
#include <QObject>
#include <QSemaphore>
#include <QString>

// Takes a driver's SigResponse where the driver emits it (a direct
// connection), noting when it came and with what status.
class ResponseProbe : public QObject
{
    Q_OBJECT

public:
    // Connects to the driver's SigResponse (or another signal of the same
    // arguments); false if the signal was not found.
    bool listenTo(QObject *sender, const char *signal = nullptr);
    void arm() { answered_ = false; }
    // Without the time, the probe costs no more than any other receiver.
    void setTimed(bool timed) { timed_ = timed; }
    // Released once per answer, for a host that waits in another thread.
    void setAnswerSignal(QSemaphore *signal) { signal_ = signal; }

    bool answered() const { return answered_; }
    int status() const { return status_; }
    qint64 atNs() const { return at_ns_; }

public slots:
    void onResponse(QString unit_name, QString link_name, QByteArray ba, int status);

private:
    bool timed_ = true;
    QSemaphore *signal_ = nullptr;
    bool answered_ = false;
    int status_ = -1;
    qint64 at_ns_ = 0;
};

#endif // BENCH_RESPONSEPROBE_H
