#ifndef MONITOREDSERIAL_H
#define MONITOREDSERIAL_H

#include "DrvSerial.h"
#include "MonitoredLink.h"

// A host's serial link: notices a device that went away (unplugged, or the far
// end of a pseudo-terminal closed), and one that can no longer be used.
class MonitoredSerial : public MonitoredLink<DrvSerial, QSerialPort>
{
    Q_OBJECT

public:
    MonitoredSerial(const QString &name, LinkMonitor &monitor);
    ~MonitoredSerial() override;

protected:
    void watchLink() const override;
};

#endif // MONITOREDSERIAL_H
