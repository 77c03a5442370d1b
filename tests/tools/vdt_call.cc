// vdt called in process, and the trees its commands read.
#include "vdt_call.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tools/vdt/vdt.h"

namespace corvanth::tools_test {

// Both streams go to string streams, so a test sees what vdt printed without touching the
// process's real output, and each call starts with empty buffers.
VdtResult vdt(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  VdtResult r;
  r.status = vdt::runVdt(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

void vdtOk(const std::vector<std::string>& args) {
  VdtResult r = vdt(args);
  // With no args there is no subcommand to name, so the message says "vdt" rather than reading
  // args[0].
  ASSERT_EQ(r.status, 0) << (args.empty() ? "vdt" : args[0]) << ": " << r.err << r.out;
}

void makeTree(const std::string& root, const std::map<std::string, std::string>& files) {
  namespace fs = std::filesystem;
  for (const auto& [name, content] : files) {
    // parent_path makes "a/b/c.txt" create root/a/b first; for a top-level name it is root itself.
    fs::create_directories((fs::path(root) / name).parent_path());
    ASSERT_TRUE(writeFile(root + "/" + name, content)) << name;
  }
}

}  // namespace corvanth::tools_test
