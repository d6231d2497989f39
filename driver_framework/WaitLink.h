#ifndef WAITLINK_H
#define WAITLINK_H

#include <QtGlobal>

class LinkAccess;

// The link as the driver's waits see it: the reply wait and the late-reply
// guard touch the link through these operations only. They are the request's
// operations on the link (LinkAccess), so they are carried out by the link's
// own thread when it lives in another one than the request's.
class WaitLink
{
public:
    explicit WaitLink(LinkAccess &access) : access_(&access) {}

    // The descriptor to block on for input; -1 when there is none.
    qintptr descriptor() const;
    // The bytes that have arrived, taking in what the descriptor holds.
    qint64 bytesAvailable() const;
    // No byte can arrive any more: the TCP peer closed the connection, the
    // serial line hung up, the link is closed, or it cannot be used any more
    // (see LinkAccess::failed). What has arrived stays readable.
    bool deliversNoMore() const;
    // The request cannot use the link any more: a wait ends at once.
    bool unusable() const;
    // The descriptor alone does not tell of every arrival (the link lives in
    // another thread, whose event loop may read it first): a wait looks at
    // the byte count at least every character time or millisecond.
    bool needsLooks() const;
    // Reads what has arrived and drops it; how many bytes that were.
    qint64 discardInput();

private:
    LinkAccess *access_;
};

#endif // WAITLINK_H
