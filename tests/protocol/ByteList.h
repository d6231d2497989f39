#ifndef BYTELIST_H
#define BYTELIST_H

#include <QByteArray>

#include <initializer_list>

// A byte array written as a list of byte values, for test tables.
inline QByteArray byteList(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

#endif // BYTELIST_H
