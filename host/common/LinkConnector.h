#ifndef LINKCONNECTOR_H
#define LINKCONNECTOR_H

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include "HostLookup.h"
#include "LinkSettings.h"

class DrvEthernet;
class DrvSerial;
class LinkMonitor;
class MonitoredEthernet;

// Builds, configures and opens one link object as a host does before it
// hands the link to create_drvlib: a MonitoredEthernet or MonitoredSerial
// that reports to the host's LinkMonitor. A TCP connection is made without
// blocking the thread (a PLC that does not answer holds up nothing else),
// its host name looked up on a thread of its own; the name's lookup and the
// connection together get the connect timeout. Each address the name has is
// tried in turn.
class LinkConnector : public QObject
{
    Q_OBJECT

public:
    // name: the link's name in its settings block.
    LinkConnector(const LinkSettings &settings, const QString &name, LinkMonitor &monitor, QObject *parent = nullptr);
    ~LinkConnector() override;

    // One attempt; SigOpened or SigFailed follows, never within this call.
    void open();
    // Gives up an attempt in progress; neither signal follows.
    void abort();
    // "tcp 127.0.0.1:5020" or "serial /dev/ttyUSB0 9600 8N1".
    QString describe() const;
    // How a serial setting the port refuses is named in SigFailed's reason
    // (LinkSettings::plainWords unless set).
    void setSettingWords(LinkSettings::SettingWords words) { words_ = words; }

signals:
    // The open link; the receiver owns it from now on.
    void SigOpened(DrvSerial *serial, DrvEthernet *ethernet);
    void SigFailed(QString reason);

private:
    void openSerial();
    void connectNext();
    void found(const QList<QHostAddress> &addresses);
    void tcpConnected();
    void tcpFailed(const QString &reason);

    LinkSettings settings_;
    LinkSettings::SettingWords words_ = &LinkSettings::plainWords;
    QString name_;
    LinkMonitor &monitor_;
    MonitoredEthernet *connecting_ = nullptr;
    HostLookup lookup_;
    QList<QHostAddress> addresses_;   // still to be tried
    bool resolving_ = false;
    bool serial_pending_ = false;
    QTimer timeout_;
};

#endif // LINKCONNECTOR_H
