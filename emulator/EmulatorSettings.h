#ifndef EMULATOR_EMULATORSETTINGS_H
#define EMULATOR_EMULATORSETTINGS_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "FaultInjector.h"
#include "LineSettings.h"

// Everything the command line decides.
struct EmulatorSettings
{
    enum Transport { NoTransport, Tcp, Pty, Serial };

    Transport transport = NoTransport;
    quint16 port = 0;
    QString device;
    LineSettings line;
    QStringList loads;      // --load files, in order
    QStringList sets;       // --set assignments, applied after the files
    QString dump;
    QString trace;
    FaultInjector faults;
};

#endif // EMULATOR_EMULATORSETTINGS_H
