/*
 * Creates the serial or the Ethernet link object that matches the peer's kind and opens it against
 * that peer. One of the two pointers is set for good in the constructor, and settings() and open()
 * branch on which.
 */
#include "PeerLink.h"

#include "ReplyWaitChoice.h"

PeerLink::PeerLink(ScriptedPeer::Kind kind) : peer_(kind)
{
    if (kind == ScriptedPeer::Pty)
        serial_.reset(new DrvSerial);
    else
        ethernet_.reset(new DrvEthernet);
}

DrvBase &PeerLink::settings()
{
    if (serial_)
        return *serial_;
    return *ethernet_;
}

bool PeerLink::open(int recv_timeout_ms)
{
    if (!peer_.isValid())
        return false;
    settings().recv_timeout = recv_timeout_ms;
    settings().retry_count = 0;
    settings().send_delay = 0;
    applyTestReplyWait(settings());
    if (ethernet_) {
        ethernet_->connectToHost(QStringLiteral("127.0.0.1"), peer_.port());
        // connectToHost only starts the connection, so its outcome is waited for here.
        return ethernet_->waitForConnected(2000);
    }
    serial_->setPortName(peer_.devicePath());
    if (!serial_->open(QIODevice::ReadWrite))
        return false;
    return serial_->setBaudRate(9600) && serial_->setDataBits(QSerialPort::Data8)
           && serial_->setParity(QSerialPort::NoParity) && serial_->setStopBits(QSerialPort::OneStop);
}
