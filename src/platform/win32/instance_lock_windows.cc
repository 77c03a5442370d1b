// The instance lock on Windows: a named mutex, per log-on session (no
// "Global\" prefix). The handle is never closed, so the lock lasts as long
// as the process.
#include <windows.h>

#include <string>

#include "platform/instance_lock.h"

namespace corvanth {

bool acquireInstanceLock(const std::string& name) {
  HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return false;
  // Only the plain signalled result counts: a mutex another process holds
  // (timeout), one it left behind when it died (abandoned) and a failed wait
  // all end this client silently.
  if (::WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) {
    ::CloseHandle(mutex);
    return false;
  }
  return true;  // handle intentionally kept open until the process ends
}

}  // namespace corvanth
