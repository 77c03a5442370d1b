// The entry store and the archive index that publish keeps beside the
// patches: every entry's plain content under its SHA-256, and the index of
// the archive clients hold once the published patches are applied.
#ifndef CORVANTH_TOOLS_VDT_ENTRY_STORE_H_
#define CORVANTH_TOOLS_VDT_ENTRY_STORE_H_

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "tools/vdt/publish.h"
#include "trust/manifest.h"

namespace corvanth::vdt {

struct StoreRequest {
  std::filesystem::path web;     // the index beside the patch list, the store below it
  std::filesystem::path mirror;  // empty: none; else it gets the same index and store
  // The operator's release archive: the index starts from it instead of
  // from the published index.
  std::filesystem::path fullArchive;
  // This publish's patch archives, in the order clients apply them.
  std::vector<std::filesystem::path> patchArchives;
};

class EntryStore {
 public:
  // Works out the new index and checks every archive it reads; writes
  // nothing. False, with the reason in err, when publishing must stop.
  bool prepare(const StoreRequest& request, std::ostream& err);
  // False when there is neither a published index nor a full archive: the
  // publication then has no repair data, as before.
  bool active() const { return active_; }
  // Adds the new content to the store, then puts the index in place and
  // records its size and SHA-256 in manifest. Content goes first, so that
  // the index never names what the store lacks.
  bool write(trust::Manifest* manifest, std::ostream& out, std::ostream& err);

 private:
  bool storeContentOf(const std::filesystem::path& archive, bool fileEntriesOnly,
                      const std::filesystem::path& storeRoot, std::ostream& err);

  StoreRequest request_;
  bool active_ = false;
  ArchiveIndex index_;
  uint64_t added_ = 0;  // store files written
};

// Publishes the store and index of a release archive alone: the manifest is
// renewed and signed as signing says (a signed publication stays signed by
// its key, as with every publish), the patch list stays.
int seedFromFullArchive(const StoreRequest& request, const PublishRequest& signing,
                        int validDays, std::ostream& out, std::ostream& err);

// vdt verify --index INDEX ARCHIVE: every entry that differs from the index.
int verifyAgainstIndex(const std::string& indexPath, const std::string& archivePath,
                       std::ostream& out, std::ostream& err);

}  // namespace corvanth::vdt

#endif  // CORVANTH_TOOLS_VDT_ENTRY_STORE_H_
