// RunLog: appending, rotation, and the trace hook's way into the file.
#include "client/run_log.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/file_stream.h"
#include "platform/trace.h"
#include "platform/utf8_path.h"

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
  std::error_code error;
  const auto size = std::filesystem::file_size(pathFromUtf8(path), error);
  if (!error && size >= kRotateSize) {
    // the older half goes
    std::filesystem::rename(pathFromUtf8(path), pathFromUtf8(path + ".1"), error);
  }
  std::FILE* file = openFileStream(path, "a");
  if (file == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = file;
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
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  path_.clear();
}

void RunLog::write(const char* format, va_list args) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr) return;
  std::fprintf(file_, "%s ", stamp().c_str());
  std::vfprintf(file_, format, args);
  std::fputc('\n', file_);
  std::fflush(file_);  // a run that ends abruptly keeps what it wrote
}

void RunLog::writeLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write(format, args);
  va_end(args);
}

}  // namespace corvanth
