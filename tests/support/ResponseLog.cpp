/*
 * Appends each emission of a driver's two response signals to one list under a lock and wakes the
 * threads blocked in waitFor().
 */
#include "ResponseLog.h"

#include <chrono>

#include "DrvInterface.h"

ResponseLog::ResponseLog(DrvInterface &driver)
{
    // With no receiver object the lambda runs directly in the emitting thread, which is why add()
    // locks, and the connection has to be cut by its handle before this object goes.
    request_ = QObject::connect(&driver, &DrvInterface::SigResponse,
                                [this](QString unit, QString link, QByteArray ba, int status) {
                                    add({unit, link, ba, status, false});
                                });
    transparent_ = QObject::connect(&driver, &DrvInterface::SigTransparentResponse,
                                    [this](QByteArray ba, int status) {
                                        add({QString(), QString(), ba, status, true});
                                    });
}

ResponseLog::~ResponseLog()
{
    QObject::disconnect(request_);
    QObject::disconnect(transparent_);
}

void ResponseLog::add(const Response &response)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        responses_.append(response);
    }
    changed_.notify_all();
}

QList<Response> ResponseLog::all() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return responses_;
}

bool ResponseLog::waitFor(int count, int timeout_ms) const
{
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is tested before any wait, so responses already in the list count too.
    return changed_.wait_for(guard, std::chrono::milliseconds(timeout_ms),
                             [&] { return responses_.size() >= count; });
}
