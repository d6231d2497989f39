/*
 * Runs one link: it connects, polls the tag groups, carries out writes and publishes the results,
 * with the driver's calls made by a worker. Opening leads to online, a failure leads to link-down,
 * and once the worker has let go of the driver the retry timer opens the link again. At most one
 * request is in flight, with at most one poll queued behind it, and each accepted answer moves the
 * queued poll up and asks kick() for more work. Answers and losses carry a generation number, so
 * those of an earlier connection are dropped. Stopping also waits for the worker to detach before
 * it is reported as finished.
 */
#include "LinkRunner.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "DrvBase.h"
#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "ConfigKeys.h"
#include "DrvStatus.h"
#include "GatewayLog.h"
#include "LinkObserver.h"
#include "Liveness.h"
#include "Payloads.h"
#include "TopicNames.h"

namespace {
constexpr int kFirstRetryMs = 500;
constexpr int kLargestRetryMs = 10000;
constexpr int kLagCheckMs = 1000;
// Bounds the queue when sets arrive faster than the link can write; further ones are refused with
// an answer.
constexpr int kMaxQueuedWrites = 32;
constexpr qint64 kLagStepMs = 50;
constexpr qint64 kLongestHoldMs = 60000;

const char *stateName(LinkRunner::State state)
{
    switch (state) {
    case LinkRunner::Online: return "online";
    case LinkRunner::LinkDown: return "link-down";
    case LinkRunner::Stopping:
    case LinkRunner::Stopped: return "stopped";
    default: return "connecting";
    }
}

// Small wobbles of the lag are not news; a change by half or by 50 ms is.
bool lagWorthTelling(qint64 told, qint64 now)
{
    // After 0 was told, the lag must reach 50 ms to be told again; after 200, the step is 100, so
    // 300 or 100 is news and 250 is not.
    const qint64 step = qMax(kLagStepMs, told / 2);
    return qAbs(now - told) >= step;
}

// A value as JSON text: 1, 2.5, [1,0,1].
QString jsonText(const QJsonValue &value)
{
    // A QJsonDocument holds an array or an object but no bare value, so the value is wrapped in an
    // array and the two brackets are cut off again.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace

LinkRunner::LinkRunner(const LinkConfig &config, const QString &prefix, const DriverPlugin &plugin, bool once,
                       QObject *parent)
    : QObject(parent), config_(config), prefix_(prefix), once_(once), connector_(config.link, config.name, monitor_),
      worker_(QStringLiteral("gateway"), config.name, plugin, DriverHost::Signals, &monitor_),
      groups_(PollPlan::build(config.tags)), board_(config, prefix), recovery_(kFirstRetryMs, kLargestRetryMs)
{
    // For the tests of the watchdog only: VIGORVH_GATEWAY_TEST_HOLD=NAME:MS
    // holds the first request of link NAME for MS ms, as a driver stuck in
    // a call would.
    const QString hold = qEnvironmentVariable("VIGORVH_GATEWAY_TEST_HOLD");
    // Split at the last colon, so a link name may itself contain colons.
    const int colon = hold.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && hold.left(colon) == config_.name)
        worker_.holdNextRequest(qBound<qint64>(0, hold.mid(colon + 1).toLongLong(), kLongestHoldMs));
    QVector<int> periods;
    group_of_tag_.resize(config_.tags.size());
    // Builds three things that must keep the same group numbering: the periods for the schedule,
    // the ready-made records for the worker, and the way back from a tag to its group, which a
    // write uses for its read-back.
    for (int g = 0; g < groups_.size(); ++g) {
        periods << groups_.at(g).period_ms;
        records_ << groups_.at(g).range.record();
        for (int tag : groups_.at(g).tags)
            group_of_tag_[tag] = g;
    }
    schedule_ = RequestSchedule(periods);
    polled_once_.fill(false, groups_.size());
    clock_.start();
    retry_timer_.setSingleShot(true);
    poll_timer_.setSingleShot(true);
    // Qt's default coarse timers may be off by 5%, which would show up as lag in the polling.
    poll_timer_.setTimerType(Qt::PreciseTimer);
    lag_timer_.setInterval(kLagCheckMs);
    connect(&retry_timer_, &QTimer::timeout, this, &LinkRunner::start);
    connect(&poll_timer_, &QTimer::timeout, this, &LinkRunner::kick);
    connect(&lag_timer_, &QTimer::timeout, this, &LinkRunner::checkLag);
    connector_.setSettingWords(&ConfigKeys::settingWords);
    connect(&connector_, &LinkConnector::SigOpened, this, &LinkRunner::opened);
    connect(&connector_, &LinkConnector::SigFailed, this, &LinkRunner::goDown);
    connect(&worker_, &DriverHost::SigAnswer, this, &LinkRunner::answered);
    connect(&worker_, &DriverHost::SigDetached, this, &LinkRunner::detached);
    connect(&worker_, &DriverHost::SigLinkLost, this, [this](quint64 generation, const QString &reason) {
        // A loss reported for an earlier connection, or after the link has already gone down, must
        // not take down the present one.
        if (generation == worker_.generation() && state_ == Online)
            goDown(reason);
    });
}

LinkRunner::~LinkRunner() = default;

LinkRunner::LivenessEntry::~LivenessEntry()
{
    // The entry is taken out of the Liveness on destruction, so that object has to outlive this
    // one.
    if (liveness)
        liveness->removeThread(id);
}

void LinkRunner::start()
{
    if (state_ == Stopping || state_ == Stopped)
        return;
    // A retry comes from LinkDown, so finding Opening here means that this is the first attempt.
    const bool first = state_ == Opening;
    state_ = Opening;
    // The first attempt may take up to the connect timeout: say so. Later
    // ones leave the link-down state (with its reason and retry_ms) standing.
    if (first)
        publishState();
    connector_.open();
}

void LinkRunner::opened(DrvSerial *serial, DrvEthernet *ethernet)
{
    // The link was stopped or went down while the connection was being made. Nobody else will take
    // the port or socket, so it is deleted here; the one that is null does no harm.
    if (state_ != Opening) {
        delete serial;
        delete ethernet;
        return;
    }
    QString error;
    if (!worker_.attach(serial, ethernet, &error)) {
        goDown(error);
        return;
    }
    recovery_.opened(nowMs());
    if (was_online_)
        ++counters_.reconnects;
    was_online_ = true;
    // The schedule starts afresh, and the lag figures with it, so that the time spent offline does
    // not count as polling lag.
    schedule_.restart(nowMs());
    published_lag_ms_ = 0;
    window_lag_ms_ = 0;
    last_was_write_ = false;
    // Must come before kick(), which does nothing unless the link is online.
    setState(Online);
    lag_timer_.start();
    kick();
}

void LinkRunner::goDown(const QString &reason)
{
    // One problem can be reported more than once, for example by a failed request and a lost link.
    // The later reports must not count another loss or detach again.
    if (state_ == Stopping || state_ == Stopped || state_ == LinkDown)
        return;
    if (state_ == Online)
        ++counters_.link_losses;
    poll_timer_.stop();
    lag_timer_.stop();
    // The old state is still needed here and for the retry time, to tell a lost link from an
    // attempt that failed. That is why setState() comes after both.
    abandonWrites(Link_Unavailable, state_ == Online ? QStringLiteral("link %1 was lost (%2)").arg(config_.name, reason)
                                                     : QStringLiteral("link %1 is down: %2").arg(config_.name, reason));
    // Set before setState(), which logs and publishes this wait. A single run does not retry.
    retry_ms_ = once_ ? 0 : int(state_ == Online ? recovery_.lost(nowMs()) : recovery_.failed(nowMs()));
    setState(LinkDown, reason);
    publishTags(board_.failedAll(QLatin1String(statusName(Link_Unavailable)), nowMs(), PollTime::now()));
    // The retry is not started here but in detached(), when the worker has let go of the old
    // driver.
    worker_.detach();
}

void LinkRunner::detached()
{
    // What follows a detach depends on why it was asked for: the end of a stop, the end of a
    // single run, or the wait before the next attempt.
    if (state_ == Stopping) {
        setState(Stopped);
        emit SigStopped();
    } else if (state_ == LinkDown && once_) {
        emit SigOnceDone();
    } else if (state_ == LinkDown) {
        retry_timer_.start(retry_ms_);
    }
}

void LinkRunner::stop()
{
    if (state_ == Stopping || state_ == Stopped)
        return;
    retry_timer_.stop();
    poll_timer_.stop();
    lag_timer_.stop();
    connector_.abort();
    abandonWrites(Dcc_Stop, QStringLiteral("the gateway is stopping"));
    const bool was_online = state_ == Online;
    // Set directly and not through setState(), since "stopped" is to be published after the worker
    // has detached. By then setState() no longer sees an online link, so SigOnline(false) is
    // emitted here.
    state_ = Stopping;
    if (was_online)
        emit SigOnline(false);
    worker_.detach();
}

// Writes that will not be carried out: the one in flight (which may or may
// not have reached the PLC) and those still waiting.
void LinkRunner::abandonWrites(int status, const QString &reason)
{
    // This write was already given to the worker, so its result has to leave open whether the
    // value arrived. The waiting ones below were never sent and can say so.
    if (in_flight_.kind == InFlight::Write)
        publishResult(in_flight_.write.tag, Payloads::statusText(status), QJsonValue(),
                      reason + QStringLiteral(" before the PLC answered; the value may or may not have been written"));
    // With both slots empty, an answer that still comes in is ignored by answered().
    in_flight_ = InFlight();
    queued_poll_ = InFlight();
    for (const WriteRequest &write : qAsConst(writes_))
        publishResult(write.tag, Payloads::statusText(status), QJsonValue(), reason + QStringLiteral("; nothing was written"));
    writes_.clear();
}

void LinkRunner::answered(quint64 generation, const QByteArray &data, int status)
{
    // Drops answers from an earlier connection, those arriving after the link went down, and those
    // whose request was abandoned.
    if (generation != worker_.generation() || state_ != Online || in_flight_.kind == InFlight::None)
        return;
    // Copied first, because the slot is overwritten by the queued poll on the next step.
    const InFlight done = in_flight_;
    const qint64 now_ms = nowMs();
    // The poll queued behind this one starts now.
    in_flight_ = queued_poll_;
    queued_poll_ = InFlight();
    // The poll got its start time when it was queued. Queued at 100 ms and moved up at 112 ms, it
    // counts from 112, so that the time spent behind the other request is not charged to it.
    if (in_flight_.kind != InFlight::None)
        in_flight_.started_ms = now_ms;
    counters_.request_ms_sum += now_ms - done.started_ms;
    ++counters_.requests;
    if (GatewayLog::enabled(GatewayLog::Debug))
        logRequest(done, status, now_ms - done.started_ms);
    if (observer_)
        observer_->RequestDone(done.kind == InFlight::Write, now_ms - done.started_ms, status);
    if (done.kind == InFlight::Poll)
        pollAnswered(done.group, data, status, now_ms);
    else
        writeAnswered(done.write, status);
    // Comes after the answer was handled, so that a read-back made due by a write is already seen
    // when the next request is chosen.
    kick();
    emit SigAnswerTaken();
}

// "line1: poll 1:D100 (4 words) for speed, total: Status_Ok in 12 ms"
void LinkRunner::logRequest(const InFlight &done, int status, qint64 elapsed_ms) const
{
    QString what;
    if (done.kind == InFlight::Poll) {
        const PollGroup &group = groups_.at(done.group);
        QStringList names;
        for (int tag : group.tags)
            names << config_.tags.at(tag).name;
        what = QStringLiteral("poll %1:%2 for %3").arg(group.station).arg(group.range.describe(), names.join(QLatin1String(", ")));
    } else {
        const TagConfig &tag = config_.tags.at(done.write.tag);
        what = QStringLiteral("write %1 = %2 (%3:%4%5)")
                   .arg(tag.name, jsonText(done.write.value)).arg(tag.station)
                   .arg(tag.device->nameString()).arg(tag.number);
    }
    GatewayLog::debug(QStringLiteral("%1: %2: %3 in %4 ms").arg(config_.name, what, Payloads::statusText(status)).arg(elapsed_ms));
}

void LinkRunner::pollAnswered(int group, const QByteArray &data, int status, qint64 now_ms)
{
    ++counters_.polls;
    if (status != Status_Ok)
        ++counters_.poll_failures;
    else {
        // A successful poll, not the mere opening of the link, is what tells the recovery that the
        // connection serves.
        recovery_.served();
        counters_.tag_reads += groups_.at(group).tags.size();
    }
    // Failed polls go to the board as well, with their status text, so that the tags of the group
    // do not keep standing as good.
    publishTags(board_.polled(groups_.at(group), data, Payloads::statusText(status), now_ms, PollTime::now()));
    for (const QString &change : board_.takeChanges())
        GatewayLog::line(change.endsWith(Payloads::statusText(Status_Ok)) ? GatewayLog::Info : GatewayLog::Warning,
                         QStringLiteral("%1/%2").arg(config_.name, change));
    if (once_) {
        // Marked whatever the status was, so a single run also ends when some of its polls fail.
        polled_once_[group] = true;
        if (nextOncePoll() < 0)
            emit SigOnceDone();
    }
}

void LinkRunner::writeAnswered(const WriteRequest &write, int status)
{
    ++counters_.writes;
    if (status != Status_Ok)
        ++counters_.write_failures;
    else if (!writeWaits(write.tag))
        schedule_.makeDue(group_of_tag_.at(write.tag), nowMs());   // read it back soon, after its last write
    publishResult(write.tag, Payloads::statusText(status), write.value, QString());
}

bool LinkRunner::writeWaits(int tag) const
{
    for (const WriteRequest &write : writes_) {
        if (write.tag == tag)
            return true;
    }
    return false;
}

// Chooses what the link does next. It may be called at any time: when a set arrives, when an
// answer was handled, when the poll timer fires or when the link comes online.
void LinkRunner::kick()
{
    if (state_ != Online)
        return;
    if (in_flight_.kind != InFlight::None) {
        queuePoll();
        return;
    }
    // Writes go first, but while polls are due at most one write goes
    // between two polls: a flood of sets slows polling, never stops it.
    const qint64 now_ms = nowMs();
    // With writes A and B waiting and polls due, A goes first, then a poll, then B. When nothing
    // is due, or in a single run, writes follow one another directly.
    if (!writes_.isEmpty() && (!last_was_write_ || once_ || !schedule_.anyDue(now_ms))) {
        sendWrite(writes_.takeFirst());
        return;
    }
    if (once_) {
        // In a single run each group is polled once, in order, and nothing more is sent when all
        // of them have been answered.
        const int group = nextOncePoll();
        if (group >= 0)
            sendPoll(group, &in_flight_);
        return;
    }
    // When no group is due, the schedule gives the wait until the next one and the timer calls
    // kick() again then. A negative wait arms no timer, and a very long one is cut to what the
    // timer's int can hold.
    qint64 wait_ms = 0;
    const int group = schedule_.next(now_ms, &wait_ms);
    if (group >= 0) {
        sendPoll(group, &in_flight_);
        queuePoll();
    } else if (wait_ms >= 0)
        poll_timer_.start(int(qMin<qint64>(wait_ms, 0x7FFFFFFF)));
}

// A poll that is due goes to the worker behind the one it carries out, so that
// the worker goes on to it without waiting for this thread; never behind a
// write, nor while writes wait (they go next), nor in --once.
void LinkRunner::queuePoll()
{
    if (once_ || in_flight_.kind != InFlight::Poll || queued_poll_.kind != InFlight::None || !writes_.isEmpty())
        return;
    // The wait is not used: with a request in flight no timer is needed, since its answer calls
    // kick() and the schedule is asked again.
    qint64 wait_ms = 0;
    const int group = schedule_.next(nowMs(), &wait_ms);
    if (group >= 0)
        sendPoll(group, &queued_poll_);
}

int LinkRunner::nextOncePoll() const
{
    // Gives -1 when every group has been polled, which the callers take as finished.
    return polled_once_.indexOf(false);
}

void LinkRunner::sendPoll(int group, InFlight *slot)
{
    // A timer left running from an earlier wait would be pointless now; kick() sets a new one when
    // the link next has nothing to do.
    poll_timer_.stop();
    const qint64 now_ms = nowMs();
    schedule_.started(group, now_ms);
    last_was_write_ = false;
    if (observer_)
        observer_->PollStarted(group, now_ms);
    // The slot is filled before the worker gets the request, so the answer finds its record. It is
    // either in_flight_ or queued_poll_, and the worker is expected to answer in the order of
    // sending.
    slot->kind = InFlight::Poll;
    slot->group = group;
    slot->started_ms = now_ms;
    worker_.read(groups_.at(group).station, records_.at(group));
}

void LinkRunner::sendWrite(const WriteRequest &write)
{
    poll_timer_.stop();
    const TagConfig &tag = config_.tags.at(write.tag);
    // The range covers the tag's own elements and not its poll group, so neighbouring devices read
    // in the same poll are not written.
    DeviceRange range;
    range.device = tag.device;
    range.number = tag.number;
    range.count = tag.elements();
    last_was_write_ = true;
    in_flight_.kind = InFlight::Write;
    in_flight_.write = write;
    in_flight_.started_ms = nowMs();
    worker_.write(tag.station, write.data, range.record());
}

void LinkRunner::handleSet(const QString &tag, const QByteArray &payload, bool retained, QString *refusal)
{
    WriteRequest write;
    QString error;
    QString ignored;
    // The caller may pass null when it does not want the refusal; the text then goes into a local
    // string.
    if (!refusal)
        refusal = &ignored;
    if (!WriteRequest::prepare(config_, tag, payload, retained, &write, &error)) {
        *refusal = error;
        ++counters_.writes_refused;
        // An unknown tag gets its answer too: the name came in on one topic level.
        emit SigPublish(TopicNames::result(prefix_, config_.name, tag),
                        Payloads::writeResult(QLatin1String(Payloads::kRefused), QJsonValue(), error,
                                              QDateTime::currentDateTime()),
                        false, false);
        return;
    }
    // Sets are not kept for a link that is not online: a value written after a long outage could
    // be stale, so the sender is told at once.
    if (state_ != Online) {
        ++counters_.writes_refused;
        *refusal = QStringLiteral("link %1 is %2; nothing was written").arg(config_.name, QLatin1String(stateName(state_)));
        publishResult(write.tag, Payloads::statusText(Link_Unavailable), QJsonValue(), *refusal);
        return;
    }
    // A set to a tag whose earlier set still waits replaces it in its place
    // in the queue: the last one wins, and one tag holds one place at most.
    for (WriteRequest &waiting : writes_) {
        if (waiting.tag == write.tag) {
            // The earlier set gets its own result before it is overwritten, so no accepted set
            // goes without an answer.
            publishResult(waiting.tag, QLatin1String(Payloads::kSuperseded), QJsonValue(),
                          QStringLiteral("a later set to tag %1 came before this one was written; nothing was written")
                              .arg(config_.tags.at(write.tag).name));
            waiting = write;
            return;
        }
    }
    // Tested after the search above, so a set to a tag that already waits is accepted even when
    // the queue is full.
    if (writes_.size() >= kMaxQueuedWrites) {
        ++counters_.writes_refused;
        *refusal = QStringLiteral("%1 writes are already waiting for link %2").arg(writes_.size()).arg(config_.name);
        publishResult(write.tag, QLatin1String(Payloads::kRefused), QJsonValue(), *refusal);
        return;
    }
    writes_.append(write);
    // Sends the write straight away when the link is idle; otherwise it waits for the answer of
    // the request in flight.
    kick();
}

void LinkRunner::publishResult(int tag, const QString &status, const QJsonValue &value, const QString &error)
{
    emit SigPublish(TopicNames::result(prefix_, config_.name, config_.tags.at(tag).name),
                    Payloads::writeResult(status, value, error, QDateTime::currentDateTime()), false, false);
}

void LinkRunner::publishTags(const QList<TagBoard::Message> &messages, bool fresh)
{
    // A message counts as a change just when it is fresh. Repeating the snapshot sends known
    // values again, which must not look like new readings, so SigTagsPublished is left out for it
    // too.
    for (const TagBoard::Message &message : messages)
        emit SigPublish(message.topic, message.payload, true, fresh && message.change);
    if (fresh)
        emit SigTagsPublished(messages);
}

// The lag of one window: taken once, then told in $state (when it changed
// enough) and kept for the stats, so both say the same.
void LinkRunner::checkLag()
{
    window_lag_ms_ = state_ == Online ? schedule_.takeLagMs(nowMs()) : 0;
    // Keeps the largest window until takeStats() collects it, so a short peak between two stats is
    // not lost.
    counters_.lag_ms = qMax(counters_.lag_ms, window_lag_ms_);
    if (observer_)
        observer_->LagMeasured(window_lag_ms_);
    // Compared with the lag last told and not with the previous window, so a slow drift adds up:
    // after 0, a lag of 30 ms is kept back and one of 60 ms is told.
    if (state_ == Online && lagWorthTelling(published_lag_ms_, window_lag_ms_)) {
        published_lag_ms_ = window_lag_ms_;
        publishState();
    }
}

void LinkRunner::setState(State state, const QString &reason)
{
    // The new state is in place before SigOnline goes out, so receivers already see it. The signal
    // is sent when the link enters or leaves Online, not between two offline states.
    const bool was_online = state_ == Online;
    state_ = state;
    if (was_online != (state == Online))
        emit SigOnline(state == Online);
    // Stored before publishState(), which takes the error text from here.
    reason_ = reason;
    if (observer_)
        observer_->StateChanged(stateName(state), reason);
    if (state == Online) {
        // Forgotten once online, so that the same problem is logged again if it returns after a
        // recovery.
        logged_down_reason_.clear();
        GatewayLog::info(QStringLiteral("%1: online (%2)").arg(config_.name, connector_.describe()));
    } else if (state == LinkDown && reason != logged_down_reason_) {
        // One line per new problem, not one per attempt.
        logged_down_reason_ = reason;
        GatewayLog::warning(once_ ? QStringLiteral("%1: link-down: %2").arg(config_.name, reason)
                               : QStringLiteral("%1: link-down: %2; trying again in %3 ms").arg(config_.name, reason).arg(retry_ms_));
    } else if (state == Stopped) {
        GatewayLog::info(QStringLiteral("%1: stopped").arg(config_.name));
    }
    publishState();
}

void LinkRunner::publishState()
{
    QJsonObject object{{QStringLiteral("state"), QLatin1String(stateName(state_))},
                       {QStringLiteral("time"), Payloads::isoTime(QDateTime::currentDateTime())}};
    if (state_ == Online)
        object.insert(QStringLiteral("lag_ms"), double(published_lag_ms_));
    if (state_ == LinkDown) {
        object.insert(QStringLiteral("error"), reason_);
        if (!once_)
            object.insert(QStringLiteral("retry_ms"), retry_ms_);
    }
    // Kept as sent, so that publishSnapshot() can repeat it with the time of the change and not
    // the time of the repetition.
    state_payload_ = Payloads::compact(object);
    emit SigPublish(TopicNames::linkState(prefix_, config_.name), state_payload_, true, true);
}

void LinkRunner::watchWith(Liveness *liveness)
{
    // A link registers once; a later call, or one without a Liveness, changes nothing.
    if (liveness_entry_.liveness || !liveness)
        return;
    liveness_entry_.liveness = liveness;
    const int id = liveness->addThread(config_.name, requestBudgetMs());
    liveness_entry_.id = id;
    // The hook captures the pointer and the id by value and does not touch this object's members.
    // The Liveness must exist for as long as the worker may call it.
    worker_.setBusyHook([liveness, id](bool busy) {
        if (busy)
            liveness->busy(id);
        else
            liveness->idle(id);
    });
}

qint64 LinkRunner::requestBudgetMs() const
{
    return config_.link.requestBudgetMs();
}

void LinkRunner::publishSnapshot()
{
    // Empty until the first state was published; there is nothing to repeat before that.
    if (!state_payload_.isEmpty())
        emit SigPublish(TopicNames::linkState(prefix_, config_.name), state_payload_, true, false);
    publishTags(board_.snapshot(), false);
}

QJsonObject LinkRunner::takeStats()
{
    // The largest of the windows since the last stats; the latest one when
    // none ended since.
    const qint64 lag_ms = counters_.lag_ms >= 0 ? counters_.lag_ms : window_lag_ms_;
    // Taken like the lag, for the time since the last stats; a negative result means no cycle was
    // measured and is published as null.
    const double cycle_ms = schedule_.takeCycleMs();
    QJsonObject stats{{QStringLiteral("state"), QLatin1String(stateName(state_))},
                      {QStringLiteral("polls"), double(counters_.polls)},
                      {QStringLiteral("poll_failures"), double(counters_.poll_failures)},
                      {QStringLiteral("tag_reads"), double(counters_.tag_reads)},
                      {QStringLiteral("writes"), double(counters_.writes)},
                      {QStringLiteral("write_failures"), double(counters_.write_failures)},
                      {QStringLiteral("writes_refused"), double(counters_.writes_refused)},
                      {QStringLiteral("link_losses"), double(counters_.link_losses)},
                      {QStringLiteral("reconnects"), double(counters_.reconnects)},
                      {QStringLiteral("lag_ms"), double(lag_ms)},
                      {QStringLiteral("cycle_ms"), cycle_ms < 0 ? QJsonValue() : QJsonValue(qRound(cycle_ms * 10) / 10.0)},
                      {QStringLiteral("request_ms"), counters_.requests == 0 ? QJsonValue()
                          : QJsonValue(qRound(10.0 * double(counters_.request_ms_sum) / double(counters_.requests)) / 10.0)}};
    // The counts run on for the life of the runner, while the request mean and the lag start anew.
    // Three requests taking 37 ms in all give 12.3, and with none since the last call the mean is
    // null. A second caller would therefore take figures away from the first.
    counters_.request_ms_sum = 0;
    counters_.requests = 0;
    counters_.lag_ms = -1;
    return stats;
}
