#include "ReplyWait.h"

#include <QtDebug>

#include <limits>

#include "DrvBase.h"
#include "DrvSerial.h"
#include "DrvStatus.h"
#include "StopFlag.h"
#include "WaitLink.h"
#include "WakeWait.h"

namespace {
constexpr qint64 kNsPerMs = WakeWait::kNsPerMs;
constexpr qint64 kNsPerSecond = 1000000000;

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

int ReplyWait::wait(WaitLink &link, const Limits &limits, const StopFlag &stop, int &received) const
{
    const qint64 start = WakeWait::nowNs();
    qint64 n = link.bytesAvailable();
    if (limits.budget_ms < 0) {
        received = clampToInt(n);
        return Command_Timeout;
    }
    const qint64 deadline = start + limits.budget_ms * kNsPerMs;
    const qint64 settled = limits.settled_ms * kNsPerMs;
    // While the descriptor reports input that the link does not take (a
    // full read buffer), blocking on it would not block: the wait then
    // looks at the byte count every character time, and at least every 1 ms.
    const qint64 idle_look = qMax(kNsPerMs, character_ns_);
    qint64 last = n;
    qint64 last_change = start;
    bool idle_wakeup = false;
    for (;;) {
        const qint64 now = WakeWait::nowNs();
        if (n > 0 && n != last) {
            last = n;
            last_change = now;
        }
        const bool complete = n >= limits.expected_length || (n > 0 && now - last_change >= settled);
        if (complete || now >= deadline || link.unusable()) {
            received = clampToInt(n);
            return now >= deadline ? Command_Timeout : Status_Ok;
        }
        if (stop)
            return Dcc_Stop;
        if (link.deliversNoMore()) {
            // The count stays where it is now: the outcome the budget would
            // bring later (a short reply settling before it ends, or a time-out), at once.
            received = clampToInt(n);
            return n > 0 && last_change + settled < deadline ? Status_Ok : Command_Timeout;
        }
        qint64 wake_at = n > 0 ? qMin(deadline, last_change + settled) : deadline;
        if (idle_wakeup || link.needsLooks())
            wake_at = qMin(wake_at, now + idle_look);
        const WakeWait::Wake woke = WakeWait::until(idle_wakeup ? -1 : link.descriptor(), stop, wake_at);
        const qint64 before = n;
        n = link.bytesAvailable();
        idle_wakeup = n == before && (idle_wakeup || woke == WakeWait::Wake::Input);
    }
}
