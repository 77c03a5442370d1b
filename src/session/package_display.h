// What the player sees of the package stage: each step on the status line,
// each stop in a box whose caption is a catalog text or the stage's own
// word where the catalog has none.
#ifndef CORVANTH_SESSION_PACKAGE_DISPLAY_H_
#define CORVANTH_SESSION_PACKAGE_DISPLAY_H_

#include "client/patch_client.h"
#include "package/package_observer.h"

namespace corvanth {

class PackageDisplay : public PackageObserver {
 public:
  explicit PackageDisplay(PatchClient* client) : client_(client) {}

  void packageStep(Step step, const char* name) override;
  void packageStopped(Stop stop, const char* name) override;

 private:
  PatchClient* client_;  // not owned
};

}  // namespace corvanth

#endif  // CORVANTH_SESSION_PACKAGE_DISPLAY_H_
