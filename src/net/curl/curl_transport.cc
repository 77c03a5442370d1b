// The transport on libcurl: one easy handle for HTTP requests, one per FTP
// connection, and the process-wide start of the library.
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "net/curl/curl_ftp_link.h"
#include "net/curl/curl_handle.h"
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

bool equalsIgnoringCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
  }
  return true;
}

// "bytes FIRST-LAST/TOTAL"; TOTAL may be "*" (then 0).
bool parseContentRange(const std::string& value, uint64_t* first, uint64_t* total) {
  const char* p = value.c_str();
  if (std::strncmp(p, "bytes ", 6) != 0) return false;
  p += 6;
  char* end = nullptr;
  unsigned long long a = std::strtoull(p, &end, 10);
  if (end == p || *end != '-') return false;
  p = end + 1;
  std::strtoull(p, &end, 10);
  if (end == p || *end != '/') return false;
  p = end + 1;
  unsigned long long t = 0;
  if (*p != '*') {
    t = std::strtoull(p, &end, 10);
    if (end == p) return false;
  }
  *first = a;
  *total = t;
  return true;
}

// The state of one GET that the callbacks share.
struct HttpCall {
  const std::function<bool(const HttpReply&)>* onReply = nullptr;
  ByteReceiver* body = nullptr;
  HttpReply reply;
  bool hasLocation = false;
  bool replied = false;   // onReply saw the final response
  bool stopped = false;   // onReply or the receiver said stop
  std::string rangeText;

  bool header(const char* line, size_t n) {
    std::string text(line, n);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (text.compare(0, 5, "HTTP/") == 0) {
      size_t space = text.find(' ');
      reply = HttpReply();
      reply.status = space == std::string::npos
                         ? 0
                         : static_cast<int>(std::strtol(text.c_str() + space + 1, nullptr, 10));
      hasLocation = false;
      rangeText.clear();
      return true;
    }
    if (!text.empty()) {
      size_t colon = text.find(':');
      if (colon == std::string::npos) return true;
      std::string field = text.substr(0, colon);
      size_t start = text.find_first_not_of(" \t", colon + 1);
      std::string value = start == std::string::npos ? std::string() : text.substr(start);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
      if (equalsIgnoringCase(field, "Content-Length")) {
        reply.hasLength = true;
        reply.lengthText = value;
      } else if (equalsIgnoringCase(field, "Content-Range")) {
        rangeText = value;
      } else if (equalsIgnoringCase(field, "Location")) {
        hasLocation = true;
      }
      return true;
    }
    // The blank line: this response's headers are complete.
    if (reply.status >= 100 && reply.status < 200) return true;            // interim
    if (reply.status >= 300 && reply.status < 400 && hasLocation) return true;  // followed
    if (reply.status == 206 && parseContentRange(rangeText, &reply.rangeFirst, &reply.rangeTotal)) {
      reply.hasRange = true;
    }
    replied = true;
    if (!(*onReply)(reply)) {
      stopped = true;
      return false;
    }
    return true;
  }

  bool receive(const char* data, size_t n) {
    // A body without an accepted reply (an error page after onReply) is
    // not the file.
    if (!replied || reply.status < 200 || reply.status >= 300) return false;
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
    // The layer above judges the length and ends the body where it should;
    // libcurl must not refuse a reply for a length it cannot read.
    curl_easy_setopt(http_, CURLOPT_IGNORE_CONTENT_LENGTH, 0L);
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
    if (call.replied && call.reply.status >= 400) {
      return call.reply.status >= 500 ? TransportResult::networkError : TransportResult::refused;
    }
    if (call.replied && (call.reply.status < 200 || call.reply.status >= 300)) {
      return TransportResult::refused;
    }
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
