#include "StoreConfigReader.h"

#include <QDir>
#include <QFileInfo>

#include "ConfigKeys.h"
#include "ConfigMap.h"

namespace {
constexpr int kMaxMb = 65536;                    // 64 GiB
constexpr int kMaxAgeS = 10 * 365 * 24 * 3600;   // ten years

// A path given is taken as it is: the folder must be there, and what stands
// at the path must be a file (or nothing yet).
void checkPath(const ConfigMap &map, const QString &key, const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0))) {
        map.error(key, QStringLiteral("is the path of a file"));
        return;
    }
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        map.error(key, QStringLiteral("'%1' is not a file").arg(path));
    else if (!info.absoluteDir().exists())
        map.error(key, QStringLiteral("'%1': the folder %2 does not exist").arg(path, info.absolutePath()));
}
} // namespace

void StoreConfigReader::read(const ConfigMap &top, StoreConfig *store)
{
    const QString key = QStringLiteral("store");
    if (!top.has(key))
        return;
    const YAML::Node node = top.value(key);
    if (node.IsScalar()) {
        top.boolean(key, &store->enabled);
        return;
    }
    const ConfigMap map(node, key, top.line(key), top.issues());
    if (!map.isMap())
        return;
    map.checkKeys(ConfigKeys::names("store"));
    store->enabled = true;
    const QString path_key = QStringLiteral("path");
    if (map.has(path_key) && map.text(path_key, &store->path))
        checkPath(map, path_key, store->path);
    map.integer(QStringLiteral("max_mb"), 1, kMaxMb, &store->max_mb);
    map.integer(QStringLiteral("max_age_s"), 1, kMaxAgeS, &store->max_age_s);
}
