/*
 * Supplies the defaults a driver inherits: no unit list, a clear stop flag, an ignored
 * pass-through.
 */
#include "DrvInterface.h"

DrvInterface::DrvInterface(QObject *parent)
    : QObject(parent), unit_list_(nullptr), unit_name_(QLatin1String("")), stop_flag_(false)
{
}

DrvInterface::~DrvInterface() = default;

int DrvInterface::ReservedQuery()
{
    return 0;
}

void DrvInterface::TransparentSend(const QByteArray &)
{
}
