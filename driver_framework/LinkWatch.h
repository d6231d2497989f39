#ifndef LINKWATCH_H
#define LINKWATCH_H

#include <QMetaObject>

#include <memory>
#include <mutex>

class QObject;
class QThread;

// Whether the host's link still exists and where it lives, as a thread other
// than the link's may ask. The link's destroyed signal (in the thread that
// deletes it) tells the watch under its lock, and every look at the link
// from another thread is made under the same lock, so none meets a link on
// its way out. The host may delete its link (deleteLater() from one of its
// handlers, say) while a request of another thread is using it.
class LinkWatch
{
public:
    enum class Where { Gone, Here, Elsewhere, Ended };

    static std::shared_ptr<LinkWatch> create(QObject *link);
    ~LinkWatch();
    LinkWatch(const LinkWatch &) = delete;
    LinkWatch &operator=(const LinkWatch &) = delete;

    // Stops watching (the driver goes first).
    void release();

    // Where the link is as seen from the calling thread: gone, living here,
    // living in a running thread or in one that has finished.
    Where where();
    // The link exists and lives in the calling thread, so that this thread may use it.
    bool livesHere();
    // Has the link's thread look at the tickets posted for it (a queued call
    // with the link as its context, which Qt drops should the link go first).
    // False when the link is gone.
    bool wake();

private:
    explicit LinkWatch(QObject *link);
    void gone();

    std::mutex lock_;
    QObject *const link_;
    bool alive_ = true;
    QMetaObject::Connection connection_;
};

#endif // LINKWATCH_H
