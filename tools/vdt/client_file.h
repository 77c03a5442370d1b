// The patch client's own file among the patches: a plain file of that name
// replaces the client players run (a fixed client, a new signing key).
#ifndef CORVANTH_TOOLS_VDT_CLIENT_FILE_H_
#define CORVANTH_TOOLS_VDT_CLIENT_FILE_H_

#include <string>

namespace corvanth::vdt {

// True for the client's file name of either edition ("corvanth-patch.exe",
// in any case, as Windows names are; "corvanth-patch").
bool isPatchClientFileName(const std::string& name);

// What publish tells the operator about such a file, a whole line; empty
// for any other name.
std::string patchClientNote(const std::string& name);

}  // namespace corvanth::vdt

#endif  // CORVANTH_TOOLS_VDT_CLIENT_FILE_H_
