/*
 * Keeps a queue of MQTT messages in an SQLite file, ordered by id, so that the lowest id counts as
 * the oldest. open() has to succeed first: it proves the file is a sound store or a new one, and
 * moves a damaged one out of the way. After that write() adds, deletes and trims in a single
 * transaction, and load() reads rows back in id order. The row count and highest id are held in
 * memory beside the table, so each path that changes rows must keep them in step, and a rollback
 * reads them anew.
 */
#include "StoreFile.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

namespace {
// "VGST" in the header's application id: a file this program made.
constexpr int kApplicationId = 0x56475354;
constexpr int kLoadBytes = 4 * 1024 * 1024;       // at most this much payload per load
constexpr int kMaxTopicBytes = 65535;             // what MQTT allows
constexpr int kMaxPayloadBytes = 1024 * 1024;     // far beyond any payload of the gateway
constexpr int kAgeRows = 256;                     // rows looked at per step of the age check
// Bounds the work of one write: by age at most 64 * 256 = 16384 rows go, and what is left over
// waits for the next write.
constexpr int kMaxDropSteps = 64;
constexpr qint64 kMinWalPages = 32;
constexpr qint64 kMaxWalPages = 1000;               // SQLite's own default

// An INTEGER PRIMARY KEY is SQLite's own row key, so ORDER BY id walks the table in place and
// needs no further index.
const char *const kCreate =
    "CREATE TABLE IF NOT EXISTS queue (id INTEGER PRIMARY KEY, made_ms INTEGER NOT NULL, topic TEXT NOT NULL, "
    "payload BLOB NOT NULL)";
// Rows no change of ours can be: they go at the start.
const char *const kRemoveMalformed =
    "DELETE FROM queue WHERE typeof(topic) != 'text' OR length(CAST(topic AS BLOB)) NOT BETWEEN 1 AND ?1 "
    "OR typeof(payload) != 'blob' OR length(payload) > ?2 OR typeof(made_ms) != 'integer'";

// Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_INDEX is 779, and 779 &
// 0xff gives 11, SQLITE_CORRUPT.
bool isDamage(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool isBusy(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Statements finalized however the function is left.
class Statement
{
public:
    // A failed prepare leaves stmt_ null, which sqlite3_finalize accepts, so the destructor needs
    // no check.
    Statement(sqlite3 *db, const char *sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return rc_ == SQLITE_OK && stmt_; }
    int prepareCode() const { return rc_; }
    sqlite3_stmt *get() const { return stmt_; }

private:
    sqlite3_stmt *stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// The stamp is exact to the second, so a second damaged file within it gets "-2", and so on.
// Should even "-999" be taken, that name is returned and QFile::rename refuses to overwrite it,
// which open() reports.
QString asideName(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = QStringLiteral("%1.damaged-%2").arg(path, stamp);
    for (int n = 2; QFile::exists(aside) && n < 1000; ++n)
        aside = QStringLiteral("%1.damaged-%2-%3").arg(path, stamp).arg(n);
    return aside;
}
} // namespace

StoreFile::~StoreFile()
{
    close();
}

// May be called repeatedly; a null db_ is what write() and load() take as "not open".
void StoreFile::close()
{
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

// SQLite hands back no connection at all when it cannot allocate one, hence the fixed text for
// null.
QString StoreFile::lastError() const
{
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
}

// With a null error the failure text is dropped; callers do so for settings the store can run
// without.
bool StoreFile::exec(const char *sql, QString *error)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

qint64 StoreFile::pragma(const char *sql)
{
    Statement statement(db_, sql);
    if (!statement.ok() || sqlite3_step(statement.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(statement.get(), 0);
}

bool StoreFile::open(const QString &path, qint64 max_bytes, QString *error, QString *set_aside)
{
    close();
    path_ = path;
    const QByteArray name = QFile::encodeName(path);
    // Made here so that it is the owner's only (SQLite would take the umask's mode).
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The descriptor is closed again before SQLite opens the file: on POSIX, closing any
    // descriptor of a file drops the locks the process holds on it.
    struct stat info {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    if (!regular) {
        *error = QStringLiteral("%1 is not a file").arg(path);
        return false;
    }
    QString reason;
    // Damaged alone leads to a second try with a new file. Foreign and Failed leave the file where
    // it is.
    Check check = openChecked(max_bytes, &reason);
    if (check == Damaged) {
        close();
        const QString aside = asideName(path);
        if (!QFile::rename(path, aside)) {
            *error = QStringLiteral("%1 is damaged (%2) and cannot be set aside").arg(path, reason);
            return false;
        }
        // The WAL may hold commits not yet copied into the main file, so it moves along with it;
        // the -shm file is an index that can be rebuilt. Either may be absent, so the results are
        // not checked.
        QFile::rename(path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        *set_aside = QStringLiteral("store: %1 is damaged (%2); set aside as %3, starting with an empty store")
                         .arg(path, reason, aside);
        // openChecked() does not create files, so a new one has to stand here first. If this
        // fails, the check that follows reports it.
        const int again = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (again >= 0)
            ::close(again);
        // A second Damaged is not set aside again but ends as an error below.
        check = openChecked(max_bytes, &reason);
    }
    if (check == Foreign)
        *error = QStringLiteral("%1 is a database of another program; give the store a file of its own").arg(path);
    else if (check != Sound)
        *error = QStringLiteral("cannot use %1: %2").arg(path, reason);
    if (check != Sound) {
        close();
        return false;
    }
    return true;
}

// Looked at before anything is written: a file that is not ours stays as it is.
StoreFile::Check StoreFile::openChecked(qint64 max_bytes, QString *reason)
{
    // Without SQLITE_OPEN_CREATE the file must exist; an empty one counts as a new database.
    // NOMUTEX leaves out SQLite's own locking, so the connection must not be used by two threads
    // at once.
    int rc = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        *reason = lastError();
        return Failed;
    }
    sqlite3_extended_result_codes(db_, 1);
    // Held by this process alone from the first access on; no shared memory beside the WAL.
    exec("PRAGMA locking_mode=EXCLUSIVE");
    const auto failure = [this, reason](int code) {
        *reason = isBusy(code) ? QStringLiteral("in use by another process (a gateway with the same store)")
                               : QString::fromUtf8(sqlite3_errstr(code));
        return isDamage(code) ? Damaged : Failed;
    };
    qint64 application = 0;
    qint64 tables = 0;
    {
        // The header and the schema are read here: garbage shows first.
        Statement look(db_, "SELECT (SELECT application_id FROM pragma_application_id), "
                            "(SELECT count(*) FROM sqlite_master)");
        rc = look.ok() ? sqlite3_step(look.get()) : look.prepareCode();
        if (rc != SQLITE_ROW)
            return failure(rc);
        application = sqlite3_column_int64(look.get(), 0);
        tables = sqlite3_column_int64(look.get(), 1);
    }
    // Id 0 with no tables is a new file and passes; id 0 with three tables belongs to someone
    // else. Our id with no tables also passes: the table is created below.
    if (application != kApplicationId && (application != 0 || tables != 0))
        return Foreign;
    {
        // Stops at the first problem found. A sound database gives the single row "ok"; any other
        // text becomes the reason.
        Statement check(db_, "PRAGMA quick_check(1)");
        rc = check.ok() ? sqlite3_step(check.get()) : check.prepareCode();
        if (rc != SQLITE_ROW)
            return failure(rc);
        const QString verdict = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0)));
        if (verdict != QLatin1String("ok")) {
            *reason = verdict.simplified().left(200);
            return Damaged;
        }
    }
    {
        Statement mode(db_, "PRAGMA journal_mode=WAL");
        rc = mode.ok() ? sqlite3_step(mode.get()) : mode.prepareCode();
        if (rc != SQLITE_ROW)
            return failure(rc);
        const QByteArray journal(reinterpret_cast<const char *>(sqlite3_column_text(mode.get(), 0)));
        if (journal != "wal") {
            *reason = QStringLiteral("cannot write ahead (journal mode %1)").arg(QString::fromUtf8(journal));
            return Failed;
        }
    }
    QString error;
    // Takes the write lock now, and the exclusive locking mode keeps it after the commit. Another
    // process holding the file thus shows at open, not at the first write.
    if (!exec("BEGIN EXCLUSIVE; COMMIT", &error))
        return failure(sqlite3_extended_errcode(db_));
    // The id goes in before the table. The other way round, a stop between the two would leave a
    // table under id 0, which the next open takes for a foreign database.
    if (application == 0
        && !exec(QStringLiteral("PRAGMA application_id=%1").arg(kApplicationId).toLatin1().constData(), reason))
        return Failed;
    if (!exec(kCreate, reason))
        return isDamage(sqlite3_extended_errcode(db_)) ? Damaged : Failed;
    {
        // A table of ours with other columns is no store.
        Statement columns(db_, "SELECT id, made_ms, topic, payload FROM queue LIMIT 0");
        // Compiling the statement is enough to find a missing column, so it is not stepped.
        if (!columns.ok()) {
            *reason = QStringLiteral("its table is not a store's");
            return Damaged;
        }
    }
    // In WAL mode FULL syncs the log at each commit, so that a committed batch outlasts a power
    // cut.
    exec("PRAGMA synchronous=FULL");
    // Rows go in at one end and out at the other: a small cache does.
    exec("PRAGMA cache_size=-512");
    // An eighth of the store's limit, in pages. With 4096-byte pages, 1 MiB gives 32, 8 MiB gives
    // 256, and 64 MiB would give 2048 but is held to 1000. The 512 keeps the divisor positive if
    // the page size cannot be read.
    const qint64 wal_pages = qBound<qint64>(kMinWalPages, max_bytes / 8 / qMax<qint64>(512, pragma("PRAGMA page_size")),
                                            kMaxWalPages);
    exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(wal_pages).toLatin1().constData());
    exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(wal_pages * 4096).toLatin1().constData());
    {
        Statement remove(db_, kRemoveMalformed);
        if (remove.ok()) {
            sqlite3_bind_int(remove.get(), 1, kMaxTopicBytes);
            sqlite3_bind_int(remove.get(), 2, kMaxPayloadBytes);
            sqlite3_step(remove.get());
        }
    }
    // Counted after the removal above, so that the numbers match what is left in the table.
    rows_ = countRows();
    last_id_ = pragma("SELECT coalesce(max(id), 0) FROM queue");
    if (rows_ < 0 || last_id_ < 0) {
        *reason = lastError();
        return isDamage(sqlite3_extended_errcode(db_)) ? Damaged : Failed;
    }
    return Sound;
}

qint64 StoreFile::countRows()
{
    return pragma("SELECT count(*) FROM queue");
}

// Deleted rows leave free pages behind without shrinking the file, so these are taken off: 1000
// pages with 200 free count as 800. A failed read gives 0, and then nothing is dropped for size.
qint64 StoreFile::usedBytes()
{
    const qint64 pages = pragma("PRAGMA page_count");
    const qint64 free_pages = pragma("PRAGMA freelist_count");
    const qint64 page_size = pragma("PRAGMA page_size");
    return pages < 0 || free_pages < 0 || page_size < 0 ? 0 : (pages - free_pages) * page_size;
}

// Additions, deletions and the trimming to both limits take effect together or not at all.
bool StoreFile::write(const QVector<Row> &added, const QVector<qint64> &deleted, qint64 max_bytes,
                      qint64 max_age_ms, qint64 now_ms, Outcome *outcome, QString *error)
{
    *outcome = Outcome();
    if (!db_) {
        *error = QStringLiteral("not open");
        return false;
    }
    if (!exec("BEGIN IMMEDIATE", error))
        return false;
    bool ok = true;
    // Local until the batch is in, so a failed insert or delete leaves the members alone.
    qint64 rows = rows_;
    qint64 last_id = last_id_;
    if (!added.isEmpty()) {
        Statement insert(db_, "INSERT OR REPLACE INTO queue (id, made_ms, topic, payload) VALUES (?1, ?2, ?3, ?4)");
        ok = insert.ok();
        for (int i = 0; ok && i < added.size(); ++i) {
            const Row &row = added.at(i);
            const QByteArray topic = row.topic.toUtf8();
            sqlite3_bind_int64(insert.get(), 1, row.id);
            sqlite3_bind_int64(insert.get(), 2, row.made_ms);
            // SQLITE_TRANSIENT makes SQLite copy the bytes, as topic ends with this turn of the
            // loop.
            sqlite3_bind_text(insert.get(), 3, topic.constData(), int(topic.size()), SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert.get(), 4, row.payload.constData(), int(row.payload.size()), SQLITE_TRANSIENT);
            ok = sqlite3_step(insert.get()) == SQLITE_DONE;
            sqlite3_reset(insert.get());
            rows += ok ? 1 : 0;
            last_id = qMax(last_id, row.id);
        }
    }
    if (ok && !deleted.isEmpty()) {
        Statement remove(db_, "DELETE FROM queue WHERE id = ?1");
        ok = remove.ok();
        for (int i = 0; ok && i < deleted.size(); ++i) {
            sqlite3_bind_int64(remove.get(), 1, deleted.at(i));
            ok = sqlite3_step(remove.get()) == SQLITE_DONE;
            // An id no longer in the table changes nothing and counts 0, so deleting a row already
            // dropped is no error.
            rows -= ok ? sqlite3_changes(db_) : 0;
            sqlite3_reset(remove.get());
        }
    }
    if (ok) {
        // Set before the trimming, since dropOldest() and deleteOldest() work from rows_ and lower
        // it.
        rows_ = rows;
        last_id_ = last_id;
        outcome->dropped = dropOldest(max_bytes, max_age_ms, now_ms, &outcome->by_age);
        ok = outcome->dropped >= 0;
    }
    if (ok)
        ok = exec("COMMIT", error);
    else
        *error = lastError();
    // The error text was taken before this point, as ROLLBACK would replace it. The members may
    // already include the undone changes, so both are read from the table again.
    if (!ok) {
        exec("ROLLBACK");
        rows_ = countRows();
        last_id_ = pragma("SELECT coalesce(max(id), 0) FROM queue");
        return false;
    }
    if (outcome->dropped > 0) {
        const qint64 first = pragma("SELECT coalesce(min(id), 0) FROM queue");
        // With the table emptied, this is the id after the highest one known: 121 when that was
        // 120.
        outcome->first_kept = first > 0 ? first : last_id_ + 1;
    }
    return true;
}

// The oldest rows while some are older than max_age_ms or the pages in use
// exceed max_bytes; how many went, -1 on a failure.
qint64 StoreFile::dropOldest(qint64 max_bytes, qint64 max_age_ms, qint64 now_ms, bool *by_age)
{
    qint64 dropped = 0;
    for (int step = 0; max_age_ms > 0 && rows_ > 0 && step < kMaxDropSteps; ++step) {
        Statement oldest(db_, "SELECT made_ms FROM queue ORDER BY id LIMIT ?1");
        if (!oldest.ok())
            return -1;
        sqlite3_bind_int(oldest.get(), 1, kAgeRows);
        qint64 old = 0;
        // Counting ends at the first row young enough, so an old row behind it stays for now. A
        // row exactly max_age_ms old is kept.
        while (sqlite3_step(oldest.get()) == SQLITE_ROW && sqlite3_column_int64(oldest.get(), 0) < now_ms - max_age_ms)
            ++old;
        if (old == 0)
            break;
        const qint64 gone = deleteOldest(old);
        if (gone < 0)
            return -1;
        dropped += gone;
        *by_age = true;
        // Fewer than a full step means the young rows were reached: 300 old rows go as 256, then
        // 44, and the loop ends.
        if (old < kAgeRows)
            break;
    }
    for (int step = 0; rows_ > 0 && step < kMaxDropSteps; ++step) {
        const qint64 used = usedBytes();
        if (used <= max_bytes)
            break;
        // Rows go oldest first, so whole pages empty: a little more than the
        // excess, so that the next batches need not drop again at once.
        const qint64 per_row = qMax<qint64>(1, used / rows_);
        // For example 1,200,000 bytes in 1000 rows against a limit of 1,000,000: 1200 per row, so
        // 166 + 1 + 15 = 182 rows go. As that rests on an average, the loop measures again.
        const qint64 gone = deleteOldest(qMin(rows_, (used - max_bytes) / per_row + 1 + rows_ / 64));
        if (gone <= 0)
            return gone < 0 ? -1 : dropped;
        dropped += gone;
    }
    return dropped;
}

qint64 StoreFile::deleteOldest(qint64 count)
{
    Statement remove(db_, "DELETE FROM queue WHERE id IN (SELECT id FROM queue ORDER BY id LIMIT ?1)");
    if (!remove.ok())
        return -1;
    sqlite3_bind_int64(remove.get(), 1, count);
    if (sqlite3_step(remove.get()) != SQLITE_DONE)
        return -1;
    const qint64 gone = sqlite3_changes(db_);
    rows_ -= gone;
    return gone;
}

// from_id is included, so reading on means passing the last id plus one. Rows read before a
// failure are still returned, so *error has to be looked at too.
QVector<StoreFile::Row> StoreFile::load(qint64 from_id, int limit, QString *error)
{
    QVector<Row> rows;
    if (!db_)
        return rows;
    Statement select(db_, "SELECT id, made_ms, topic, payload FROM queue WHERE id >= ?1 ORDER BY id LIMIT ?2");
    if (!select.ok()) {
        *error = lastError();
        return rows;
    }
    sqlite3_bind_int64(select.get(), 1, from_id);
    sqlite3_bind_int(select.get(), 2, limit);
    qint64 bytes = 0;
    // Stays SQLITE_ROW when the byte limit ends the loop, which keeps that case apart from a
    // failure. The limit is tested before each step, so the last row may exceed it and a large
    // first row is still returned.
    int rc = SQLITE_ROW;
    while (bytes < kLoadBytes && (rc = sqlite3_step(select.get())) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(select.get(), 0);
        row.made_ms = sqlite3_column_int64(select.get(), 1);
        const int topic_bytes = sqlite3_column_bytes(select.get(), 2);
        row.topic = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select.get(), 2)), topic_bytes);
        const void *payload = sqlite3_column_blob(select.get(), 3);
        const int payload_bytes = sqlite3_column_bytes(select.get(), 3);
        // SQLite returns a null pointer for a blob of no bytes; it becomes an empty payload.
        row.payload = QByteArray(static_cast<const char *>(payload), payload ? payload_bytes : 0);
        bytes += topic_bytes + payload_bytes;
        rows.append(row);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        *error = lastError();
    return rows;
}
