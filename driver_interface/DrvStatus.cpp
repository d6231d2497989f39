/*
 * Maps a status code to the spelling of its constant, for display or logs.
 */
#include "DrvStatus.h"

const char *statusName(int status)
{
    switch (status) {
    case Status_Ok: return "Status_Ok";
    case Dcc_Stop: return "Dcc_Stop";
    case Unit_Not_Listed: return "Unit_Not_Listed";
    case Protocol_Invalid_Length: return "Protocol_Invalid_Length";
    case Protocol_Invalid_Checksum: return "Protocol_Invalid_Checksum";
    case Protocol_Invalid_Device: return "Protocol_Invalid_Device";
    case Protocol_Reply_Error: return "Protocol_Reply_Error";
    case Command_Timeout: return "Command_Timeout";
    case Function_Not_Supported: return "Function_Not_Supported";
    case Link_Unavailable: return "Link_Unavailable";
    case No_Device_Check: return "No_Device_Check";
    // Callers must test for nullptr before printing. The other results are string literals, valid
    // for the whole run and not to be freed.
    default: return nullptr;
    }
}
