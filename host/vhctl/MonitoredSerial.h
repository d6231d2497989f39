#ifndef MONITOREDSERIAL_H
#define MONITOREDSERIAL_H

#include "DrvSerial.h"
#include "MonitoredLink.h"

// vhctl's serial link: notices a device that went away (unplugged, or the far
// end of a pseudo-terminal closed).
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
