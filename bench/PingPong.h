#ifndef BENCH_PINGPONG_H
#define BENCH_PINGPONG_H

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

// The host's end of a request ping-pong across threads: every answer that
// arrives sends the next request, until count answers came or time ran out.
class PingPong : public QObject
{
    Q_OBJECT

public:
    // Requests per second; failed counts answers whose status was not 0.
    static double run(QObject *responder, const std::function<void()> &send, qint64 count,
                      int budget_ms, int *failed);

public slots:
    void onAnswer(QString unit_name, QString link_name, QByteArray ba, int status);

signals:
    void done();

private:
    std::function<void()> send_;
    qint64 wanted_ = 0;
    qint64 answers_ = 0;
    int failed_ = 0;
};

#endif // BENCH_PINGPONG_H
