// CurlFtpLink: URLs of one server, one easy handle.
#include "net/curl/curl_ftp_link.h"

#include <string_view>

#include "net/curl/curl_handle.h"
#include "net/ftp_listing.h"

namespace corvanth {

namespace {

// Appends each chunk to the std::string passed as user data and claims the whole chunk; list()
// gathers the full MLSD or LIST answer this way before parsing it.
size_t collectText(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// State shared by deliver and onTick for one retrieve(); stopped records that the receiver ended
// the transfer, so retrieve() reports aborted whatever CURLcode libcurl returns.
struct Delivery {
  ByteReceiver* body;
  bool stopped = false;
};

size_t deliver(char* data, size_t size, size_t count, void* self) {
  auto* delivery = static_cast<Delivery*>(self);
  // Returning 0, less than size * count, makes libcurl end the perform with a write error; the
  // receiver's tick is checked after every chunk as well as from onTick.
  if (!delivery->body->receive(data, size * count) || !delivery->body->tick()) {
    delivery->stopped = true;
    return 0;
  }
  return size * count;
}

// libcurl calls this periodically even while no data arrives, so the receiver can stop a stalled
// transfer; a nonzero return makes libcurl abort the perform.
int onTick(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* delivery = static_cast<Delivery*>(self);
  if (!delivery->body->tick()) {
    delivery->stopped = true;
    return 1;
  }
  return 0;
}

// prepare() installs this by default, so a command that makes libcurl deliver data without a
// collecting callback does not reach libcurl's default writer, which writes to stdout.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// What a URL's authority may not hold: a path, user data or blanks.
bool isPlainHost(const std::string& host) {
  // An empty host and any control character or space (0x20 and below) are refused, as well as the
  // separators listed above.
  if (host.empty()) return false;
  for (char c : host) {
    if (c == '/' || c == '@' || c == '?' || c == '#' || c == '\\' ||
        static_cast<unsigned char>(c) <= 0x20) {
      return false;
    }
  }
  return true;
}

// Joins a relative directory onto the current one.
std::string joinDirectory(const std::string& current, const std::string& directory) {
  // Examples: current "/pub", directory "a" gives "/pub/a"; current "/" gives "/a"; directory "/x"
  // replaces the current one; an empty current leaves "a" relative to the login directory.
  if (!directory.empty() && directory[0] == '/') return directory;
  if (current.empty()) return directory;
  if (current.back() == '/') return current + directory;
  return current + "/" + directory;
}

// Every entry of a whole answer, in the server's order.
void parseAnswer(std::string_view text, bool mlsd, std::vector<FtpListEntry>* entries) {
  size_t start = 0;
  // Lines end at '\n' with a trailing '\r' stripped; a last line without a newline is still
  // parsed, and lines the parser refuses are dropped.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    FtpListEntry entry;
    if (mlsd ? parseMlsdLine(line, &entry) : parseListLine(line, &entry)) {
      entries->push_back(std::move(entry));
    }
    start = end + 1;
  }
}

}  // namespace

std::unique_ptr<CurlFtpLink> CurlFtpLink::connect(const std::string& host,
                                                  const TransportLimits& limits,
                                                  TransportResult* why) {
  *why = TransportResult::refused;
  // why is preset to refused, so a host that could smuggle a path or user data into the URL
  // returns refused without touching the network.
  if (!isPlainHost(host)) return nullptr;
  CURL* handle = curl_easy_init();
  if (handle == nullptr) {
    *why = TransportResult::networkError;
    return nullptr;
  }
  // The link owns the handle from here on, so each early return below frees it through the
  // destructor.
  std::unique_ptr<CurlFtpLink> link(new CurlFtpLink(handle, host, limits));
  // Logs in and stays in the login directory, transferring nothing.
  link->prepare(link->urlOf("", ""));
  // With NOBODY the perform only connects, logs in and moves to the URL's directory, which checks
  // the server before the link is handed out.
  curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    *why = resultOf(code);
    return nullptr;
  }
  // Directories are kept absolute when the server tells where the login
  // put us, so a later change does not depend on where the last one went.
  char* entry = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry != nullptr &&
      entry[0] == '/') {
    link->directory_ = entry;
  }
  *why = TransportResult::ok;
  return link;
}

CurlFtpLink::~CurlFtpLink() { curl_easy_cleanup(handle_); }

std::string CurlFtpLink::urlOf(const std::string& directory, const std::string& name) const {
  std::string url = "ftp://" + host_ + "/";
  std::string path = directory;
  if (!path.empty() && path[0] == '/') {
    url += "%2F";  // the path starts at the server's root
    path.erase(0, 1);
  }
  // Each part is escaped; the separators stay.
  size_t start = 0;
  while (start < path.size()) {
    size_t slash = path.find('/', start);
    std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) {
      char* escaped = curl_easy_escape(handle_, part.c_str(), static_cast<int>(part.size()));
      if (escaped != nullptr) {
        url += escaped;
        url += '/';
        curl_free(escaped);
      }
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!name.empty()) {
    char* escaped = curl_easy_escape(handle_, name.c_str(), static_cast<int>(name.size()));
    if (escaped != nullptr) {
      url += escaped;
      curl_free(escaped);
    }
  }
  return url;
}

