#ifndef STOREFILE_H
#define STOREFILE_H

#include <QByteArray>
#include <QString>
#include <QVector>

struct sqlite3;

// The store's SQLite file: rows of (id, time made, topic, payload) in the
// order they were made. Used by one thread at a time. The file is held
// exclusively (a second gateway on it is refused), written in WAL mode with
// full syncs, so a commit survives a crash or a power loss; a file that is
// not a sound store of ours is set aside (renamed) and a fresh one made.
// Only bound parameters reach SQL.
class StoreFile
{
public:
    struct Row
    {
        qint64 id = 0;
        qint64 made_ms = 0;   // ms since the epoch
        QString topic;
        QByteArray payload;
    };

    // What one batch did beside its own rows and deletions.
    struct Outcome
    {
        qint64 dropped = 0;        // the oldest rows that went for the bounds
        qint64 first_kept = 0;     // every row below this id is gone
        bool by_age = false;       // some went for max_age_s, not only max_mb
    };

    StoreFile() = default;
    ~StoreFile();
    StoreFile(const StoreFile &) = delete;
    StoreFile &operator=(const StoreFile &) = delete;

    // Opens (or makes, mode 0600) the file at path. A damaged file is set
    // aside: *set_aside says so in one line. false with *error when the
    // file cannot be used at all (no access, held by another gateway, a
    // database of another program).
    // max_bytes: the bound of the rows' pages, which the write-ahead log
    // (checkpointed into the file from an eighth of it on) stays well below.
    bool open(const QString &path, qint64 max_bytes, QString *error, QString *set_aside);
    const QString &path() const { return path_; }
    qint64 rows() const { return rows_; }
    qint64 lastId() const { return last_id_; }

    // One transaction: rows added, rows deleted, then the oldest dropped
    // while the file holds more than max_bytes or rows older than
    // max_age_ms (now_ms the time). false (nothing done) with *error.
    bool write(const QVector<Row> &added, const QVector<qint64> &deleted, qint64 max_bytes, qint64 max_age_ms,
               qint64 now_ms, Outcome *outcome, QString *error);
    // At most limit rows from id from_id on, in order.
    QVector<Row> load(qint64 from_id, int limit, QString *error);
    // The bytes of the pages in use.
    qint64 usedBytes();

private:
    enum Check { Sound, Damaged, Foreign, Failed };

    Check openChecked(qint64 max_bytes, QString *reason);
    void close();
    bool exec(const char *sql, QString *error = nullptr);
    qint64 pragma(const char *sql);
    QString lastError() const;
    qint64 dropOldest(qint64 max_bytes, qint64 max_age_ms, qint64 now_ms, bool *by_age);
    qint64 deleteOldest(qint64 count);
    qint64 countRows();

    QString path_;
    sqlite3 *db_ = nullptr;
    qint64 rows_ = 0;
    qint64 last_id_ = 0;
};

#endif // STOREFILE_H
