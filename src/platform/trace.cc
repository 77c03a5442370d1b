// traceHook and its optional file appender.
#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace corvanth {
namespace {

// The default hook. traceHookIsDefault compares traceHook against this function's address.
void traceNothing(const char*, ...) {}

std::FILE* traceFile = nullptr;
std::mutex traceMutex;

void traceToFile(const char* format, ...) {
  // The lock keeps lines from different threads whole. The flush hands each line to the system at
  // once, so a process that dies later still leaves it in the file.
  std::lock_guard<std::mutex> lock(traceMutex);
  va_list args;
  va_start(args, format);
  std::vfprintf(traceFile, format, args);
  va_end(args);
  std::fflush(traceFile);
}

}  // namespace

TraceFunction traceHook = traceNothing;

bool traceHookIsDefault() { return traceHook == traceNothing; }

void resetTraceHook() { traceHook = traceNothing; }

void installTraceFromEnvironment() {
  const char* path = std::getenv("CORVANTH_TRACE");
  if (path == nullptr || *path == '\0') return;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  // traceFile is set before traceHook, so the appender never runs with a null file.
  traceFile = file;
  traceHook = traceToFile;
}

}  // namespace corvanth
