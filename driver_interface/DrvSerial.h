#ifndef DRVSERIAL_H
#define DRVSERIAL_H

#include <QSerialPort>

#include "DrvBase.h"
#include "DrvInterfaceExport.h"

// Serial link object. The host builds it, sets its framing and settings,
// opens it and hands it to create_drvlib; the driver only uses it.
//
// Received bytes are counted and written bytes leave without an event loop:
// bytesAvailable() first takes in what the port has received and pushes out
// what is still queued, and every write is pushed out at once.
class DRV_INTERFACE_EXPORT DrvSerial : public QSerialPort, public DrvBase
{
    Q_OBJECT

public:
    explicit DrvSerial(QObject *parent = nullptr);
    explicit DrvSerial(const QString &name, QObject *parent = nullptr);
    ~DrvSerial() override;

    qint64 bytesAvailable() const override;

protected:
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    void pump() const;

    mutable bool pumping_ = false;
};

#endif // DRVSERIAL_H
