// The transport on libcurl: one easy handle for HTTP requests, one per FTP
// connection, and the process-wide start of the library.
#include <curl/curl.h>

#include <mutex>
#include <string>
#include <string_view>

#include "net/curl/curl_ftp_link.h"
#include "net/curl/curl_handle.h"
#include "net/http_response.h"
#include "net/transport.h"

namespace corvanth {

namespace {

// curl_global_init is not safe to race; it runs once for the process and is
// never undone, since transports may come and go on any thread.
bool startCurl() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return started;
}

// The state of one GET that the callbacks share.
struct HttpCall {
  const std::function<bool(const HttpReply&)>* onReply = nullptr;
  ByteReceiver* body = nullptr;
  HttpResponse response;  // libcurl hands every header line of every answer
  bool stopped = false;   // onReply or the receiver said stop

  bool header(const char* line, size_t n) {
    if (!response.addHeaderLine(std::string_view(line, n))) return true;
    if (!(*onReply)(response.reply())) {
      stopped = true;
      return false;
    }
    return true;
  }

  bool receive(const char* data, size_t n) {
    // A body without an accepted reply (an error page after onReply) is
    // not the file.
    if (!response.bodyWanted()) return false;
    if (!body->receive(data, n) || !body->tick()) {
      stopped = true;
      return false;
    }
    return true;
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* self) {
  return static_cast<HttpCall*>(self)->header(data, size * count) ? size * count : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* self) {
  return static_cast<HttpCall*>(self)->receive(data, size * count) ? size * count : 0;
}

int onHttpTick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* call = static_cast<HttpCall*>(self);
  if (!call->body->tick()) {
    call->stopped = true;
    return 1;
  }
  return 0;
}

class CurlTransport : public Transport {
 public:
  CurlTransport(CURL* http, const TransportLimits& limits) : http_(http), limits_(limits) {}
  ~CurlTransport() override { curl_easy_cleanup(http_); }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  TransportResult httpGet(const std::string& url, uint64_t from,
                          const std::function<bool(const HttpReply&)>& onReply,
                          ByteReceiver* body) override {
    HttpCall call;
    call.onReply = &onReply;
    call.body = body;
    curl_easy_reset(http_);
    applyCurlSettings(http_, limits_);
    curl_easy_setopt(http_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(http_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(http_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(http_, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(http_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Always from the server, never from a cache on the way.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(http_, CURLOPT_HTTPHEADER, headers);
    std::string range;
    if (from > 0) {
      range = std::to_string(from) + "-";
      curl_easy_setopt(http_, CURLOPT_RANGE, range.c_str());
    }
    curl_easy_setopt(http_, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(http_, CURLOPT_HEADERDATA, &call);
    curl_easy_setopt(http_, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(http_, CURLOPT_WRITEDATA, &call);
    curl_easy_setopt(http_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(http_, CURLOPT_XFERINFOFUNCTION, onHttpTick);
    curl_easy_setopt(http_, CURLOPT_XFERINFODATA, &call);
    CURLcode code = curl_easy_perform(http_);
    curl_easy_setopt(http_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);

    if (call.stopped) return TransportResult::aborted;
    const int status = call.response.reply().status;
    if (call.response.finished() && status >= 400) {
      return status >= 500 ? TransportResult::networkError : TransportResult::refused;
    }
    if (call.response.finished() && !call.response.bodyWanted()) return TransportResult::refused;
    return resultOf(code);
  }

  std::unique_ptr<FtpLink> connectFtp(const std::string& host, TransportResult* why) override {
    return CurlFtpLink::connect(host, limits_, why);
  }

 private:
  CURL* http_;  // owned
  TransportLimits limits_;
};

}  // namespace

void applyCurlSettings(CURL* handle, const TransportLimits& limits) {
  curl_easy_setopt(handle, CURLOPT_USERAGENT, Transport::kUserAgent);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectSeconds));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallSeconds));
  curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(limits.stallSeconds));
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, kCurlReceiveBufferSize);
  // The FTP control connection idles while patches are applied.
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
}

TransportResult resultOf(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return TransportResult::ok;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
      return TransportResult::timedOut;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR:
      return TransportResult::aborted;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_BAD_DOWNLOAD_RESUME:
    case CURLE_FTP_COULDNT_USE_REST:
    case CURLE_RANGE_ERROR:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_WEIRD_SERVER_REPLY:  // e.g. a Content-Length that is no number
      return TransportResult::refused;
    default:
      return TransportResult::networkError;
  }
}

std::unique_ptr<Transport> Transport::open(const TransportLimits& limits) {
  if (!startCurl()) return nullptr;
  CURL* http = curl_easy_init();
  if (http == nullptr) return nullptr;
  return std::make_unique<CurlTransport>(http, limits);
}

}  // namespace corvanth
