/*
 * Keeps changes in order between their making and the broker's acknowledgement, in memory and
 * through the writer in the file. append() gives each row to the writer and, while there is room,
 * to entries_; take() hands entries out, and delivered() or refused() marks them and asks for
 * their deletion. The writer's answers arrive through a queued slot call, so the queue's own state
 * needs no lock. next_ parts the entries handed out from the rest, and disk_from_ is where the
 * part held only in the file begins.
 */
#include "StoreQueue.h"

#include <QDateTime>

#include <algorithm>

#include "GatewayLog.h"
#include "StoreLocation.h"

namespace {
// Entries kept in memory beside the file, and when and how much to read back.
constexpr size_t kMemoryEntries = 4096;
// take() asks for up to 2048 further rows once fewer than 1024 are left to hand out, so reading
// starts before memory runs empty.
constexpr size_t kLowWater = 1024;
constexpr int kLoadRows = 2048;
} // namespace

StoreQueue::StoreQueue(const StoreConfig &config, const QString &path) : config_(config), path_(path)
{
}

StoreQueue::~StoreQueue()
{
    // This joins the writer's thread too, so it cannot post to this object while the other members
    // go.
    writer_.reset();   // what waits is committed first
}

std::unique_ptr<StoreQueue> StoreQueue::open(const StoreConfig &config, QString *error)
{
    QString path;
    if (!StoreLocation::resolve(config, &path, error))
        return nullptr;
    auto file = std::make_unique<StoreFile>();
    QString set_aside;
    const bool opened = file->open(path, config.maxBytes(), error, &set_aside);
    // Logged before the result is looked at, so it is told even when opening fails.
    if (!set_aside.isEmpty())
        GatewayLog::warning(set_aside);
    if (!opened)
        return nullptr;
    std::unique_ptr<StoreQueue> queue(new StoreQueue(config, path));
    queue->counters_.queued = file->rows();
    queue->last_id_ = file->lastId();
    // Rows from an earlier run count as replayed once acknowledged.
    queue->waited_through_ = file->lastId();
    if (file->rows() > 0) {
        queue->disk_from_ = 1;
        GatewayLog::info(QStringLiteral("store: %1 changes wait in %2 from before; they go first once the broker "
                                        "is connected").arg(file->rows()).arg(path));
    }
    // The file moves to the writer's thread here; its row count and last id had to be read before.
    queue->writer_ = std::make_unique<StoreWriter>(std::move(file), config.maxBytes(), qint64(config.max_age_s) * 1000,
                                                   queue.get(), "SlotWriterNews");
    queue->loadMore();
    return queue;
}

void StoreQueue::SlotWriterNews()
{
    for (const StoreWriter::News &news : writer_->takeNews()) {
        if (news.is_load)
            loaded(news.loaded);
        else
            reported(news.report);
    }
}

void StoreQueue::append(const QString &topic, const QByteArray &payload, bool at_once)
{
    StoreFile::Row row;
    // Ids only grow, which keeps entries_ sorted for find().
    row.id = ++last_id_;
    row.made_ms = QDateTime::currentMSecsSinceEpoch();
    row.topic = topic;
    row.payload = payload;
    writer_->add(row);
    ++counters_.queued;
    latest_.insert(topic, row.id);
    if (!at_once)
        waited_through_ = row.id;
    // Once a row waits in the file only, later ones must follow it there even if memory has room
    // again, or they would overtake it. With 4096 entries held, id 4097 sets disk_from_ to 4097,
    // and 4098 leaves it so.
    if (disk_from_ == 0 && entries_.size() < kMemoryEntries)
        entries_.push_back(Entry{row.id, topic, payload, false});
    else if (disk_from_ == 0)
        disk_from_ = row.id;
}

bool StoreQueue::hasUnsent() const
{
    return next_ < entries_.size() || disk_from_ > 0 || loading_;
}

bool StoreQueue::take(Entry *entry)
{
    // After resend() the walk starts at the front again and may meet entries acknowledged out of
    // order, which must not go twice.
    while (next_ < entries_.size() && entries_[next_].delivered)
        ++next_;
    if (entries_.size() - next_ < kLowWater)
        loadMore();
    if (next_ >= entries_.size())
        return false;
    *entry = entries_[next_++];
    return true;
}

void StoreQueue::giveBack()
{
    if (next_ > 0)
        --next_;
}

// Only entries in memory can be compared: when the latest change waits in the file alone, the
// answer is false.
bool StoreQueue::holds(const QString &topic, const QByteArray &payload) const
{
    const auto latest = latest_.constFind(topic);
    if (latest == latest_.constEnd())
        return false;
    const auto it = find(latest.value());
    return it != entries_.end() && !it->delivered && it->payload == payload;
}

std::deque<StoreQueue::Entry>::const_iterator StoreQueue::find(qint64 id) const
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry &entry, qint64 wanted) { return entry.id < wanted; });
    return it != entries_.end() && it->id == id ? it : entries_.end();
}

std::deque<StoreQueue::Entry>::iterator StoreQueue::find(qint64 id)
{
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                                     [](const Entry &entry, qint64 wanted) { return entry.id < wanted; });
    return it != entries_.end() && it->id == id ? it : entries_.end();
}

