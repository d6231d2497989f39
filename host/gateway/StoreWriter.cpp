#include "StoreWriter.h"

#include <QDateTime>
#include <QMetaObject>

#include <chrono>
#include <utility>

namespace {
// The age bound is looked at this often while rows wait; a failing file is
// tried again this often.
constexpr std::chrono::milliseconds kIdleLook(1000);
// Rows that may wait for the writer. Beyond, the gateway's thread waits for
// the batch being committed to end (more changes than the disk takes), or,
// while the file fails (a full disk, say), the oldest go.
constexpr int kMaxWaitingRows = 65536;
// At most one commit (one sync) in this time: what comes meanwhile joins it.
// The changes go to the broker from memory meanwhile; a crash loses at most
// what came in this time.
constexpr std::chrono::milliseconds kGather(20);
} // namespace

StoreWriter::StoreWriter(std::unique_ptr<StoreFile> file, qint64 max_bytes, qint64 max_age_ms, QObject *receiver,
                         const char *slot)
    : file_(std::move(file)), max_bytes_(max_bytes), max_age_ms_(max_age_ms), receiver_(receiver), slot_(slot)
{
    thread_ = std::thread([this] { run(); });
}

StoreWriter::~StoreWriter()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void StoreWriter::add(const StoreFile::Row &row)
{
    std::unique_lock<std::mutex> lock(mutex_);
    taken_.wait(lock, [this] { return stop_ || failing_ || work_.added.size() < kMaxWaitingRows; });
    if (work_.added.size() >= kMaxWaitingRows) {
        work_.added.removeFirst();
        ++lost_;
    }
    work_.added.append(row);
    // One wake-up per batch: the writer takes everything when it wakes.
    if (work_.added.size() == 1 || work_.added.size() == kMaxWaitingRows)
        wake_.notify_one();
}

void StoreWriter::remove(qint64 id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    work_.deleted.append(id);
    if (work_.deleted.size() == 1)
        wake_.notify_one();
}

void StoreWriter::load(qint64 from_id, int limit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    work_.load_from = from_id;
    work_.load_limit = limit;
    wake_.notify_one();
}

// One wake-up while news waits: the receiver takes all of it.
void StoreWriter::tell(News news)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        first = news_.isEmpty();
        news_.append(std::move(news));
    }
    if (first)
        QMetaObject::invokeMethod(receiver_, slot_, Qt::QueuedConnection);
}

QVector<StoreWriter::News> StoreWriter::takeNews()
{
    std::lock_guard<std::mutex> lock(mutex_);
    QVector<News> news;
    news.swap(news_);
    return news;
}

void StoreWriter::run()
{
    bool failing = false;
    auto committed = std::chrono::steady_clock::now() - kGather;
    for (;;) {
        Work work;
        bool stop = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, kIdleLook, [this, failing] {
                return stop_ || (!failing && (!work_.added.isEmpty() || !work_.deleted.isEmpty()))
                       || work_.load_from >= 0;
            });
            wake_.wait_until(lock, committed + kGather, [this] {
                return stop_ || work_.load_from >= 0 || work_.added.size() >= kMaxWaitingRows;
            });
            committed = std::chrono::steady_clock::now();
            std::swap(work, work_);
            stop = stop_;
        }
        taken_.notify_all();
        if (!work.added.isEmpty() || !work.deleted.isEmpty() || file_->rows() > 0)
            commit(&work, &failing);
        if (work.load_from >= 0) {
            Loaded loaded;
            loaded.from_id = work.load_from;
            QString error;
            loaded.rows = file_->load(work.load_from, work.load_limit, &error);
            loaded.through_id = loaded.rows.size() < work.load_limit && error.isEmpty() && !failing
                                    ? file_->lastId() : (loaded.rows.isEmpty() ? work.load_from - 1 : loaded.rows.last().id);
            News news;
            news.is_load = true;
            news.loaded = loaded;
            tell(std::move(news));
        }
        if (stop)
            return;
    }
}

// What failed waits for the next try, in front of what came since.
void StoreWriter::commit(Work *work, bool *failing)
{
    Report report;
    QString error;
    const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
    if (file_->write(work->added, work->deleted, max_bytes_, max_age_ms_, now_ms, &report.outcome, &error)) {
        *failing = false;
        last_error_.clear();
        report.deleted = work->deleted;
    } else {
        *failing = true;
        if (error != last_error_)
            report.error = last_error_ = error;
        std::lock_guard<std::mutex> lock(mutex_);
        work->added += work_.added;
        work->deleted += work_.deleted;
        work_.added.swap(work->added);
        work_.deleted.swap(work->deleted);
        if (work_.added.size() > kMaxWaitingRows) {
            lost_ += work_.added.size() - kMaxWaitingRows;
            work_.added.remove(0, work_.added.size() - kMaxWaitingRows);
        }
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failing_ = *failing;
        report.lost = lost_;
        lost_ = 0;
    }
    taken_.notify_all();
    if (!report.deleted.isEmpty() || report.outcome.dropped > 0 || report.lost > 0 || !report.error.isEmpty())
        tell(News{false, report, Loaded()});
}
