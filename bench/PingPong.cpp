/*
 * Measures a request rate with one request under way at a time. run() sends the first request and
 * spins a local event loop; onAnswer sends each further one, until the wanted count or the time
 * budget ends the loop.
 */
#include "PingPong.h"

#include <QEventLoop>
#include <QTimer>

#include "BenchClock.h"

double PingPong::run(QObject *responder, const std::function<void()> &send, qint64 count,
                     int budget_ms, int *failed)
{
    PingPong host;
    host.send_ = send;
    host.wanted_ = count;
    connect(responder, SIGNAL(SigResponse(QString,QString,QByteArray,int)), &host,
            SLOT(onAnswer(QString,QString,QByteArray,int)));
    QEventLoop loop;
    connect(&host, &PingPong::done, &loop, &QEventLoop::quit);
    QTimer::singleShot(budget_ms, &loop, &QEventLoop::quit);
    const qint64 start = nowNs();
    send();
    loop.exec();
    const qint64 end = nowNs();
    disconnect(responder, nullptr, &host, nullptr);
    // The one request that may still be under way answers into nothing.
    *failed += host.failed_;
    // Uses the answers that really came, so a run cut short still gives a rate: 5000 answers in
    // 0.25 s are 20000 per second.
    return end > start ? double(host.answers_) * 1e9 / double(end - start) : 0.0;
}

void PingPong::onAnswer(QString, QString, QByteArray, int status)
{
    ++answers_;
    // A failed answer still counts towards the wanted total.
    if (status != 0)
        ++failed_;
    if (answers_ >= wanted_)
        emit done();
    else
        send_();
}
