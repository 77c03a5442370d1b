// PatchClient: the operator key the client trusts, the run's manifest, and
// the tap each patch file is checked through while it is obtained.
#include <memory>
#include <utility>

#include "client/patch_client.h"
#include "client/patch_hash_tap.h"
#include "trust/manifest.h"

namespace corvanth {

const char* builtInPublicKey() { return CORVANTH_PUBLIC_KEY; }
const char* builtInNextPublicKey() { return CORVANTH_NEXT_PUBLIC_KEY; }

void PatchClient::setPatchManifest(std::unique_ptr<trust::Manifest> manifest) {
  patchManifest_ = std::move(manifest);
}

std::unique_ptr<DownloadTap> PatchClient::tapForPatch(const char* name) {
  if (patchManifest_ == nullptr) return nullptr;
  // A signed run has already refused every pending name its manifest lacks;
  // an unsigned manifest checks only what it lists.
  const trust::ManifestEntry* entry = patchManifest_->find(name);
  if (entry == nullptr) return nullptr;
  return std::make_unique<PatchHashTap>(entry->size, entry->sha256);
}

}  // namespace corvanth
