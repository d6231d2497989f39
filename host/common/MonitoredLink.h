#ifndef MONITOREDLINK_H
#define MONITOREDLINK_H

#include <QByteArray>

#include <utility>

#include "LinkMonitor.h"

// What a host's two link objects add to the link classes: they show their
// monitor every frame the driver writes and every reply it takes (when it
// keeps frames), and look for a lost link (watchLink()) whenever the driver
// counts or writes.
//
// Qt's sockets and serial ports hand out received bytes from their own buffer,
// past readData(), so the link copies what the buffer holds whenever the
// driver counts it (the driver always counts before it reads), and reports
// that copy once a read has drained the buffer (readAll() asks readData()
// for more once it has). Link is DrvEthernet or DrvSerial, Port the Qt class
// under it, which counts without moving bytes.
template <typename Link, typename Port>
class MonitoredLink : public Link
{
public:
    qint64 bytesAvailable() const override
    {
        if (looking_)
            return Port::bytesAvailable();   // the copy's own question, not the driver's
        watchLink();
        const qint64 available = Link::bytesAvailable();
        if (!monitor_.keepsFrames())
            return available;
        looking_ = true;
        pending_ = available > 0 ? const_cast<MonitoredLink *>(this)->peek(available) : QByteArray();
        looking_ = false;
        return available;
    }

protected:
    template <typename... Arguments>
    explicit MonitoredLink(LinkMonitor &monitor, Arguments &&...arguments)
        : Link(std::forward<Arguments>(arguments)...), monitor_(monitor)
    {
    }

    // Tells the monitor when the link is gone; takes nothing from it.
    virtual void watchLink() const = 0;

    qint64 readData(char *data, qint64 max_size) override
    {
        const qint64 n = Link::readData(data, max_size);
        if (!looking_ && monitor_.keepsFrames()) {
            if (!pending_.isEmpty())
                monitor_.received(pending_);
            pending_.clear();
            if (n > 0)
                monitor_.received(QByteArray(data, int(n)));
        }
        return n;
    }

    qint64 writeData(const char *data, qint64 size) override
    {
        pending_.clear();   // a serial link drops what it held before a frame goes out
        watchLink();
        // A frame for a link that is gone would only report an error of the port.
        if (monitor_.lost())
            return -1;
        const qint64 written = Link::writeData(data, size);
        if (written > 0)
            monitor_.sent(QByteArray(data, int(written)));
        return written;
    }

    LinkMonitor &monitor_;

private:
    mutable QByteArray pending_;
    mutable bool looking_ = false;
};

#endif // MONITOREDLINK_H
