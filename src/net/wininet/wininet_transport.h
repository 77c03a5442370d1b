// The transport on WinINet: the system's internet library, with its proxy
// settings, its HTTP and its FTP client. Only the 8-bit ("A") calls are used,
// so names travel in the system code page.
#ifndef CORVANTH_NET_WININET_WININET_TRANSPORT_H_
#define CORVANTH_NET_WININET_WININET_TRANSPORT_H_

#include <memory>

#include "net/transport.h"

namespace corvanth {

enum class ProxyChoice {
  system,  // the preconfigured settings of the system (what players get)
  direct,  // no proxy at all, so tests on loopback see no proxy pick-up
};

// Null when WinINet cannot start a session.
std::unique_ptr<Transport> openWinInetTransport(const TransportLimits& limits,
                                                ProxyChoice proxy);

}  // namespace corvanth

#endif  // CORVANTH_NET_WININET_WININET_TRANSPORT_H_
