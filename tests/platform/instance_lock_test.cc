// The instance lock: whoever else holds it, a second try fails at once,
// including when the holder has gone without letting go (an abandoned lock
// on Windows).
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/instance_lock.h"
#include "support/temp_dir.h"

namespace corvanth {
namespace {

// A name no other test uses; on POSIX the lock file goes into dir.
std::string uniqueName(const TempDir& dir) {
  setEnvironmentVariable("XDG_RUNTIME_DIR", dir.path());
  std::string path = dir.path();
  std::string leaf = path.substr(path.find_last_of("/\\") + 1);
  return "CorvanthLockTest-" + leaf;
}

TEST(InstanceLockTest, AFreeLockIsTaken) {
  TempDir dir;
  EXPECT_TRUE(acquireInstanceLock(uniqueName(dir)));
}

TEST(InstanceLockTest, AHeldOrAbandonedLockIsRefusedWithoutWaiting) {
  for (bool holderStays : {true, false}) {
    SCOPED_TRACE(holderStays ? "holder still running" : "holder gone");
    TempDir dir;
    const std::string name = uniqueName(dir);
    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false, tried = false, holderTook = false;
    // The holder is another thread: a named mutex is reentrant for the
    // thread that owns it.
    std::thread holder([&] {
      bool took = acquireInstanceLock(name);
      std::unique_lock<std::mutex> lock(mutex);
      holderTook = took;
      taken = true;
      changed.notify_all();
      if (holderStays) changed.wait(lock, [&] { return tried; });
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return taken; });
    }
    if (!holderStays) holder.join();
    ASSERT_TRUE(holderTook);
    EXPECT_FALSE(acquireInstanceLock(name));
    {
      std::lock_guard<std::mutex> lock(mutex);
      tried = true;
    }
    changed.notify_all();
    if (holderStays) holder.join();
  }
}

}  // namespace
}  // namespace corvanth
