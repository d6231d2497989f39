#ifndef BENCH_BAREECHO_H
#define BENCH_BAREECHO_H

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "HostRecords.h"

// Qt's own signal delivery with the driver's argument types and nothing
// else: a request signal, connected to the object's own slot like the
// driver's, which answers at once with a response signal.
class BareEcho : public QObject
{
    Q_OBJECT

public:
    explicit BareEcho(const QByteArray &values);

signals:
    void SigGetValuesByteArray(QString unit_name, QString link_name, int station_no,
                               QSharedPointer<AddrData> addr);
    void SigResponse(QString unit_name, QString link_name, QByteArray ba, int status);

private slots:
    void SlotGetValuesByteArray(QString unit_name, QString link_name, int station_no,
                                QSharedPointer<AddrData> addr);

private:
    QByteArray values_;
};

#endif // BENCH_BAREECHO_H
