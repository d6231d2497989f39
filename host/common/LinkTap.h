#ifndef LINKTAP_H
#define LINKTAP_H

#include <QByteArray>
#include <QString>

// Sees what crosses a host's link (vhctl's frame trace): the bytes written
// and taken, and the link's own events. Called from whichever thread moved them.
class LinkTap
{
public:
    virtual ~LinkTap() = default;
    // direction: "TX" for bytes written, "RX" for bytes the driver took.
    virtual void frame(const char *direction, const QByteArray &bytes) = 0;
    virtual void note(const QString &text) = 0;
};

#endif // LINKTAP_H
