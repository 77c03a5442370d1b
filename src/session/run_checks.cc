// The checks before the first patch is fetched: the game folder takes
// files, the archive is there and reads as one, and the disk has room. Each
// failure ends the run with its message before anything is downloaded.
#include "session/run_checks.h"

#include <cstdio>
#include <set>

#include "client/patch_client.h"
#include "archive/byte_source.h"
#include "archive/resource_archive.h"
#include "package/file_names.h"
#include "session/patch_list.h"

namespace corvanth {

namespace {

// Created and deleted at once; only its creation matters.
constexpr char kWriteProbe[] = "corvanth-write-check.tmp";

}  // namespace

std::string diskSizeText(uint64_t bytes) {
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

bool PatchClient::checkGameFolderWritable() {
  std::unique_ptr<RandomFile> probe = env_->openReadWrite(kWriteProbe, WriteMode::buffered);
  if (probe != nullptr) {
    probe.reset();
    env_->deleteFile(kWriteProbe);
    return true;
  }
  endRunEarly(message(37));
  return false;
}

bool PatchClient::checkArchiveReadable() {
  const char* path = settings_.archiveFile;
  // An empty file is what an earlier failed run may have left: as missing.
  uint64_t size = 0;
  // With an archive index on the server, the player is offered a repair
  // instead of a reinstall.
  if (!env_->fileSize(path, &size) || size == 0) {
    if (offerRepair(true)) return repairFromStore();
    endRunEarlyFormat(message(38), path);
    return false;
  }
  // Read only: opening it for the save would create it, or lock it.
  FileByteSource source(env_);
  ResourceArchive archive;
  clearLastFileFailure();
  const bool opened = source.openRead(path);
  // Another program's hold is no damage, and no reason to repair.
  if (!opened && lastFileFailure().kind == FailureKind::inUse) {
    endRunOnFailure(FailureSubject::archive, path, lastFileFailure());
    return false;
  }
  if (!opened || !archive.open(&source)) {
    source.close();
    if (offerRepair(false)) return repairFromStore();
    endRunEarlyFormat(message(39), path);
    return false;
  }
  return true;
}

bool PatchClient::checkDiskSpace(const PatchList& list, uint32_t localVersion) {
  // What the pending patches bring onto the disk (a complete local copy
  // brings nothing new), plus at most their size again where a patch
  // archive's entries are written into the archive file.
  uint64_t needed = 0;
  std::set<std::string> counted;
  const auto& entries = list.entries();
  for (size_t i = list.firstNewer(localVersion); i < entries.size(); ++i) {
    const std::string& name = entries[i].fileName;
    if (!serverListing_.contains(name) || !counted.insert(name).second) continue;
    const uint64_t listed = static_cast<uint32_t>(serverListing_.sizeOf(name));
    if (!isLocalCopyComplete(name.c_str())) needed += listed;
    if (hasExtension(name.c_str(), "vpt")) needed += listed;
  }
  uint64_t available = 0;
  if (!env_->freeSpace(".", &available)) {
    log("disk space: cannot be asked; %llu bytes needed",
        static_cast<unsigned long long>(needed));
    return true;  // nothing to compare with: the writes themselves will tell
  }
  log("disk space: %llu bytes needed, %llu free", static_cast<unsigned long long>(needed),
      static_cast<unsigned long long>(available));
  if (needed <= available) return true;
  std::string neededText = diskSizeText(needed);
  std::string availableText = diskSizeText(available);
  if (neededText == availableText) {  // too close to tell apart when rounded
    neededText = std::to_string(needed) + " bytes";
    availableText = std::to_string(available) + " bytes";
  }
  endRunEarlyFormat(message(40), neededText.c_str(), availableText.c_str());
  return false;
}

}  // namespace corvanth
