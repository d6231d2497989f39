/*
 * Forwards each question of a wait to LinkAccess and keeps no state of its own.
 */
#include "WaitLink.h"

#include "LinkAccess.h"

qintptr WaitLink::descriptor() const
{
    return access_->descriptor();
}

qint64 WaitLink::bytesAvailable() const
{
    return access_->bytesAvailable();
}

bool WaitLink::deliversNoMore() const
{
    return access_->deliversNoMore();
}

bool WaitLink::unusable() const
{
    return access_->failed();
}

bool WaitLink::needsLooks() const
{
    return access_->isRemote();
}

// Returns 0 without reading when nothing has arrived, else the size of what readAll() took.
qint64 WaitLink::discardInput()
{
    if (access_->bytesAvailable() <= 0)
        return 0;
    return access_->readAll().size();
}