void CurlFtpLink::prepare(const std::string& url) {
  // The reset clears every option the previous command set (custom request, resume offset,
  // callbacks, NOBODY), so each method sets only what it needs, while the open connection is kept.
  curl_easy_reset(handle_);
  applyCurlSettings(handle_, limits_);
  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  // Only FTP is allowed, so the URL built from host_ cannot make libcurl use another protocol.
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "ftp");
  // Straight to the server, whatever proxy the environment names.
  curl_easy_setopt(handle_, CURLOPT_PROXY, "");
  // One CWD to the whole path, then the command: fewer round trips, and
  // absolute paths work on every server.
  curl_easy_setopt(handle_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, discard);
}

TransportResult CurlFtpLink::changeDirectory(const std::string& directory) {
  // directory_ changes only after the server accepted the CWD, so a failed change leaves the link
  // where it was.
  std::string target = joinDirectory(directory_, directory);
  prepare(urlOf(target, ""));
  curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L);
  TransportResult result = resultOf(curl_easy_perform(handle_));
  if (result == TransportResult::ok) directory_ = target;
  return result;
}

TransportResult CurlFtpLink::list(std::vector<FtpListEntry>* entries) {
  std::string text;
  // MLSD is tried until a LIST succeeds after it failed; if both fail, mlsdRefused_ stays false
  // and MLSD is tried again on the next call.
  if (!mlsdRefused_) {
    prepare(urlOf(directory_, ""));
    // The custom request replaces the LIST that libcurl sends for a URL ending in '/'.
    curl_easy_setopt(handle_, CURLOPT_CUSTOMREQUEST, "MLSD");
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, collectText);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &text);
    if (curl_easy_perform(handle_) == CURLE_OK) {
      parseAnswer(text, true, entries);
      return TransportResult::ok;
    }
    // A server without MLSD answers LIST; one that fails both has no listing.
    text.clear();
  }
  prepare(urlOf(directory_, ""));
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, collectText);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &text);
  TransportResult result = resultOf(curl_easy_perform(handle_));
  // On failure, entries is left as the caller passed it.
  if (result != TransportResult::ok) return result;
  mlsdRefused_ = true;
  parseAnswer(text, false, entries);
  return TransportResult::ok;
}

TransportResult CurlFtpLink::retrieve(const std::string& name, uint64_t from, ByteReceiver* body) {
  // delivery lives on the stack; libcurl uses it only inside the perform below, and prepare() on
  // the next command replaces the callbacks.
  Delivery delivery{body};
  prepare(urlOf(directory_, name));
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, deliver);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &delivery);
  // Progress callbacks are off by default; turning them on lets onTick run during the transfer.
  curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, onTick);
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, &delivery);
  // With from at 0 no REST is sent and the file starts at its first byte.
  if (from > 0) curl_easy_setopt(handle_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(from));
  CURLcode code = curl_easy_perform(handle_);
  // A stop by the receiver surfaces from libcurl as a write error or an aborted perform; the flag
  // is checked first so the result is aborted either way.
  if (delivery.stopped) return TransportResult::aborted;
  return resultOf(code);
}

TransportResult CurlFtpLink::fileFacts(const std::string& name, FtpFileFacts* facts) {
  // MDTM and SIZE, no transfer.
  prepare(urlOf(directory_, name));
  curl_easy_setopt(handle_, CURLOPT_NOBODY, 1L);
  // FILETIME makes libcurl ask MDTM alongside SIZE so both facts come from one perform.
  curl_easy_setopt(handle_, CURLOPT_FILETIME, 1L);
  TransportResult result = resultOf(curl_easy_perform(handle_));
  curl_easy_setopt(handle_, CURLOPT_FILETIME, 0L);
  if (result != TransportResult::ok) return result;
  // Both start at -1 so a fact libcurl does not report leaves its has flag false.
  curl_off_t time = -1, size = -1;
  *facts = FtpFileFacts();
  if (curl_easy_getinfo(handle_, CURLINFO_FILETIME_T, &time) == CURLE_OK && time >= 0) {
    facts->hasModified = true;
    facts->modified = static_cast<int64_t>(time);
  }
  if (curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) == CURLE_OK &&
      size >= 0) {
    facts->hasSize = true;
    facts->size = static_cast<uint64_t>(size);
  }
  return TransportResult::ok;
}

}  // namespace corvanth
