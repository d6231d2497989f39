#include "ReplyWait.h"

#include <QIODevice>
#include <QtDebug>

#include <limits>

#include "DrvBase.h"
#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "DrvStatus.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <time.h>
#else
#include <chrono>
#include <thread>
#endif

namespace {
constexpr qint64 kNsPerMs = 1000000;
constexpr qint64 kNsPerSecond = 1000000000;
// The stop flag is looked at least this often, and at least once a character.
constexpr qint64 kStopLookNs = kNsPerMs;

qint64 nowNs()
{
#ifdef Q_OS_UNIX
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * kNsPerSecond + now.tv_nsec;
#else
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

// Blocks until the descriptor has input (or has ended) or ns have passed;
// with no descriptor it only sleeps. True when the descriptor woke it.
bool waitForInput(qintptr descriptor, qint64 ns)
{
#ifdef Q_OS_UNIX
    pollfd entry{};
    entry.fd = descriptor >= 0 ? int(descriptor) : -1;   // a negative descriptor is ignored
    entry.events = POLLIN;
    const timespec timeout{time_t(ns / kNsPerSecond), long(ns % kNsPerSecond)};
    return ::ppoll(&entry, 1, &timeout, nullptr) > 0 && entry.revents != 0;
#else
    Q_UNUSED(descriptor);
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
    return false;
#endif
}

qintptr descriptorOf(const ReplyWait::Link &link)
{
    if (link.serial)
        return qintptr(link.serial->handle());
    if (link.ethernet)
        return link.ethernet->socketDescriptor();
    return -1;
}

int clampToInt(qint64 value)
{
    return int(qBound(qint64(0), value, qint64(std::numeric_limits<int>::max())));
}

// The character time of a serial line: start bit, data bits, stop bits, parity.
qint64 characterNsOf(const DrvSerial &serial)
{
    const qint64 speed = serial.baudRate();
    if (speed <= 0)
        return 0;
    const int stop = serial.stopBits() == QSerialPort::OneStop ? 1 : 2;
    const int parity = serial.parity() == QSerialPort::NoParity ? 0 : 1;
    const qint64 bits = 1 + int(serial.dataBits()) + stop + parity;
    return bits * kNsPerSecond / speed;
}
} // namespace

void ReplyWait::configure(const DrvBase &settings, const DrvSerial *serial)
{
    // params.value(), not param(): looking a name up must not add it to the host's block.
    const QVariant value = settings.params.value(QStringLiteral("reply_wait"));
    const QString mode = value.toString();
    length_driven_ = mode == QLatin1String("length");
    if (value.isValid() && !length_driven_ && mode != QLatin1String("prescribed"))
        qWarning("reply_wait: unknown value \"%s\", the prescribed reply wait stays (known: length, prescribed)",
                 qPrintable(mode));

    character_ns_ = serial ? characterNsOf(*serial) : 0;
    const double char_ms = double(character_ns_) / kNsPerMs;
    timing_.char_ms = float(char_ms);
    timing_.settle_ms = qMax(2, int(char_ms * 3.5 + 1.0));
    timing_.interval_ms = qMax(1, int(char_ms * 1.5));
}

int ReplyWait::wait(const Link &link, const Limits &limits, const std::atomic<bool> &stop, int &received) const
{
    const qint64 start = nowNs();
    qint64 n = link.device ? link.device->bytesAvailable() : 0;
    if (limits.budget_ms < 0) {
        received = clampToInt(n);
        return Command_Timeout;
    }
    const qint64 deadline = start + limits.budget_ms * kNsPerMs;
    const qint64 settled = limits.settled_ms * kNsPerMs;
    const qint64 look = qMax(kStopLookNs, character_ns_);
    qint64 last = n;
    qint64 last_change = start;
    // A descriptor that reports input which the link does not take (an end
    // of file, a full read buffer) would end every wait at once: from then
    // on the wait only sleeps, and the byte count still takes in what comes.
    bool idle_wakeup = false;
    for (;;) {
        const qint64 now = nowNs();
        if (n > 0 && n != last) {
            last = n;
            last_change = now;
        }
        const bool complete = n >= limits.expected_length || (n > 0 && now - last_change >= settled);
        if (complete || now >= deadline) {
            received = clampToInt(n);
            return now >= deadline ? Command_Timeout : Status_Ok;
        }
        if (stop)
            return Dcc_Stop;
        const qint64 pause = qMin(look, deadline - now);
        const bool woken = waitForInput(idle_wakeup ? -1 : descriptorOf(link), pause);
        const qint64 before = n;
        n = link.device ? link.device->bytesAvailable() : 0;
        idle_wakeup = n == before && (idle_wakeup || woken);
    }
}
