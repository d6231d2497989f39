/*
 * Turns a driver status code into text at three levels: its constant's name, that name with the
 * code in hex, and a short explanation. label() builds on name(), which asks statusName(), while
 * meaning() has a switch of its own, so a new code needs a case here as well. Nothing is kept
 * between calls.
 */
#include "StatusText.h"

#include "DrvStatus.h"
#include "NumberText.h"

QString StatusText::name(int status)
{
    const char *constant = statusName(status);
    // Null from statusName() marks a value without a constant, so it is tested before the text is
    // built.
    return constant ? QLatin1String(constant) : QStringLiteral("unknown status");
}

QString StatusText::label(int status)
{
    // The cast hands a negative int over as its unsigned 32-bit pattern, so no minus sign gets
    // into the hex digits.
    return QStringLiteral("%1 (0x%2)").arg(name(status), NumberText::hexDigits(quint32(status), 8));
}

QString StatusText::meaning(int status)
{
    switch (status) {
    case Status_Ok: return QStringLiteral("success");
    case Dcc_Stop: return QStringLiteral("stopped on request (Ctrl-C)");
    case Unit_Not_Listed: return QStringLiteral("the unit is not in the host's unit list");
    case Protocol_Invalid_Length:
        return QStringLiteral("no request frame could be built, the reply had the wrong length, "
                              "or the PLC reported error 28");
    case Protocol_Invalid_Checksum:
        return QStringLiteral("the reply's checksum did not match, or the PLC reported error 11");
    case Protocol_Invalid_Device:
        return QStringLiteral("unknown device or address, or the PLC reported error 10, 12 or 14");
    case Protocol_Reply_Error:
        return QStringLiteral("the PLC reported error 30, or the reply named another station or command");
    case Command_Timeout:
        return QStringLiteral("no acceptable reply within the receive time budget (--timeout)");
    case Function_Not_Supported: return QStringLiteral("the driver does not implement the operation");
    case Link_Unavailable:
        return QStringLiteral("there is no link to talk over (raw needs --tcp or --serial)");
    case No_Device_Check: return QStringLiteral("the driver has no device table");
    default: return QStringLiteral("a code this host does not know");
    }
}
