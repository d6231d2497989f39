#ifndef DRVINTERFACEEXPORT_H
#define DRVINTERFACEEXPORT_H

#include <QtGlobal>

// The host contract is one shared library, so that the host and every driver
// plug-in share one meta-object per interface class (qobject_cast works
// across the boundary). Its build defines VIGORVH_INTERFACE_LIBRARY.
#if defined(VIGORVH_INTERFACE_LIBRARY)
#define DRV_INTERFACE_EXPORT Q_DECL_EXPORT
#else
#define DRV_INTERFACE_EXPORT Q_DECL_IMPORT
#endif

#endif // DRVINTERFACEEXPORT_H
