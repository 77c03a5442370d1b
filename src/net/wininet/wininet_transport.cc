// Transport on WinINet.
//
// WinINet's calls block. Each blocking call runs on a helper thread while
// the calling thread waits in steps of a second, so it can tick the receiver
// and enforce the time-outs; a call that must end early has its handle
// closed, which makes WinINet return, and a connect, which has no handle
// yet, is left to end on its own thread (ConnectCall). Bytes reach the
// receiver on the calling thread.
#include "net/wininet/wininet_transport.h"

#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/http_response.h"
#include "util/decimal.h"

namespace corvanth {
namespace {

constexpr DWORD kReadPiece = 16 * 1024;
constexpr auto kTickInterval = std::chrono::seconds(1);

// Runs one blocking call at a time on a helper thread.
class CallRunner {
 public:
  enum class Outcome { returned, stopped, overran };

  CallRunner() : thread_([this] { serve(); }) {}
  ~CallRunner() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  CallRunner(const CallRunner&) = delete;
  CallRunner& operator=(const CallRunner&) = delete;

  // Runs call on the helper and waits for it. Once a second ticks (when
  // set) is asked whether to go on; when it says no, or seconds pass
  // without the call returning, cancel runs (it closes the handle the call
  // blocks on) and the wait goes on until the call has returned.
  Outcome run(const std::function<void()>& call, ByteReceiver* ticks, int seconds,
              const std::function<void()>& cancel) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &call;
    finished_ = false;
    wake_.notify_all();
    Outcome outcome = Outcome::returned;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!finished_) {
      if (wake_.wait_for(lock, kTickInterval, [this] { return finished_; })) break;
      if (outcome != Outcome::returned) continue;  // cancelled; waiting for the return
      lock.unlock();
      bool goOn = ticks == nullptr || ticks->tick();
      bool late = std::chrono::steady_clock::now() >= deadline;
      if (!goOn || late) {
        outcome = goOn ? Outcome::overran : Outcome::stopped;
        cancel();
      }
      lock.lock();
    }
    return outcome;
  }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return quit_ || job_ != nullptr; });
      if (quit_) return;
      const std::function<void()>* job = job_;
      job_ = nullptr;
      lock.unlock();
      (*job)();
      lock.lock();
      finished_ = true;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  const std::function<void()>* job_ = nullptr;  // not owned; set while run() waits
  bool finished_ = true;
  bool quit_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

// Closes a handle once; the helper and the calling thread may both try.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HINTERNET handle) : handle_(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  void reset(HINTERNET handle) {
    close();
    std::lock_guard<std::mutex> lock(mutex_);
    handle_ = handle;
  }
  HINTERNET get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return handle_;
  }
  void close() {
    HINTERNET handle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handle = handle_;
      handle_ = nullptr;
    }
    if (handle != nullptr) ::InternetCloseHandle(handle);
  }

 private:
  std::mutex mutex_;
  HINTERNET handle_ = nullptr;
};

