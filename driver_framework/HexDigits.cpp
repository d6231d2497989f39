/*
 * Converts between hexadecimal digit characters and their values, singly or over a buffer, which
 * the array forms overwrite in place.
 */
#include "HexDigits.h"

char hex2Value(unsigned char ch)
{
    if (ch >= '0' && ch <= '9')
        return char(ch - '0');
    if (ch >= 'A' && ch <= 'F')
        return char(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f')
        return char(ch - 'a' + 10);
    return 0;
}

char value2Hex(char value)
{
    // 55 is 'A' minus 10: 10 gives 65, 'A', and 15 gives 70, 'F'.
    return value <= 9 ? char(value + 0x30) : char(value + 55);
}

bool hexArray2Values(unsigned char *buf, int len)
{
    if (!buf || len <= 0)
        return false;
    for (int i = 0; i < len; ++i)
        buf[i] = static_cast<unsigned char>(hex2Value(buf[i]));
    return true;
}

bool valueArray2Hex(char *buf, int len)
{
    if (!buf || len <= 0)
        return false;
    for (int i = 0; i < len; ++i)
        buf[i] = value2Hex(buf[i]);
    return true;
}
