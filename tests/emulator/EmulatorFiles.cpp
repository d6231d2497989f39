/*
 * Parses the emulator's two line-based text files into raw bytes; both readers add to the caller's
 * container without clearing it first.
 */
#include "EmulatorFiles.h"

#include <QFile>

namespace EmulatorFiles {

bool readDump(const QString &path, QMap<int, QByteArray> &memory)
{
    QFile dump(path);
    if (!dump.open(QIODevice::ReadOnly))
        return false;
    while (!dump.atEnd()) {
        // STATION:ADDRESS=HEXBYTES
        const QByteArray line = dump.readLine().trimmed();
        const int colon = line.indexOf(':');
        const int equals = line.indexOf('=');
        if (line.startsWith('#') || colon < 0 || equals < colon)
            continue;
        QByteArray &image = memory[line.left(colon).toInt()];
        if (image.isEmpty())
            image.fill('\0', kMemoryBytes);
        const QByteArray bytes = QByteArray::fromHex(line.mid(equals + 1));
        // Base 0 reads the address as hex when it starts with 0x: "1:0x10=3412" puts the bytes 34
        // 12 at offsets 16 and 17 of station 1.
        image.replace(line.mid(colon + 1, equals - colon - 1).toInt(nullptr, 0), bytes.size(), bytes);
    }
    return true;
}

bool readTraceRequests(const QString &path, QList<QByteArray> &requests)
{
    QFile trace(path);
    if (!trace.open(QIODevice::ReadOnly))
        return false;
    while (!trace.atEnd()) {
        // SECONDS LINK EVENT PAYLOAD
        const QList<QByteArray> fields = trace.readLine().trimmed().split(' ');
        // The payload's hex may hold spaces, so the fields from the fourth on are joined: "0.5 1
        // req 05 30" gives two bytes.
        if (fields.size() > 3 && fields[2] == "req")
            requests.append(QByteArray::fromHex(fields.mid(3).join()));
    }
    return true;
}

} // namespace EmulatorFiles