// The FTP reply code of the last failed call on this thread, or 0.
int lastFtpReplyCode() {
  DWORD error = 0;
  char text[512];
  DWORD size = sizeof text;
  if (!::InternetGetLastResponseInfoA(&error, text, &size) || size < 3) return 0;
  if (text[0] < '1' || text[0] > '5' || text[1] < '0' || text[1] > '9' || text[2] < '0' ||
      text[2] > '9') {
    return 0;
  }
  return (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0');
}

// What a failed WinINet call on this thread means for the layer above.
TransportResult resultOfError(DWORD error, int ftpReply) {
  switch (error) {
    case ERROR_INTERNET_TIMEOUT:
      return TransportResult::timedOut;
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
    case ERROR_INTERNET_LOGIN_FAILURE:
    case ERROR_INTERNET_INCORRECT_USER_NAME:
    case ERROR_INTERNET_INCORRECT_PASSWORD:
      return TransportResult::refused;
    default:
      break;
  }
  // A permanent FTP answer (5xx, "550 no such file") is definite; a
  // transient one (4xx) may pass.
  if (ftpReply >= 500) return TransportResult::refused;
  return TransportResult::networkError;
}

// A failed call's error, taken on the thread that made the call.
struct CallError {
  DWORD code = 0;
  int ftpReply = 0;
  void take(bool ftp) {
    code = ::GetLastError();
    ftpReply = ftp && code == ERROR_INTERNET_EXTENDED_ERROR ? lastFtpReplyCode() : 0;
  }
  TransportResult result() const { return resultOfError(code, ftpReply); }
};

TransportResult cancelled(CallRunner::Outcome outcome) {
  return outcome == CallRunner::Outcome::stopped ? TransportResult::aborted
                                                 : TransportResult::timedOut;
}

// A call that opens a connection (InternetOpenUrl, InternetConnect) has no
// handle of its own to close until it returns. Closing its session makes it
// return on Windows; some WinINets (Wine's) go on until their own time-outs.
// So it runs on a thread of its own that the caller may leave behind at a
// stop or deadline: the caller returns at once, and the thread closes what
// the call opens, whenever it returns.
class ConnectCall {
 public:
  using Call = std::function<HINTERNET(CallError*)>;

  // Runs call and waits for it, asking ticks (when set) once a second
  // whether to go on; cancel runs when the caller leaves the call behind.
  // On returned, *handle and *error are the call's.
  static CallRunner::Outcome run(Call call, ByteReceiver* ticks, int seconds,
                                 const std::function<void()>& cancel, HINTERNET* handle,
                                 CallError* error) {
    auto state = std::make_shared<State>();
    std::thread([state, call = std::move(call)] {
      CallError failure;
      HINTERNET opened = call(&failure);
      std::lock_guard<std::mutex> lock(state->mutex);
      if (state->left) {
        if (opened != nullptr) ::InternetCloseHandle(opened);
        return;
      }
      state->handle = opened;
      state->error = failure;
      state->finished = true;
      state->done.notify_all();
    }).detach();

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::unique_lock<std::mutex> lock(state->mutex);
    while (!state->done.wait_for(lock, kTickInterval, [&] { return state->finished; })) {
      lock.unlock();
      bool goOn = ticks == nullptr || ticks->tick();
      bool late = std::chrono::steady_clock::now() >= deadline;
      lock.lock();
      if (state->finished) break;
      if (!goOn || late) {
        state->left = true;
        lock.unlock();
        cancel();
        return goOn ? CallRunner::Outcome::overran : CallRunner::Outcome::stopped;
      }
    }
    *handle = state->handle;
    *error = state->error;
    return CallRunner::Outcome::returned;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;  // the call returned and nobody left it
    bool left = false;      // the caller left; the thread cleans up
    HINTERNET handle = nullptr;
    CallError error;
  };
};

// Reads handle to its end into body. expected is the body's length when the
// protocol told it (-1 otherwise): fewer bytes than that is a cut.
TransportResult readBody(CallRunner* runner, Handle* handle, int64_t expected,
                         const TransportLimits& limits, bool ftp, ByteReceiver* body) {
  std::vector<char> buffer(kReadPiece);
  uint64_t received = 0;
  while (true) {
    BOOL ok = FALSE;
    DWORD got = 0;
    CallError error;
    auto outcome = runner->run(
        [&] {
          ok = ::InternetReadFile(handle->get(), buffer.data(), kReadPiece, &got);
          if (!ok) error.take(ftp);
        },
        body, limits.stallSeconds, [handle] { handle->close(); });
    if (outcome != CallRunner::Outcome::returned) return cancelled(outcome);
    if (!ok) return error.result();
    if (got == 0) break;
    if (got > kReadPiece) return TransportResult::networkError;  // never past the buffer
    received += got;
    if (!body->receive(buffer.data(), got)) return TransportResult::aborted;
    if (!body->tick()) return TransportResult::aborted;
  }
  if (expected >= 0 && received < static_cast<uint64_t>(expected)) {
    return TransportResult::networkError;
  }
  return TransportResult::ok;
}

// A header of the request as text; false when the response has none.
bool queryText(HINTERNET request, DWORD which, std::string* text) {
  std::vector<char> buffer(256);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (::HttpQueryInfoA(request, which, buffer.data(), &size, nullptr)) {
      if (size > buffer.size()) return false;
      text->assign(buffer.data(), size);
      return true;
    }
    // Too small: size now holds the bytes needed.
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size > (1u << 16)) return false;
    buffer.resize(size + 1);
  }
  return false;
}

