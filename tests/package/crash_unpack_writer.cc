// Unpacks one package in a game directory, for the kill test:
//   crash_unpack_writer GAME_DIR PACKAGE
// Exits 0 when the package was unpacked.
#include <unistd.h>

#include "client/patch_client.h"
#include "support/recording_dialog_host.h"

int main(int argc, char** argv) {
  if (argc != 3 || ::chdir(argv[1]) != 0) return 2;
  corvanth::RecordingDialogHost host;
  corvanth::PatchClient client(corvanth::Env::defaultEnv(), corvanth::Language::usEnglish);
  client.bindControls(&host);
  client.setCurrentPatchName(argv[2]);
  return client.unpackPackage(argv[2], true) ? 0 : 1;
}
