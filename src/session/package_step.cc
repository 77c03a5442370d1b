// The package step of the patch run: a compressed package NAME.cgz is
// decompressed into NAME, whose records then create directories and files
// in the game directory.
#include "session/package_display.h"

#include <cstring>
#include <string>
#include <vector>

#include "package/file_names.h"
#include "package/gzip_stage.h"
#include "package/package_unpacker.h"

namespace corvanth {

void PackageDisplay::packageStep(Step step, const char* name) {
  int number = 0;
  switch (step) {
    case Step::decompressing: number = 26; break;
    case Step::unpacking: number = 27; break;
    case Step::creatingFolder: number = 29; break;
    case Step::writingFile: number = 30; break;
  }
  client_->setStatusFormat(client_->message(number), name);
}

void PackageDisplay::packageStopped(Stop stop, const char* name) {
  const char* caption = "";  // every caption in the player's language
  switch (stop) {
    case Stop::packageUnreadable: caption = client_->message(95); break;
    case Stop::outputUnwritable: caption = client_->message(96); break;
    case Stop::recordsUnreadable: caption = client_->message(28); break;
    case Stop::recordsDamaged: caption = client_->message(97); break;
    case Stop::fileUnwritable: caption = client_->message(31); break;
  }
  client_->messageBox(name, caption, BoxButtons::ok);
}
bool PatchClient::unpackPackage(const char* name, bool deleteAfter) {
  if (!hasExtension(name, "cgz")) return true;
  std::vector<char> intermediate(std::strlen(name) + 1);
  copyWithExtension(name, nullptr, intermediate.data(), intermediate.size());

  // A stale intermediate file from an earlier, failed run goes, and so does
  // a link of its name (also a dangling one): the gzip stage must not
  // create or write what it points at, outside the game directory.
  removeLeftover(env_, intermediate.data());
  if (!hasExtension(currentPatchName_, "cgz")) return true;

  PackageDisplay display(this);
  display.packageStep(PackageObserver::Step::decompressing, name);
  if (!gunzipPackage(env_, name, &display)) {
    setStatusFormat(message(25), name);
    return false;
  }
  display.packageStep(PackageObserver::Step::unpacking, name);
  bool result = unpackRecords(env_, intermediate.data(), &display);
  if (deleteAfter) env_->deleteFile(intermediate.data());
  return result;
}

}  // namespace corvanth
