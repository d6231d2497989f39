#ifndef LINKACCESS_H
#define LINKACCESS_H

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

class DrvEthernet;
class DrvSerial;
class LinkWatch;
class QIODevice;
class RequestGate;

// The link as a request (or a pass-through) uses it: every operation the
// driver makes on the link goes through here.
//
// Qt sockets and serial ports may be used only in the thread they live in,
// and a host may keep its link in its own thread while the driver works in
// another. The link is never moved: when it lives in another thread than the
// request's, each operation is carried out by the link's own thread (from its
// event loop, or while it waits for this driver), and the request waits for
// it. So the host's handlers of the link's signals always run in the link's
// thread, one after another with the driver's operations, and may close,
// reconnect or deleteLater() the link. Where driver and link share a thread
// the operations are plain calls.
//
// When the link's thread does not serve an operation within the budget, has
// finished, or the link has gone, the request cannot use the link: begin()
// or the operation fails with one warning that says why, and every later
// operation of the request does nothing (failed() tells).
class LinkAccess
{
public:
    explicit LinkAccess(RequestGate &gate);
    ~LinkAccess();
    LinkAccess(const LinkAccess &) = delete;
    LinkAccess &operator=(const LinkAccess &) = delete;

    // The driver's active link (the serial one, else the TCP one; may be null).
    void bind(QIODevice *device, DrvSerial *serial, DrvEthernet *ethernet);
    QIODevice *device() const { return device_; }

    // A request in the calling thread starts using the link: false, with the
    // warning, when it cannot be had; budget_ms bounds each wait for its thread.
    bool begin(int budget_ms);
    // The request is over; until the next begin() operations are plain calls.
    void end();
    // The link could not be used for part of the request.
    bool failed() const { return mode_ == Mode::Failed; }
    // The link lives in another thread: its own event loop may take in what
    // arrives before a wait of this thread sees the descriptor ready.
    bool isRemote() const { return mode_ == Mode::Remote; }

    qint64 bytesAvailable();
    QByteArray readAll();
    void write(const QByteArray &bytes);
    // A serial port: drops what waits in both directions.
    void clearSerial();
    void waitForBytesWritten(int timeout_ms);
    void waitForReadyRead(int timeout_ms);
    // The descriptor to block on for input; -1 when there is none.
    qintptr descriptor();
    // No byte can arrive any more: the TCP peer closed the connection, the
    // serial line hung up, the link is closed; or failed().
    bool deliversNoMore();

private:
    enum class Mode { Plain, Remote, Failed };

    template <typename Operation>
    void perform(Operation &&operation)
    {
        if (mode_ == Mode::Plain)
            operation();
        else
            carryOut(std::function<void()>(std::forward<Operation>(operation)));
    }
    // In the link's thread, waiting up to the budget; false (and Failed) when it did not happen.
    bool carryOut(std::function<void()> operation);

    RequestGate &gate_;
    QIODevice *device_ = nullptr;
    DrvSerial *serial_ = nullptr;
    DrvEthernet *ethernet_ = nullptr;
    std::shared_ptr<LinkWatch> watch_;
    Mode mode_ = Mode::Plain;
    int budget_ms_ = 0;
};

#endif // LINKACCESS_H
