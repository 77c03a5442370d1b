// The steps around a new client file that are the same on every system.
#include "platform/own_program.h"

namespace corvanth {

bool restoreMovedProgram(Env* env, const std::string& path) {
  return env->renameFile(path + kMovedAsideSuffix, path);
}

void removeMovedAsideProgram(Env* env) {
  const std::string own = ownProgramPath();
  if (own.empty()) return;
  const std::string aside = own + kMovedAsideSuffix;
  if (env->fileExists(aside)) env->deleteFile(aside);
}

}  // namespace corvanth
