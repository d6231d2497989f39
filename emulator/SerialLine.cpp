/*
 * Obtains a non-blocking descriptor for a new pseudo-terminal or an existing device and puts the
 * terminal into raw mode with the requested framing. createPty() and openDevice() both end in
 * configure(), after which takeFd() passes the descriptor on. When a step fails, descriptors
 * already opened stay in the members for the destructor to close. For a pseudo-terminal the object
 * must outlive the use of the taken descriptor, because it still holds the slave side.
 */
#include "SerialLine.h"

#include "LineSettings.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

struct SpeedCode
{
    qint64 baud;
    speed_t code;
};
// termios takes speed codes rather than plain bit rates, so a rate must be looked up here to be
// usable.
const SpeedCode kSpeeds[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800}, {921600, B921600},
#endif
};

tcflag_t sizeFlag(int data_bits)
{
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}
} // namespace

SerialLine::~SerialLine()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (slave_keep_ >= 0)
        ::close(slave_keep_);
}

bool SerialLine::createPty(const LineSettings &line, QString *error)
{
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The slave can be opened only after grantpt() and unlockpt(). Evaluation stops at the first
    // failure, so errno still belongs to that call when the message is built.
    if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(systemError());
        return false;
    }
    path_ = QString::fromLocal8Bit(::ptsname(fd_));
    slave_keep_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_keep_ < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path_, systemError());
        return false;
    }
    // A pseudo-terminal has no line speed of its own: the emulator paces it.
    return configure(slave_keep_, line, false, error);
}

bool SerialLine::openDevice(const QString &path, const LineSettings &line, QString *error)
{
    path_ = path;
    fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, systemError());
        return false;
    }
    // Refuses ordinary files and other non-terminals, which open() accepts.
    if (!::isatty(fd_)) {
        *error = QStringLiteral("%1 is not a serial device").arg(path);
        return false;
    }
    // Without a baud rate the device keeps the speed it already has.
    return configure(fd_, line, line.baud() > 0, error);
}

int SerialLine::takeFd()
{
    // Clearing fd_ stops the destructor from closing a descriptor that now belongs to the caller.
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool SerialLine::configure(int fd, const LineSettings &line, bool set_speed, QString *error)
{
    termios tio{};
    // Starting from the current settings preserves whatever is not changed below, including the
    // speed when set_speed is false.
    if (::tcgetattr(fd, &tio) != 0) {
        *error = QStringLiteral("cannot read the line settings: %1").arg(systemError());
        return false;
    }
    ::cfmakeraw(&tio);
    // CSIZE is a field of several bits, so the old size must be cleared before the new one is
    // OR-ed in. CLOCAL ignores the modem control lines and CREAD enables the receiver.
    tio.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= sizeFlag(line.dataBits()) | CLOCAL | CREAD;
    const char parity = char(line.parity().toLatin1());
    if (parity != 'N')
        tio.c_cflag |= PARENB;
    if (parity == 'O' || parity == 'M')
        tio.c_cflag |= PARODD;
#ifdef CMSPAR
    // CMSPAR makes the parity bit constant: 1 with PARODD (M), 0 without it (S).
    tio.c_cflag &= ~tcflag_t(CMSPAR);
    if (parity == 'M' || parity == 'S')
        tio.c_cflag |= CMSPAR;
#endif
    if (line.stopBits() == 2)
        tio.c_cflag |= CSTOPB;
    // With both at 0 a read returns at once, possibly with 0 bytes, so a reader must not take 0
    // for the end of the line.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (set_speed) {
        const SpeedCode *found = nullptr;
        for (const SpeedCode &speed : kSpeeds)
            if (speed.baud == line.baud())
                found = &speed;
        // Refused before tcsetattr(), so an unsupported speed leaves the terminal as it was.
        if (!found) {
            *error = QStringLiteral("%1 bit/s is not a speed this serial line can be set to").arg(line.baud());
            return false;
        }
        ::cfsetispeed(&tio, found->code);
        ::cfsetospeed(&tio, found->code);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        *error = QStringLiteral("cannot set the line settings: %1").arg(systemError());
        return false;
    }
    return true;
}
