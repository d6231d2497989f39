#ifndef SPARKPLUGTOPICS_H
#define SPARKPLUGTOPICS_H

#include <QString>

// The Sparkplug B topic namespace of one edge node:
// spBv1.0/<group>/<type>/<edge node>[/<device>], and spBv1.0/STATE/<host>.
class SparkplugTopics
{
public:
    SparkplugTopics(const QString &group, const QString &edge_node);

    // type: "NBIRTH", "DDATA", ...; device empty for the node's own messages.
    QString topic(const char *type, const QString &device = QString()) const;
    QString nodeCommands() const;     // spBv1.0/<group>/NCMD/<edge node>
    QString deviceCommands() const;   // spBv1.0/<group>/DCMD/<edge node>/+
    static QString hostState(const QString &host_id);

    // The device of a DCMD topic of this node; false for any other topic.
    bool parseDeviceCommand(const QString &topic, QString *device) const;

private:
    QString base_;   // spBv1.0/<group>/
    QString node_;
};

#endif // SPARKPLUGTOPICS_H
