#ifndef CONFIGREADER_H
#define CONFIGREADER_H

#include <QString>
#include <QStringList>

#include "ConfigIssues.h"
#include "GatewayConfig.h"

class ConfigMap;

namespace YAML {
class Node;
}

// Reads the gateway's YAML file and checks all of it before anything
// connects: every mistake is one line naming the file, the line and the key.
class ConfigReader
{
public:
    // The environment variable that may hold the broker password.
    static const char *passwordVariable() { return "VIGORVH_MQTT_PASSWORD"; }
    static constexpr int kMaxLinks = 256;
    static constexpr int kMaxTagsPerLink = 1024;
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    explicit ConfigReader(const QString &path);

    // False when the file has mistakes (see errors()).
    bool read(GatewayConfig *config);
    const QStringList &errors() const { return issues_.errors(); }
    // Things that work but deserve attention, such as a password in the clear.
    const QStringList &warnings() const { return issues_.warnings(); }

private:
    bool load(YAML::Node *root);
    void readTop(const ConfigMap &top, GatewayConfig *config);
    void readOutputs(const ConfigMap &top, GatewayConfig *config);
    void readBroker(const ConfigMap &map, BrokerConfig *broker);
    void readPassword(const ConfigMap &map, BrokerConfig *broker);
    void readTls(const ConfigMap &map, TlsConfig *tls);
    void readLink(const ConfigMap &map, LinkConfig *link);
    void readTransport(const ConfigMap &map, LinkSettings *link);
    void readSerial(const ConfigMap &map, LinkSettings *link);
    void readTag(const ConfigMap &map, TagConfig *tag);
    void readTagValue(const ConfigMap &map, TagConfig *tag);
    void readTagBit(const ConfigMap &map, TagConfig *tag);
    void readName(const ConfigMap &map, QStringList *taken, QString *name);

    // What a tag's payload is where it says nothing: the gateway's.
    bool readPayloadForm(const ConfigMap &map, TagConfig::PayloadForm *form);

    QString path_;
    ConfigIssues issues_;
    TagConfig::PayloadForm payload_form_ = TagConfig::JsonPayload;
};

#endif // CONFIGREADER_H
