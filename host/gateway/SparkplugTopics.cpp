/*
 * Builds the topics of one edge node on a prefix fixed at construction, and cuts the device name
 * back out of a device command's topic.
 */
#include "SparkplugTopics.h"

namespace {
const QString kNamespace = QStringLiteral("spBv1.0");
} // namespace

SparkplugTopics::SparkplugTopics(const QString &group, const QString &edge_node)
    : base_(kNamespace + QLatin1Char('/') + group + QLatin1Char('/')), node_(edge_node)
{
}

QString SparkplugTopics::topic(const char *type, const QString &device) const
{
    QString topic = base_ + QLatin1String(type) + QLatin1Char('/') + node_;
    if (!device.isEmpty())
        topic += QLatin1Char('/') + device;
    return topic;
}

QString SparkplugTopics::nodeCommands() const
{
    return topic("NCMD");
}

QString SparkplugTopics::deviceCommands() const
{
    return topic("DCMD") + QStringLiteral("/+");
}

QString SparkplugTopics::hostState(const QString &host_id)
{
    return kNamespace + QStringLiteral("/STATE/") + host_id;
}

bool SparkplugTopics::parseDeviceCommand(const QString &topic, QString *device) const
{
    // The slash at the end keeps a node whose name merely begins like this one from matching.
    const QString start = this->topic("DCMD") + QLatin1Char('/');
    if (!topic.startsWith(start))
        return false;
    *device = topic.mid(start.size());
    // One non-empty level must remain: "press" passes, "press/x" does not, though *device is
    // already written by then.
    return !device->isEmpty() && !device->contains(QLatin1Char('/'));
}
