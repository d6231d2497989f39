/*
 * Plays the far end from script_: each bytesAvailable() call moves one piece into arrived_,
 * readData() drains it and writeData() records what was sent.
 */
#include "MemoryLink.h"

#include <cstring>

MemoryLink::MemoryLink()
{
    // Unbuffered stops QIODevice reading ahead, so read_since_write_ holds only bytes the driver
    // asked for.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void MemoryLink::setScript(const QList<QByteArray> &pieces)
{
    script_ = pieces;
    arrived_.clear();
    written_.clear();
    frames_.clear();
    last_frame_.clear();
    read_since_write_.clear();
}

qint64 MemoryLink::bytesAvailable() const
{
    if (!script_.isEmpty())
        arrived_.append(script_.takeFirst());
    return arrived_.size() + QIODevice::bytesAvailable();
}

qint64 MemoryLink::readData(char *data, qint64 max_size)
{
    const qint64 n = qMin<qint64>(max_size, arrived_.size());
    std::memcpy(data, arrived_.constData(), size_t(n));
    read_since_write_.append(arrived_.left(int(n)));
    arrived_.remove(0, int(n));
    return n;
}

qint64 MemoryLink::writeData(const char *data, qint64 size)
{
    last_frame_ = QByteArray(data, int(size));
    written_.append(last_frame_);
    frames_.append(last_frame_);
    // Input read before this frame was stale and cannot belong to its reply.
    read_since_write_.clear();
    return size;
}
