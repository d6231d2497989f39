#ifndef VIGORVHREQUEST_H
#define VIGORVHREQUEST_H

#include <QString>

#include "RequestDirection.h"

// The fields of one read or write request, as the host's address block and
// the request slot give them. Write data travels beside it.
struct VigorVHRequest
{
    int direction = RequestDirection::Read;   // any value but Read is a write
    QString device;   // device name, exact and case-sensitive
    int number = 0;   // first element in the host's numbering (SM and SD from 9000)
    int count = 0;    // elements: bits, words or double words
    int length = 0;   // the host's length, passed through (the simulation reads it)
    int station = 0;  // PLC station, 0 to 255 on the wire
    int extra = 0;    // passed through unchanged

    bool isRead() const { return direction == RequestDirection::Read; }
};

#endif // VIGORVHREQUEST_H
