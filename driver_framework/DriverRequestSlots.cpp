// The host's read and write requests: driver lock, unit filter, attempts and
// the one SigResponse that answers each request.
#include "DriverBasic.h"

#include <QIODevice>

#include <cstring>

#include <utility>

#include "DrvStatus.h"

namespace {
// The braced unit form "{...}" with no closing brace inside.
bool isBracedUnit(const QString &unit)
{
    return unit.size() >= 3 && unit.startsWith(QLatin1Char('{')) && unit.endsWith(QLatin1Char('}'))
           && unit.indexOf(QLatin1Char('}')) == unit.size() - 1;
}

// Whether the characters between the braces stand for nothing but
// themselves in the pattern they become: no pattern syntax, no further brace,
// no half of a surrogate pair (which makes the pattern invalid).
bool isLiteralUnit(const QString &unit)
{
    static const char kSyntax[] = "\\^$.[]|()?*+{}";
    for (int i = 1; i < unit.size() - 1; ++i) {
        const QChar ch = unit.at(i);
        const bool syntax = ch.unicode() != 0 && ch.unicode() < 0x80 && std::strchr(kSyntax, ch.toLatin1());
        if (syntax || ch.isSurrogate())
            return false;
    }
    return true;
}

// What the pattern of a literal unit admits: the unit itself, then ASCII digits only.
bool admitsLiterally(const QString &unit, const QString &entry)
{
    if (!entry.startsWith(unit))
        return false;
    for (int i = unit.size(); i < entry.size(); ++i) {
        if (entry.at(i) < QLatin1Char('0') || entry.at(i) > QLatin1Char('9'))
            return false;
    }
    return true;
}
} // namespace

void DriverBasic::SlotGetValuesByteArray(QString unit_name, QString link_name, int station_no,
                                         QSharedPointer<AddrData> addr)
{
    ServeRequest(RequestDirection::Read, unit_name, link_name, station_no, QByteArray(), addr);
}

void DriverBasic::SlotSetValuesByteArray(QString unit_name, QString link_name, int station_no,
                                         QByteArray ba, QSharedPointer<AddrData> addr)
{
    ServeRequest(RequestDirection::Write, unit_name, link_name, station_no, ba, addr);
}

void DriverBasic::RefillForAttempt(int direction, const QByteArray &callers, QByteArray &array) const
{
    if (direction == RequestDirection::Read)
        array.clear();
    else
        array = callers;
}

void DriverBasic::ServeRequest(int direction, const QString &unit_name, const QString &link_name,
                               int station_no, const QByteArray &callers,
                               const QSharedPointer<AddrData> &addr)
{
    if (gate_.heldHere()) {
        // Started from a handler of this driver's answer, in the thread that
        // holds the lock: it runs as soon as that answer is out.
        gate_.defer([this, direction, unit_name, link_name, station_no, callers, addr] {
            AnswerRequest(direction, unit_name, link_name, station_no, callers, addr);
        });
        return;
    }
    // Registered until the calls its answer's handlers started have run too:
    // a deletion from another thread waits for all of it.
    const GateCall call(gate_);
    if (call.refused())
        return;   // the driver is on its way out
    AnswerRequest(direction, unit_name, link_name, station_no, callers, addr);
    gate_.runDeferred();
}

void DriverBasic::AnswerRequest(int direction, const QString &unit_name, const QString &link_name,
                                int station_no, const QByteArray &callers,
                                const QSharedPointer<AddrData> &addr)
{
    RequestLocker lock(gate_);
    bool reached = false;   // the link was had for this request (first attempt)
    last_status_ = Status_Ok;
    unit_name_ = unit_name;
    QByteArray array;
    RefillForAttempt(direction, callers, array);

    if (!addr) {
        // A request without its address block names no device.
        last_status_ = Protocol_Invalid_Device;
    } else if (no_link_) {
        SimulateRequest(direction, addr->device, addr->address, addr->length, array, station_no,
                        addr->extra, addr->count);
    } else {
        // A negative retry count means no retries, not no attempt: skipping the
        // request would answer a read and a write that never happened with success.
        const int retries = qMax(0, retry_count_);
        for (int attempt = 0; attempt <= retries; ++attempt) {
            RefillForAttempt(direction, callers, array);
            last_status_ = Status_Ok;
            if (stop_flag_) {
                last_status_ = Dcc_Stop;
                linkAccess().end();
                return;   // no response; mutex_ is released
            }
            if (!UnitAdmitted()) {
                last_status_ = Unit_Not_Listed;
                break;
            }
            if (!reached && link_ && !linkAccess().begin(recv_timeout_)) {
                last_status_ = Link_Unavailable;   // no attempt can use the link
                break;
            }
            reached = true;
            ExecuteRequest(direction, addr->device, addr->address, addr->length, array, station_no,
                           addr->extra, addr->count);
            if (linkAccess().failed()) {
                last_status_ = Link_Unavailable;   // the link went, or its thread stopped serving
                break;
            }
            if (last_status_ == Status_Ok || last_status_ == Dcc_Stop)
                break;
            if (!UnitAdmitted()) {
                last_status_ = Unit_Not_Listed;
                break;
            }
        }
    }

    linkAccess().end();
    if (direction == RequestDirection::Read && last_status_ != Status_Ok)
        array.clear();   // a failed read never hands out partial values
    emit SigResponse(unit_name, link_name, direction == RequestDirection::Read ? array : callers, last_status_);
}

bool DriverBasic::UnitAdmitted()
{
    if (!isBracedUnit(unit_name_))
        return true;
    if (!unit_list_ || unit_list_->isEmpty())
        return true;
    if (unit_pattern_source_ != unit_name_) {
        unit_pattern_source_ = unit_name_;
        // The characters between the braces act as pattern syntax of their
        // own; a name without any is compared as text, to the same result.
        unit_literal_ = isLiteralUnit(unit_name_);
        QString pattern;
        if (!unit_literal_) {
            pattern = unit_name_;
            pattern.replace(QLatin1String("{"), QLatin1String("^\\{"));
            pattern.replace(QLatin1String("}"), QLatin1String("\\}\\d*$"));
            pattern = QRegularExpression::anchoredPattern(pattern);
        }
        unit_pattern_.setPattern(pattern);
    }
    if (unit_literal_) {
        for (const QString &entry : std::as_const(*unit_list_)) {
            if (admitsLiterally(unit_name_, entry))
                return true;
        }
        return false;
    }
    if (!unit_pattern_.isValid())
        return false;   // a name that is no valid pattern matches no entry
    for (const QString &entry : std::as_const(*unit_list_)) {
        if (unit_pattern_.match(entry).hasMatch())
            return true;
    }
    return false;
}
