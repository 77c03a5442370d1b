// corvanth-patch: the process entry. Picks the front-end, then runs the
// client's start-up and ends the process safely.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "client/patch_client.h"
#include "app/startup.h"
#include "frontend/console/console_front_end.h"
#include "frontend/options.h"
#include "frontend/usage.h"
#include "net/rate_text.h"
#include "platform/process_arguments.h"
#include "platform/trace.h"

#ifdef CORVANTH_HAVE_QT
#include <QApplication>

#include "frontend/qt/qt_front_end.h"
#include "frontend/qt/qt_translations.h"
#endif

namespace {

constexpr int kExitCompleted = 0;
constexpr int kExitEndedEarly = 1;
constexpr int kExitUsage = 2;

void printUsage(std::FILE* out) {
  std::fputs(corvanth::usageText(corvanth::UsageEdition::posix).c_str(), out);
}

#ifdef CORVANTH_HAVE_QT
// Qt comes up only once the instance lock is held, so a second client ends
// without touching the display.
class QtOnDemand : public corvanth::DialogFrontEnd {
 public:
  QtOnDemand(int* argc, char** argv, corvanth::Language language)
      : argc_(argc), argv_(argv), language_(language) {}
  int runModal(corvanth::PatchClient* client) override {
    application_ = std::make_unique<QApplication>(*argc_, argv_);
    corvanth::installQtTranslations(application_.get(), language_);
    frontEnd_ = std::make_unique<corvanth::QtFrontEnd>(language_);
    return frontEnd_->runModal(client);
  }

 private:
  int* argc_;
  char** argv_;
  corvanth::Language language_;
  std::unique_ptr<QApplication> application_;
  std::unique_ptr<corvanth::QtFrontEnd> frontEnd_;  // destroyed before the application
};
#endif

bool hasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  corvanth::ClientOptions options;
  std::string error;
  bool showUsage = false;
  switch (corvanth::readClientOptions(corvanth::processArguments(argc, argv),
                                      corvanth::rateCapFromEnvironment(), &options, &error,
                                      &showUsage)) {
    case corvanth::OptionsOutcome::help:
      printUsage(stdout);
      return kExitCompleted;
    case corvanth::OptionsOutcome::version:
      std::printf("corvanth-patch %s\n", CORVANTH_VERSION);
      return kExitCompleted;
    case corvanth::OptionsOutcome::usageError:
      std::fprintf(stderr, "%s\n", error.c_str());
      if (showUsage) printUsage(stderr);
      return kExitUsage;
    case corvanth::OptionsOutcome::run:
      break;
  }
  const bool console = options.console;
  const std::string& commandLine = options.commandLine;  // as the desktop gives it

  corvanth::installTraceFromEnvironment();
  // The one client of the process, alive until the process ends.
  auto client = std::make_unique<corvanth::PatchClient>();
  client->transferLimits().maxBytesPerSecond = options.maxRate;

#ifdef CORVANTH_HAVE_QT
  if (!console && hasDisplay()) {
    QtOnDemand frontEnd(&argc, argv, client->catalog().language());
    corvanth::startUp(client.get(), commandLine, &frontEnd);
    // The dialog's window ends with 0 however the run went.
    return corvanth::finishClient(std::move(client), kExitCompleted);
  }
#else
  (void)hasDisplay;
  (void)console;  // without Qt the console front-end is the only one
#endif

  int width = 80;
  bool live = corvanth::ConsoleFrontEnd::isLiveTerminal(stdout, &width);
  corvanth::ConsoleFrontEnd frontEnd(stdout, stdin, live, width);
  if (!corvanth::startUp(client.get(), commandLine, &frontEnd)) {
    return corvanth::finishClient(std::move(client), kExitCompleted);  // another client runs
  }
  bool completed = client->patchingDone() || client->runCompleted();
  return corvanth::finishClient(std::move(client), completed ? kExitCompleted : kExitEndedEarly);
}