// "name" or "name:port"; port 21 when none is given.
bool splitHost(const std::string& host, std::string* name, INTERNET_PORT* port) {
  size_t colon = host.rfind(':');
  *port = INTERNET_DEFAULT_FTP_PORT;
  *name = host.substr(0, colon);
  if (colon != std::string::npos) {
    uint64_t value = 0;
    if (!parseDecimal(std::string_view(host).substr(colon + 1), 65535, &value) || value == 0) {
      return false;
    }
    *port = static_cast<INTERNET_PORT>(value);
  }
  return !name->empty();
}

class WinInetFtpLink final : public FtpLink {
 public:
  WinInetFtpLink(HINTERNET connection, const TransportLimits& limits)
      : connection_(connection), limits_(limits) {}

  TransportResult changeDirectory(const std::string& directory) override {
    BOOL ok = FALSE;
    CallError error;
    auto outcome = runner_.run(
        [&] {
          ok = ::FtpSetCurrentDirectoryA(connection_.get(), directory.c_str());
          if (!ok) error.take(true);
        },
        nullptr, limits_.stallSeconds, [this] { connection_.close(); });
    if (outcome != CallRunner::Outcome::returned) return cancelled(outcome);
    return ok ? TransportResult::ok : error.result();
  }

  TransportResult list(std::vector<FtpListEntry>* entries) override {
    Handle find;
    std::vector<FtpListEntry> found;
    BOOL more = FALSE;
    WIN32_FIND_DATAA data;
    CallError error;
    // The first call transfers and parses the whole listing; the rest only
    // walk it, so only the first can block.
    auto outcome = runner_.run(
        [&] {
          HINTERNET handle =
              ::FtpFindFirstFileA(connection_.get(), nullptr, &data, INTERNET_FLAG_RELOAD, 0);
          if (handle == nullptr) {
            error.take(true);
            return;
          }
          find.reset(handle);
          more = TRUE;
        },
        nullptr, limits_.stallSeconds, [this] { connection_.close(); });
    if (outcome != CallRunner::Outcome::returned) return cancelled(outcome);
    if (find.get() == nullptr) {
      // An empty directory is a listing with no entries.
      if (error.code == ERROR_NO_MORE_FILES) {
        entries->clear();
        return TransportResult::ok;
      }
      return error.result();
    }
    while (more) {
      std::string name(data.cFileName, strnlen(data.cFileName, sizeof data.cFileName));
      if (name != "." && name != ".." && !name.empty()) {
        FtpListEntry entry;
        entry.name = name;
        entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        found.push_back(entry);
      }
      more = ::InternetFindNextFileA(find.get(), &data);
      if (!more && ::GetLastError() != ERROR_NO_MORE_FILES) return TransportResult::networkError;
    }
    *entries = std::move(found);
    return TransportResult::ok;
  }

