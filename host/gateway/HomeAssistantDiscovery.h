#ifndef HOMEASSISTANTDISCOVERY_H
#define HOMEASSISTANTDISCOVERY_H

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include "GatewayConfig.h"

// Home Assistant MQTT discovery: one retained config per tag under
// <discovery prefix>/<component>/<gateway>/<link>_<tag>/config, a sensor or
// binary_sensor, or a number or switch for writable tags; each link is a
// device, and an entity is available while the gateway and its link are
// online. Configs this gateway left on the broker earlier for tags it no
// longer has are recognised, so that they can be removed.
class HomeAssistantDiscovery
{
public:
    struct Config
    {
        QString topic;
        QByteArray payload;
    };

    explicit HomeAssistantDiscovery(const GatewayConfig &config);

    const QList<Config> &configs() const { return configs_; }
    // The subscription that brings every config of this gateway's.
    QString ownConfigs() const;
    bool contains(const QString &topic) const { return topics_.contains(topic); }
    // topic is one of this gateway's config topics (of now or of before).
    bool isOwn(const QString &topic) const;
    // A retained config of this gateway's for a tag it no longer has.
    bool isStale(const QString &topic, const QByteArray &payload) const;

    // A name as an id: letters and digits kept, every other byte of its
    // UTF-8 as "-" and two hex digits, so that different names stay
    // different and "_" is free to join names.
    static QString idOf(const QString &name);

private:
    QByteArray payload(const LinkConfig &link, const TagConfig &tag) const;

    QString prefix_;       // the gateway's topic prefix
    QString discovery_;    // the discovery prefix
    QString node_id_;
    QList<Config> configs_;
    QSet<QString> topics_;
};

#endif // HOMEASSISTANTDISCOVERY_H
