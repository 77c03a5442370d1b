// What the libcurl transport's HTTP side and FTP side share.
#ifndef CORVANTH_NET_CURL_CURL_HANDLE_H_
#define CORVANTH_NET_CURL_CURL_HANDLE_H_

#include <curl/curl.h>

#include "net/transport.h"

namespace corvanth {

// Bytes libcurl hands over per delivery.
constexpr long kCurlReceiveBufferSize = 64 * 1024;

// Puts the transport's settings on a fresh or reset easy handle: agent
// text, time-outs, no signals (the worker is not the main thread).
void applyCurlSettings(CURL* handle, const TransportLimits& limits);

// What a finished perform means for the layer above.
TransportResult resultOf(CURLcode code);

}  // namespace corvanth

#endif  // CORVANTH_NET_CURL_CURL_HANDLE_H_
