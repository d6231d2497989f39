#include "ConsoleAssets.h"

#include <QFile>

#include <mutex>

namespace {
struct Asset
{
    const char *path;
    const char *resource;
    const char *type;
};

const Asset kAssets[] = {
    {"/", ":/console/index.html", "text/html; charset=utf-8"},
    {"/console.js", ":/console/console.js", "text/javascript; charset=utf-8"},
    {"/console.css", ":/console/console.css", "text/css; charset=utf-8"},
    {"/favicon.ico", ":/console/favicon.svg", "image/svg+xml"},
};
} // namespace

// The resources of a static library are registered by hand, once (outside
// any namespace: the macro declares the registering function).
static void loadResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(console); });
}

bool ConsoleAssets::find(const QByteArray &path, QByteArray *body, const char **type)
{
    loadResources();
    for (const Asset &asset : kAssets) {
        if (path != asset.path)
            continue;
        QFile file(QLatin1String(asset.resource));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        *body = file.readAll();
        *type = asset.type;
        return true;
    }
    return false;
}