void StoreQueue::delivered(qint64 id)
{
    finish(id, true);
}

void StoreQueue::refused(qint64 id)
{
    finish(id, false);
}

void StoreQueue::finish(qint64 id, bool was_delivered)
{
    const auto it = find(id);
    // Also keeps a second acknowledgement of the same id from moving the counters twice.
    if (it == entries_.end() || it->delivered)
        return;   // dropped for the bounds meanwhile
    it->delivered = true;
    --counters_.queued;
    if (!was_delivered)
        ++counters_.dropped;
    else if (id <= waited_through_)
        ++counters_.replayed;
    writer_->remove(id);
    // Remembered until the writer reports the deletion committed, so that dropped() does not count
    // this row as lost.
    deleting_.insert(id);
    popDone();
}

void StoreQueue::popDone()
{
    // Only the front is removed: with 5, 6 and 7 handed out and 6 acknowledged, 6 stays until 5 is
    // done. next_ moves down with each removal to keep pointing at the same entry.
    while (!entries_.empty() && entries_.front().delivered) {
        entries_.pop_front();
        if (next_ > 0)
            --next_;
    }
    if (counters_.queued <= 0 && !hasUnsent())
        dropping_ = false;
}

void StoreQueue::resend()
{
    next_ = 0;
    // Whatever exists by now counts as replayed when its acknowledgement comes.
    waited_through_ = last_id_;
}

void StoreQueue::loadMore()
{
    // One load at a time, as the writer keeps a single request and a second would replace it.
    if (loading_ || disk_from_ == 0)
        return;
    loading_ = true;
    writer_->load(disk_from_, kLoadRows);
}

void StoreQueue::loaded(const StoreWriter::Loaded &loaded)
{
    loading_ = false;
    // The bounds took the rows waiting in the file while this load was under way.
    if (disk_from_ == 0)
        return;
    for (const StoreFile::Row &row : loaded.rows) {
        // Leaves out rows dropped since the load was asked for and those memory already holds, so
        // ids keep rising.
        if (row.id >= disk_from_ && (entries_.empty() || row.id > entries_.back().id))
            entries_.push_back(Entry{row.id, row.topic, row.payload, false});
    }
    const qint64 before = disk_from_;
    // A load through id 6144 moves the mark to 6145. If 6144 is also the last id made, nothing is
    // left in the file alone, and append() may fill memory again.
    disk_from_ = qMax(disk_from_, loaded.through_id + 1);
    if (disk_from_ > last_id_)
        disk_from_ = 0;
    // Nothing came (the file failing): the next take() asks again, not at once.
    if (!loaded.rows.isEmpty() || disk_from_ != before)
        emit SigMore();
}

void StoreQueue::reported(const StoreWriter::Report &report)
{
    // Must come before dropped(): these rows went by their own deletion and are not in the
    // outcome's count.
    for (qint64 id : report.deleted)
        deleting_.erase(id);
    if (report.outcome.dropped > 0)
        dropped(report.outcome);
    if (report.lost > 0) {
        counters_.dropped += report.lost;
        counters_.queued = qMax<qint64>(0, counters_.queued - report.lost);
    }
    if (!report.error.isEmpty())
        GatewayLog::error(QStringLiteral("store: cannot write %1: %2; changes wait in memory meanwhile (at most 65536)")
                              .arg(path_, report.error));
}

// The oldest rows went for the bounds: those already delivered (their
// deletion still on its way) are no loss.
void StoreQueue::dropped(const StoreFile::Outcome &outcome)
{
    const qint64 first_kept = outcome.first_kept;
    // If 10 rows went and 3 of them were delivered with their deletion pending, 7 are lost.
    qint64 lost = outcome.dropped;
    while (!deleting_.empty() && *deleting_.begin() < first_kept) {
        deleting_.erase(deleting_.begin());
        --lost;
    }
    size_t gone = 0;
    // Entries handed out but not acknowledged go as well; finish() ignores an acknowledgement that
    // comes for them later.
    while (gone < entries_.size() && entries_[gone].id < first_kept)
        ++gone;
    entries_.erase(entries_.begin(), entries_.begin() + long(gone));
    // With 5 gone, a next_ of 8 becomes 3, and one of 3 becomes 0.
    next_ = next_ > gone ? next_ - gone : 0;
    if (disk_from_ > 0 && disk_from_ < first_kept)
        disk_from_ = first_kept > last_id_ ? 0 : first_kept;
    counters_.dropped += qMax<qint64>(0, lost);
    counters_.queued = qMax<qint64>(0, counters_.queued - qMax<qint64>(0, lost));
    // One warning for a whole run of drops; popDone() allows the next once the queue has emptied.
    if (lost > 0 && !dropping_) {
        dropping_ = true;
        GatewayLog::warning(outcome.by_age
            ? QStringLiteral("store: %1: changes older than max_age_s (%2 s) go unsent, the oldest first (counted in "
                             "stats as store.dropped)").arg(path_).arg(config_.max_age_s)
            : QStringLiteral("store: %1 holds max_mb (%2 MiB): the oldest changes go unsent (counted in stats as "
                             "store.dropped)").arg(path_).arg(config_.max_mb));
    }
}
