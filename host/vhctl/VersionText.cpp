/*
 * Formats the project's version and packed driver numbers: 0x010203 gives "1.2.3".
 */
#include "VersionText.h"

QString VersionText::ofProject()
{
    return QLatin1String(VIGORVH_PROJECT_VERSION);
}

QString VersionText::ofDriver(int number)
{
    return QStringLiteral("%1.%2.%3").arg((number >> 16) & 0xFFFF).arg((number >> 8) & 0xFF).arg(number & 0xFF);
}
