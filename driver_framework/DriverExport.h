#ifndef DRIVEREXPORT_H
#define DRIVEREXPORT_H

// The two entry points every driver plug-in exports, create_drvlib and
// drv_version, with C linkage and their plain names.
#if defined(_WIN32)
#define DRV_EXPORT extern "C" __declspec(dllexport)
#else
#define DRV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#endif // DRIVEREXPORT_H