  TransportResult retrieve(const std::string& name, uint64_t from, ByteReceiver* body) override {
    if (from > 0) {
      TransportResult rest = restartAt(from);
      if (rest != TransportResult::ok) return rest;
    }
    Handle file;
    CallError error;
    auto outcome = runner_.run(
        [&] {
          HINTERNET handle = ::FtpOpenFileA(connection_.get(), name.c_str(), GENERIC_READ,
                                            FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0);
          if (handle == nullptr) {
            error.take(true);
            return;
          }
          file.reset(handle);
        },
        body, limits_.connectSeconds, [this] { connection_.close(); });
    if (outcome != CallRunner::Outcome::returned) return cancelled(outcome);
    if (file.get() == nullptr) return error.result();
    TransportResult result = readBody(&runner_, &file, -1, limits_, true, body);
    // Closing the file reads the server's closing reply off the connection.
    runner_.run([&] { file.close(); }, nullptr, limits_.stallSeconds,
                [this] { connection_.close(); });
    return result;
  }

 private:
  // Asks the server to start the next transfer at from. A server (or a
  // WinINet) that does not take REST gives refused, as the layer above
  // expects for a transport that cannot resume.
  TransportResult restartAt(uint64_t from) {
    char command[64];
    std::snprintf(command, sizeof command, "REST %llu", static_cast<unsigned long long>(from));
    BOOL ok = FALSE;
    int reply = 0;
    CallError error;
    auto outcome = runner_.run(
        [&] {
          ok = ::FtpCommandA(connection_.get(), FALSE, FTP_TRANSFER_TYPE_BINARY, command, 0,
                             nullptr);
          if (ok) {
            reply = lastFtpReplyCode();
          } else {
            error.take(true);
          }
        },
        nullptr, limits_.stallSeconds, [this] { connection_.close(); });
    if (outcome != CallRunner::Outcome::returned) return cancelled(outcome);
    if (!ok) {
      TransportResult result = error.result();
      return result == TransportResult::networkError && error.ftpReply != 0
                 ? TransportResult::refused
                 : result;
    }
    // 350: the server will start there.
    return reply == 350 ? TransportResult::ok : TransportResult::refused;
  }

  CallRunner runner_;
  Handle connection_;
  TransportLimits limits_;
};

