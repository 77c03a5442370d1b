// The internet session and HTTP downloads of the web server's small files.
//
// A download succeeds only when the server answered 2xx with a Content-Length
// and delivered exactly that many bytes; then, and only then, the local file
// is replaced. Any other outcome leaves the copy from an earlier run serving.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "app/patch_client.h"
#include "net/http_response.h"
#include "net/internet_session.h"
#include "net/staged_file.h"
#include "net/transfer_progress.h"

namespace corvanth {

namespace {

constexpr size_t kUrlBufferSize = 1024;

// Escapes what may not stand in a URL path; '/' separates as usual.
std::string escapePath(const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7F || std::strchr("\"#%<>?\\^`{|}", c) != nullptr) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One request: the state the header and body callbacks share.
struct HttpDownload {
  PatchClient* client;
  const char* name;
  StagedFile file;
  HttpResponse response;  // what the headers said, and the bytes counted
  bool failed = false;

  std::optional<TransferProgress> progress;  // once the length is known

  HttpDownload(PatchClient* c, const char* n) : client(c), name(n), file(c->env(), n) {}

  bool header(const char* line, size_t n) {
    bool wasAccepted = response.accepted();
    if (!response.addHeaderLine(std::string_view(line, n))) return false;
    if (wasAccepted || !response.accepted()) return true;
    if (!file.create()) return false;
    progress.emplace(client, name, response.expected());
    return true;
  }

  bool body(const char* data, size_t n) {
    if (!response.accepted()) return false;
    if (n > UINT32_MAX - response.received() || !file.append(data, n)) {
      failed = true;
      return false;
    }
    response.addBody(n);
    progress->advance(response.received());
    return true;
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* self) {
  return static_cast<HttpDownload*>(self)->header(data, size * count) ? size * count : 0;
}

size_t onBody(char* data, size_t size, size_t count, void* self) {
  return static_cast<HttpDownload*>(self)->body(data, size * count) ? size * count : 0;
}

}  // namespace

bool PatchClient::openInternet() {
  if (internet_ == nullptr) internet_ = InternetSession::open();
  return internet_ != nullptr;
}

void PatchClient::closeInternet() { internet_.reset(); }

bool PatchClient::downloadHttpFile(const char* host, const char* directory, const char* name) {
  auto* session = dynamic_cast<InternetSession*>(internet_.get());
  if (session == nullptr) return false;
  // A URL must fit kUrlBufferSize with its terminating zero.
  char url[kUrlBufferSize];
  int length = std::snprintf(url, sizeof url, "http://%s%s/%s", host, directory, name);
  if (length < 0 || static_cast<size_t>(length) >= sizeof url) return false;
  std::string escapedUrl = std::string("http://") + host + escapePath(directory) + "/" +
                           escapePath(name);

  HttpDownload download(this, name);
  CURL* handle = session->httpHandle();
  curl_easy_reset(handle);
  InternetSession::applySettings(handle);
  curl_easy_setopt(handle, CURLOPT_URL, escapedUrl.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  // Always from the server, never from a cache on the way.
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Cache-Control: no-cache");
  headers = curl_slist_append(headers, "Pragma: no-cache");
  // The Content-Length is read here as text, since the server's value may
  // not be a number, so libcurl must not judge it; the body then ends where
  // the server closes the connection, as "Connection: close" requires of it.
  headers = curl_slist_append(headers, "Connection: close");
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &download);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &download);
  CURLcode result = curl_easy_perform(handle);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  if (download.progress) download.progress->finish(download.response.received());

  if (result != CURLE_OK || download.failed || !download.response.complete()) return false;
  return download.file.commit();
}

}  // namespace corvanth
