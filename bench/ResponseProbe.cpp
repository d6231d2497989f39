#include "ResponseProbe.h"

#include "BenchClock.h"

bool ResponseProbe::listenTo(QObject *sender, const char *signal)
{
    // By name: the plug-in carries its own copy of the interface class.
    if (!signal)
        signal = SIGNAL(SigResponse(QString,QString,QByteArray,int));
    return bool(connect(sender, signal, this, SLOT(onResponse(QString,QString,QByteArray,int)),
                        Qt::DirectConnection));
}

void ResponseProbe::onResponse(QString, QString, QByteArray, int status)
{
    if (timed_)
        at_ns_ = nowNs();
    status_ = status;
    answered_ = true;
    if (signal_)
        signal_->release();
}
