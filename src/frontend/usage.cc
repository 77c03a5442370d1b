// usageText: the shared lines, and the few that depend on the edition.
#include "frontend/usage.h"

namespace corvanth {

// Builds the help text from shared lines plus two pieces that depend on the edition: how --console
// is described and how the exit status is stated.
std::string usageText(UsageEdition edition) {
  const bool windows = edition == UsageEdition::windows;
  std::string text = "Usage: corvanth-patch [--console] [--max-rate=RATE] [/repak | /repair]\n";
  text +=
      "Brings the game in the current directory up to date with the operator's\n"
      "patches, then offers to start it.\n"
      "\n"
      "  /repak      only repack the resource archive (no network access)\n"
      "  /repair, --repair\n"
      "              check every entry of the resource archive against the\n"
      "              server's index and download again only what differs\n";
  // Any edition other than windows, which today means posix, gets the terminal wording.
  text += windows ? "  --console   use the terminal instead of the dialog\n"
                  : "  --console   use the terminal even when a display is available\n";
  text +=
      "  --max-rate=RATE  receive at most RATE bytes a second on average, e.g.\n"
      "              512k or 2M (units of 1024); CORVANTH_MAX_RATE sets the\n"
      "              same for launchers\n"
      "  --help      show this help and exit\n"
      "  --version   show the version and exit\n"
      "\n";
  // Adjacent string literals join, so each branch is one string; only the Windows branch mentions
  // the dialog, matching WinMain, which returns kExitCompleted after the dialog however the run
  // went.
  text += windows ? "Exit status with --console: 0 when the run completed, 1 when it ended\n"
                    "early, 2 for a usage error. The dialog always ends with 0.\n"
                  : "Exit status in the terminal: 0 when the run completed, 1 when it ended\n"
                    "early, 2 for a usage error.\n";
  return text;
}

}  // namespace corvanth
