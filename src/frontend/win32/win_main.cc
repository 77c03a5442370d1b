// corvanth-patch.exe: the process entry of the Windows edition. Start-up as
// on every edition (defaults, "/repak", the instance lock, dialog 126), with
// the texts from the program's string table. "--console" runs the terminal
// front-end instead, with the exit status scripts rely on.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "client/patch_client.h"
#include "app/startup.h"
#include "frontend/console/console_front_end.h"
#include "frontend/options.h"
#include "frontend/usage.h"
#include "frontend/win32/string_table_source.h"
#include "frontend/win32/win32_front_end.h"
#include "net/rate_text.h"
#include "platform/process_arguments.h"
#include "platform/trace.h"

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitEndedEarly = 1;
constexpr int kExitUsage = 2;

void printUsage(std::FILE* out) {
  std::fputs(corvanth::usageText(corvanth::UsageEdition::windows).c_str(), out);
}

// A GUI program has no standard streams of its own; started from a console,
// it writes to that console. Streams the parent handed over are kept.
void useParentConsole() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::freopen("CONOUT$", "w", stdout);
  std::freopen("CONOUT$", "w", stderr);
  std::freopen("CONIN$", "r", stdin);
}

// The window-class framework's class, registered with the program's icon;
// no window of it is ever created.
void registerFrameworkClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, "CORVANTH");
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "KWindow Class";
  RegisterClassA(&windowClass);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The options, as the Linux entry reads them, from the wide command line.
  corvanth::ClientOptions options;
  std::string error;
  bool showUsage = false;
  switch (corvanth::readClientOptions(corvanth::processArguments(__argc, __argv),
                                      corvanth::rateCapFromEnvironment(), &options, &error,
                                      &showUsage)) {
    case corvanth::OptionsOutcome::help:
      useParentConsole();
      printUsage(stdout);
      return kExitCompleted;
    case corvanth::OptionsOutcome::version:
      useParentConsole();
      std::printf("corvanth-patch %s\n", CORVANTH_VERSION);
      return kExitCompleted;
    case corvanth::OptionsOutcome::usageError:
      useParentConsole();
      std::fprintf(stderr, "%s\n", error.c_str());
      if (showUsage) printUsage(stderr);
      return kExitUsage;
    case corvanth::OptionsOutcome::run:
      break;
  }
  const bool console = options.console;
  const std::string& line = options.commandLine;

  corvanth::installTraceFromEnvironment();
  registerFrameworkClass(instance);
  // Declared before the client, so it outlives the catalog that reads it.
  corvanth::StringTableSource strings(instance);
  auto client = std::make_unique<corvanth::PatchClient>();
  client->catalog().setSource(&strings);
  client->transferLimits().maxBytesPerSecond = options.maxRate;

  if (console) {
    useParentConsole();
    int width = 80;
    bool live = corvanth::ConsoleFrontEnd::isLiveTerminal(stdout, &width);
    corvanth::ConsoleFrontEnd frontEnd(stdout, stdin, live, width);
    if (!corvanth::startUp(client.get(), line, &frontEnd)) {
      return corvanth::finishClient(std::move(client), kExitCompleted);  // another client runs
    }
    bool completed = client->patchingDone() || client->runCompleted();
    return corvanth::finishClient(std::move(client),
                                  completed ? kExitCompleted : kExitEndedEarly);
  }

  corvanth::Win32FrontEnd frontEnd(instance);
  corvanth::startUp(client.get(), line, &frontEnd);
  // The dialog ends with 0 however the run went, also when another client runs.
  return corvanth::finishClient(std::move(client), kExitCompleted);
}
