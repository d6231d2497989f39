/*
 * Forwards the name and both link pointers unchanged to a heap-allocated VigorVH.
 */
#include "create_drvlib.h"

#include "VigorVH.h"

DrvInterface *create_drvlib(QString name, DrvSerial *serial, DrvEthernet *ethernet)
{
    return new VigorVH(name, serial, ethernet);
}
