#ifndef EMULATOR_PLCREQUEST_H
#define EMULATOR_PLCREQUEST_H

#include <QByteArray>

// One request frame as the PLC understood it. A non-zero error is the error
// field it answers with instead of carrying the request out.
struct PlcRequest
{
    enum Command { Unknown, ReadBytes, WriteBytes, SetBit, ResetBit };

    QByteArray station_text;   // the two station characters, echoed in the reply
    QByteArray command_text;   // the two command characters, echoed in the reply
    int error = 0;
    Command command = Unknown;
    int station = 0;
    int address = 0;           // byte address; bit address for SetBit and ResetBit
    int count = 0;             // bytes to read or write
    QByteArray data;           // bytes to write
};

#endif // EMULATOR_PLCREQUEST_H
