// vdt called in the test's own process, as its command line would call it,
// and the source trees its commands read. Shared by the tools tests.
#ifndef CORVANTH_TESTS_TOOLS_VDT_CALL_H_
#define CORVANTH_TESTS_TOOLS_VDT_CALL_H_

#include <map>
#include <string>
#include <vector>

// In a namespace of their own: vdt() and the namespace corvanth::vdt would
// clash in one scope. Test files bring them in with using-declarations.
namespace corvanth::tools_test {

// What one vdt call printed and returned.
struct VdtResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs vdt with args (the subcommand first, no program name).
VdtResult vdt(const std::vector<std::string>& args);

// Runs vdt and fails the test unless it returns 0; the failure names the
// subcommand and what vdt printed. Callers wrap it in ASSERT_NO_FATAL_FAILURE.
void vdtOk(const std::vector<std::string>& args);

// Writes each file (relative name -> content) under root, making the
// directories on the way. Fails the test when a file cannot be written.
void makeTree(const std::string& root, const std::map<std::string, std::string>& files);

}  // namespace corvanth::tools_test

#endif  // CORVANTH_TESTS_TOOLS_VDT_CALL_H_
