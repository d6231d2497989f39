#ifndef DRVETHERNET_H
#define DRVETHERNET_H

#include <QTcpSocket>

#include "DrvBase.h"
#include "DrvInterfaceExport.h"

// TCP link object. The host builds it, sets its settings, connects it and
// hands it to create_drvlib; the driver only uses it.
//
// Received bytes are counted and written bytes leave without an event loop:
// bytesAvailable() first takes in what the socket has received and pushes out
// what is still queued, and every write is pushed out at once.
class DRV_INTERFACE_EXPORT DrvEthernet : public QTcpSocket, public DrvBase
{
    Q_OBJECT

public:
    explicit DrvEthernet(QObject *parent = nullptr);
    ~DrvEthernet() override;

    qint64 bytesAvailable() const override;

signals:
    // For the host: emitted by the host before it releases the link.
    void EmitNotifyBeforeRelease();

protected:
    qint64 writeData(const char *data, qint64 len) override;

private:
    void pump() const;

    mutable bool pumping_ = false;
};

#endif // DRVETHERNET_H
