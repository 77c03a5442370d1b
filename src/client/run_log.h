// The run log: a file a player can send to support. Each run appends what
// it did (start, versions, transfers, failures and their reasons, save and
// repack with timings); a file grown past kRotateSize is moved aside to
// NAME.1 first, so the log never takes more than twice that.
#ifndef CORVANTH_CLIENT_RUN_LOG_H_
#define CORVANTH_CLIENT_RUN_LOG_H_

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace corvanth {

class RunLog {
 public:
  static constexpr uint64_t kRotateSize = 256 * 1024;
  static constexpr char kFileName[] = "corvanth-patch.log";

  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens kFileName in directory (empty: the current directory), or, when
  // that cannot be written, in fallbackDirectory. While it is open and no
  // one else has set traceHook, the trace lines go into it too.
  bool open(const std::string& directory, const std::string& fallbackDirectory);
  void close();
  bool isOpen() const { return file_ != nullptr; }
  // The file written to; empty while closed.
  const std::string& path() const { return path_; }

  // One line: a UTC time stamp, then the formatted text. Safe from any
  // thread; does nothing while closed.
  void write(const char* format, va_list args);
  void writeLine(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  bool openAt(const std::string& path);

  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;  // owned
  std::string path_;
  bool ownsTrace_ = false;
};

}  // namespace corvanth

#endif  // CORVANTH_CLIENT_RUN_LOG_H_
