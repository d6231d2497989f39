#ifndef RESPONSELOG_H
#define RESPONSELOG_H

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <condition_variable>
#include <mutex>

class DrvInterface;

// One emitted response: SigResponse (unit and link names set) or
// SigTransparentResponse (names empty, transparent set).
struct Response
{
    QString unit_name;
    QString link_name;
    QByteArray ba;
    int status = 0;
    bool transparent = false;
};

// Records the responses of one driver in the order they were emitted, from
// whichever thread emits them.
class ResponseLog
{
public:
    explicit ResponseLog(DrvInterface &driver);
    ~ResponseLog();
    ResponseLog(const ResponseLog &) = delete;
    ResponseLog &operator=(const ResponseLog &) = delete;

    QList<Response> all() const;
    // Waits until at least count responses are in; false when timeout_ms passed first.
    bool waitFor(int count, int timeout_ms) const;

private:
    void add(const Response &response);

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    QList<Response> responses_;
    QMetaObject::Connection request_;
    QMetaObject::Connection transparent_;
};

#endif // RESPONSELOG_H
