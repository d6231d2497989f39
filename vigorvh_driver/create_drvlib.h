#ifndef CREATE_DRVLIB_H
#define CREATE_DRVLIB_H

#include <QString>

#include "DriverExport.h"

class DrvInterface;
class DrvSerial;
class DrvEthernet;

// Builds the VigorVH driver object for one link (serial wins over TCP; no
// link means simulation). The host owns the result and deletes it.
DRV_EXPORT DrvInterface *create_drvlib(QString name, DrvSerial *serial, DrvEthernet *ethernet);

#endif // CREATE_DRVLIB_H
