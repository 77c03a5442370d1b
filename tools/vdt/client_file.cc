// Recognising the patch client's file names.
#include "tools/vdt/client_file.h"

#include <cctype>

namespace corvanth::vdt {

bool isPatchClientFileName(const std::string& name) {
  // Only the name without ".exe" must match exactly, case included: "Corvanth-Patch" fails here,
  // and fails below too because it lacks ".exe".
  if (name == "corvanth-patch") return true;
  std::string lower;
  // Each byte goes to tolower as an unsigned char so bytes above 127 are valid input;
  // "CORVANTH-PATCH.EXE" becomes "corvanth-patch.exe" and matches.
  for (unsigned char c : name) lower += static_cast<char>(std::tolower(c));
  return lower == "corvanth-patch.exe";
}

std::string patchClientNote(const std::string& name) {
  // The empty string tells the caller that there is nothing to print.
  if (!isPatchClientFileName(name)) return std::string();
  return "note: " + name +
         " replaces the patch client itself: each player's client puts it in place of the"
         " running one (kept as " + name + ".old until the next start), and the next start runs"
         " it; publish it only once it has been tried\n";
}

}  // namespace corvanth::vdt