// A WinINet session; every connection and request of it inherits the
// time-outs of limits.
HINTERNET openSession(const TransportLimits& limits, ProxyChoice proxy) {
  DWORD access = proxy == ProxyChoice::direct ? INTERNET_OPEN_TYPE_DIRECT
                                              : INTERNET_OPEN_TYPE_PRECONFIG;
  HINTERNET session = ::InternetOpenA(Transport::kUserAgent, access, nullptr, nullptr, 0);
  if (session == nullptr) return nullptr;
  DWORD connectMs = static_cast<DWORD>(limits.connectSeconds) * 1000;
  DWORD stallMs = static_cast<DWORD>(limits.stallSeconds) * 1000;
  ::InternetSetOptionA(session, INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
  ::InternetSetOptionA(session, INTERNET_OPTION_SEND_TIMEOUT, &stallMs, sizeof stallMs);
  ::InternetSetOptionA(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
  ::InternetSetOptionA(session, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, &stallMs, sizeof stallMs);
  return session;
}

class WinInetTransport final : public Transport {
 public:
  WinInetTransport(HINTERNET session, const TransportLimits& limits, ProxyChoice proxy)
      : session_(session), limits_(limits), proxy_(proxy) {}

  TransportResult httpGet(const std::string& url, uint64_t from,
                          const std::function<bool(const HttpReply&)>& onReply,
                          ByteReceiver* body) override {
    std::string headers;
    if (from > 0) {
      char range[64];
      std::snprintf(range, sizeof range, "Range: bytes=%llu-\r\n",
                    static_cast<unsigned long long>(from));
      headers = range;
    }
    HINTERNET session = liveSession();
    if (session == nullptr) return TransportResult::networkError;
    // Connect, request and response headers; the session's own time-outs
    // bound it, the watchdog backs them up and ends it at a stop: it leaves
    // the call behind and closes the session, and the next call opens a
    // new one.
    HINTERNET opened = nullptr;
    CallError error;
    auto outcome = ConnectCall::run(
        [session, url, headers](CallError* failure) {
          HINTERNET handle = ::InternetOpenUrlA(
              session, url.c_str(), headers.empty() ? nullptr : headers.c_str(),
              static_cast<DWORD>(headers.size()),
              INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0);
          if (handle == nullptr) failure->take(false);
          return handle;
        },
        body, limits_.connectSeconds + limits_.stallSeconds, [this] { session_.close(); },
        &opened, &error);
    if (outcome != CallRunner::Outcome::returned) return cancelled(outcome);
    if (opened == nullptr) return error.result();
    Handle request(opened);

    HttpReply reply;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                          &size, nullptr)) {
      return TransportResult::networkError;
    }
    reply.status = static_cast<int>(status);
    reply.hasLength = queryText(request.get(), HTTP_QUERY_CONTENT_LENGTH, &reply.lengthText);
    std::string range;
    if (reply.status == 206 && queryText(request.get(), HTTP_QUERY_CONTENT_RANGE, &range)) {
      reply.hasRange = parseContentRange(range, &reply.rangeFirst, &reply.rangeTotal);
    }
    if (!onReply(reply)) return TransportResult::aborted;
    if (reply.status < 200 || reply.status > 299) {
      return reply.status >= 500 ? TransportResult::networkError : TransportResult::refused;
    }
    // A length the protocol gave is what a whole body has; one that is not
    // a plain number tells nothing.
    int64_t expected = -1;
    uint64_t length = 0;
    if (reply.hasLength && parseContentLength(reply.lengthText, &length)) {
      expected = static_cast<int64_t>(length);
    }
    return readBody(&runner_, &request, expected, limits_, false, body);
  }

  std::unique_ptr<FtpLink> connectFtp(const std::string& host, TransportResult* why) override {
    std::string name;
    INTERNET_PORT port = 0;
    if (!splitHost(host, &name, &port)) {
      *why = TransportResult::refused;
      return nullptr;
    }
    HINTERNET session = liveSession();
    if (session == nullptr) {
      *why = TransportResult::networkError;
      return nullptr;
    }
    HINTERNET connection = nullptr;
    CallError error;
    // Connect and anonymous login (no user name, no password); left behind
    // at a stop as httpGet's connect is.
    auto outcome = ConnectCall::run(
        [session, name, port](CallError* failure) {
          HINTERNET handle = ::InternetConnectA(session, name.c_str(), port, nullptr, nullptr,
                                                INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
          if (handle == nullptr) failure->take(true);
          return handle;
        },
        nullptr, limits_.connectSeconds + limits_.stallSeconds, [this] { session_.close(); },
        &connection, &error);
    if (outcome != CallRunner::Outcome::returned) {
      *why = cancelled(outcome);
      return nullptr;
    }
    if (connection == nullptr) {
      *why = error.result();
      return nullptr;
    }
    return std::make_unique<WinInetFtpLink>(connection, limits_);
  }

 private:
  // The session, opened anew when a cancelled connect closed the last one.
  HINTERNET liveSession() {
    HINTERNET session = session_.get();
    if (session == nullptr) {
      session = openSession(limits_, proxy_);
      session_.reset(session);
    }
    return session;
  }

  Handle session_;
  TransportLimits limits_;
  ProxyChoice proxy_;
  CallRunner runner_;
};

}  // namespace

std::unique_ptr<Transport> openWinInetTransport(const TransportLimits& limits,
                                                ProxyChoice proxy) {
  HINTERNET session = openSession(limits, proxy);
  if (session == nullptr) return nullptr;
  return std::make_unique<WinInetTransport>(session, limits, proxy);
}

std::unique_ptr<Transport> Transport::open(const TransportLimits& limits) {
  return openWinInetTransport(limits, ProxyChoice::system);
}

}  // namespace corvanth
