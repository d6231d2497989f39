#ifndef DRVINTERFACE_H
#define DRVINTERFACE_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "DrvInterfaceExport.h"
#include "HostRecords.h"
#include "StopFlag.h"

// The class through which a host and any of its protocol drivers meet. A host
// knows every driver object only as a DrvInterface: it emits the request
// signals, connects to the response signals and shares the three members.
class DRV_INTERFACE_EXPORT DrvInterface : public QObject
{
    Q_OBJECT

public:
    explicit DrvInterface(QObject *parent = nullptr);
    ~DrvInterface() override;

    // Reserved for the host; every driver answers 0.
    virtual int ReservedQuery();
    // Raw pass-through; a driver answers with SigTransparentResponse.
    virtual void TransparentSend(const QByteArray &bytes);

    QStringList *unit_list_;        // host-owned list of unit names, may be null
    QString unit_name_;             // unit name of the request being served
    StopFlag stop_flag_;            // set by the host (from any thread) to stop requests

signals:
    void SigResponse(QString unit_name, QString link_name, QByteArray ba, int status);
    void SigEventResponse(QString link_name, QMap<QString,QByteArray> type_data, int result);
    void SigSetValuesByteArray(QString unit_name, QString link_name, int station_no, QByteArray ba,
                               QSharedPointer<AddrData> addr);
    void SigGetValuesByteArray(QString unit_name, QString link_name, int station_no,
                               QSharedPointer<AddrData> addr);
    void SigUpdateDrvSerial();
    void SigUpdateDrvEthernet();
    void SigGetValuesByteArrayMix(QString unit_name, QString link_name, int station_no,
                                  QList<DataElementGroup> map);
    void SigInternalCmdResponse(unsigned char cmd, QByteArray ba, int status);
    void SigInternalCmd(unsigned char cmd, int station_no, unsigned short key_code, QByteArray i_ba);
    void SigTransparentResponse(QByteArray ba, int status);
};

#endif // DRVINTERFACE_H
