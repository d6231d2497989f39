#include "BareEcho.h"

BareEcho::BareEcho(const QByteArray &values) : values_(values)
{
    qRegisterMetaType<QSharedPointer<AddrData>>("QSharedPointer<AddrData>");
    // By name and automatic, as the driver connects its own request signal.
    connect(this, SIGNAL(SigGetValuesByteArray(QString,QString,int,QSharedPointer<AddrData>)), this,
            SLOT(SlotGetValuesByteArray(QString,QString,int,QSharedPointer<AddrData>)));
}

void BareEcho::SlotGetValuesByteArray(QString unit_name, QString link_name, int, QSharedPointer<AddrData>)
{
    emit SigResponse(unit_name, link_name, values_, 0);
}
