#ifndef MONITOREDETHERNET_H
#define MONITOREDETHERNET_H

#include "DrvEthernet.h"
#include "MonitoredLink.h"

// A host's TCP link: notices a connection that the peer closed or reset, also
// while the driver only counts bytes.
class MonitoredEthernet : public MonitoredLink<DrvEthernet, QTcpSocket>
{
    Q_OBJECT

public:
    explicit MonitoredEthernet(LinkMonitor &monitor);
    ~MonitoredEthernet() override;

protected:
    // Looks at the socket without taking anything from it.
    void watchLink() const override;
};

#endif // MONITOREDETHERNET_H
