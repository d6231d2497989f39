#ifndef DRVSTATUS_H
#define DRVSTATUS_H

#include "DrvInterfaceExport.h"

// Status codes of the driver framework. 0 is success, every other value a
// failure; the host receives them in SigResponse and SigTransparentResponse.
constexpr int Status_Ok = 0x00000000;
constexpr int Dcc_Stop = 0x00001002;                  // the host set stop_flag_
constexpr int Unit_Not_Listed = 0x00002002;           // unit refused by the host's unit list
constexpr int Protocol_Invalid_Length = 0x20010003;   // no frame built, or reply of the wrong length
constexpr int Protocol_Invalid_Checksum = 0x20010005; // reply checksum mismatch
constexpr int Protocol_Invalid_Device = 0x20010006;   // unknown device name or kind
constexpr int Protocol_Reply_Error = 0x200A0000;      // the PLC reported an error
constexpr int Command_Timeout = 0x400A0000;           // no acceptable reply within the budget
constexpr int Function_Not_Supported = 0x400A0002;    // operation not implemented by the protocol
constexpr int Link_Unavailable = 0x400CFFFF;          // no link, or a form that cannot be handled
constexpr int No_Device_Check = -1;                   // the protocol has no device table

// The constant's name for a status code ("Status_Ok", ...), or nullptr for a
// value that is not one of the codes above.
DRV_INTERFACE_EXPORT const char *statusName(int status);

#endif // DRVSTATUS_H
