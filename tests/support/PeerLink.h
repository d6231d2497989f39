#ifndef PEERLINK_H
#define PEERLINK_H

#include <memory>

#include "DrvEthernet.h"
#include "DrvSerial.h"
#include "ScriptedPeer.h"

// A scripted peer and the host's open link object to it: a TCP connection on
// 127.0.0.1, or the peer's pseudo-terminal opened at 9600 bit/s, 8N1.
class PeerLink
{
public:
    explicit PeerLink(ScriptedPeer::Kind kind);

    // Opens the link with the given reply budget; false when the link did not come up.
    bool open(int recv_timeout_ms);

    ScriptedPeer &peer() { return peer_; }
    DrvSerial *serial() { return serial_.get(); }
    DrvEthernet *ethernet() { return ethernet_.get(); }
    DrvBase &settings();

private:
    ScriptedPeer peer_;
    std::unique_ptr<DrvSerial> serial_;
    std::unique_ptr<DrvEthernet> ethernet_;
};

#endif // PEERLINK_H
