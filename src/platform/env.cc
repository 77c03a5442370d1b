// The portable file steps built on Env: replacing a file atomically.
#include <memory>
#include <string>

#include "platform/env.h"

namespace corvanth {

bool replaceFileAtomically(Env* env, const std::string& path, const void* data, size_t n) {
  const std::string temporary = path + kReplaceSuffix;
  // A leftover of a crashed run: deleting removes a link itself, and the
  // exclusive create below refuses anything that appears in between.
  if (env->fileExists(temporary) || !env->isLinkFree(temporary)) env->deleteFile(temporary);
  std::unique_ptr<RandomFile> file = env->createNew(temporary);
  if (file == nullptr) return false;
  bool ok = (n == 0 || file->writeAt(0, data, n) == static_cast<int64_t>(n)) && file->sync();
  file.reset();
  if (ok) ok = env->renameFile(temporary, path);
  if (!ok) env->deleteFile(temporary);
  return ok;
}

bool putFileInPlace(Env* env, const std::string& temporary, const std::string& target) {
  if (!env->fileExists(temporary)) return false;
  std::unique_ptr<RandomFile> file = env->openReadWrite(temporary, WriteMode::buffered);
  if (file == nullptr || !file->sync()) return false;
  file.reset();
  return env->renameFile(temporary, target);
}

}  // namespace corvanth
