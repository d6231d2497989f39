/*
 * Opens a pseudo-terminal, sets it to raw mode and moves bytes through its non-blocking master
 * side within time limits. master_ also tells whether the pair is usable: it is -1 after a failed
 * setup or closeMaster(), and the loops in write() and read() then end at once.
 */
#include "PtyPair.h"

#include <QElapsedTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0)
        return;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        ::close(master_);
        master_ = -1;
        return;
    }
    path_ = QString::fromLocal8Bit(::ptsname(master_));
    // While this descriptor is open, a driver closing its own does not hang up the master side.
    slave_keep_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (slave_keep_ >= 0 && ::tcgetattr(slave_keep_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_keep_, TCSANOW, &tio);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (slave_keep_ >= 0)
        ::close(slave_keep_);
}

bool PtyPair::write(const QByteArray &bytes)
{
    qint64 done = 0;
    QElapsedTimer timer;
    timer.start();
    while (master_ >= 0 && done < bytes.size() && timer.elapsed() < 2000) {
        // A partial write moves done forward; a full buffer gives EAGAIN, and the rest is tried
        // again after a short pause.
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            ::usleep(200);
    }
    return done == bytes.size();
}

QByteArray PtyPair::read(int min_bytes, int timeout_ms)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (master_ >= 0 && got.size() < min_bytes && timer.elapsed() < timeout_ms) {
        pollfd entry{master_, POLLIN, 0};
        // Waiting in steps of 5 ms brings the loop back to its timeout check; what came in by then
        // is returned, even if short.
        if (::poll(&entry, 1, 5) <= 0 || !(entry.revents & POLLIN))
            continue;
        char chunk[512];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0)
            got.append(chunk, int(n));
    }
    return got;
}

void PtyPair::closeMaster()
{
    if (master_ >= 0)
        ::close(master_);
    master_ = -1;
}
