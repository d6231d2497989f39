#ifndef STORECONFIG_H
#define STORECONFIG_H

#include <QString>
#include <QtGlobal>

// The gateway's store of changes not yet acknowledged by the broker (on by
// default): where its file lives and how much it may hold.
struct StoreConfig
{
    static constexpr int kDefaultMaxMb = 64;
    static constexpr int kDefaultMaxAgeS = 7 * 24 * 3600;

    bool enabled = true;
    QString path;               // empty: store.sqlite in the state folder
    int max_mb = kDefaultMaxMb;
    int max_age_s = kDefaultMaxAgeS;

    qint64 maxBytes() const { return qint64(max_mb) * 1024 * 1024; }
    bool operator==(const StoreConfig &other) const
    {
        return enabled == other.enabled && path == other.path && max_mb == other.max_mb
               && max_age_s == other.max_age_s;
    }
    bool operator!=(const StoreConfig &other) const { return !(*this == other); }
};

#endif // STORECONFIG_H
