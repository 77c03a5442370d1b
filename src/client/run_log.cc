// RunLog: appending, rotation, and the trace hook's way into the file.
#include "client/run_log.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/trace.h"

namespace corvanth {
namespace {

// The log the trace hook writes into; guarded by traceLogMutex, so a trace
// line from the dialog's thread never meets a log being closed.
std::mutex traceLogMutex;
RunLog* traceLog = nullptr;

void traceToRunLog(const char* format, ...) {
  std::lock_guard<std::mutex> lock(traceLogMutex);
  if (traceLog == nullptr) return;
  // Trace lines carry their own line feeds; the log adds one per line.
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  size_t length = std::strlen(line);
  while (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
  traceLog->writeLine("trace: %s", line);
}

std::string stamp() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss<milliseconds> time(now - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()),
                static_cast<long>(time.subseconds().count()));
  return text;
}

}  // namespace

RunLog::~RunLog() { close(); }

bool RunLog::openAt(const std::string& path) {
  uint64_t size = 0;
  if (env_->fileSize(path, &size) && size >= kRotateSize) {
    env_->renameFile(path, path + ".1");  // the older half goes
  }
  // A link of that name is not followed: the log is the player's file.
  if (!env_->isLinkFree(path)) return false;
  std::unique_ptr<RandomFile> file = env_->openReadWrite(path, WriteMode::buffered);
  if (file == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  end_ = file->size();
  file_ = std::move(file);
  path_ = path;
  return true;
}

bool RunLog::open(const std::string& directory, const std::string& fallbackDirectory) {
  close();
  const std::string here = directory.empty() ? kFileName : directory + "/" + kFileName;
  if (!openAt(here) &&
      (fallbackDirectory.empty() || !openAt(fallbackDirectory + "/" + kFileName))) {
    return false;
  }
  std::lock_guard<std::mutex> lock(traceLogMutex);
  if (traceHookIsDefault()) {
    traceLog = this;
    traceHook = traceToRunLog;
    ownsTrace_ = true;
  }
  return true;
}

void RunLog::close() {
  {
    std::lock_guard<std::mutex> lock(traceLogMutex);
    if (ownsTrace_) {
      if (traceLog == this) {
        traceLog = nullptr;
        resetTraceHook();
      }
      ownsTrace_ = false;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  file_.reset();
  path_.clear();
}

void RunLog::write(const char* format, va_list args) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr) return;
  std::string line = stamp() + " ";
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    const size_t at = line.size();
    line.resize(at + static_cast<size_t>(length) + 1);
    std::vsnprintf(line.data() + at, static_cast<size_t>(length) + 1, format, args);
    line.resize(at + static_cast<size_t>(length));
  }
  line += '\n';
  // Written at once: a run that ends abruptly keeps what it wrote.
  const int64_t written = file_->writeAt(end_, line.data(), line.size());
  if (written > 0) end_ += static_cast<uint64_t>(written);
}

void RunLog::writeLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write(format, args);
  va_end(args);
}

}  // namespace corvanth
