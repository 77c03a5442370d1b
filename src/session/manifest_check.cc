// The patch run's manifest check: after the patch list, the manifest and
// (for a client built with an operator key) its signature are fetched and
// judged before anything is applied. A refusal ends the run with its own
// status text and leaves the archive and the version file as they were.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "client/patch_client.h"
#include "platform/trace.h"
#include "session/patch_list.h"
#include "trust/manifest.h"
#include "trust/minisign_format.h"

namespace corvanth {

namespace {

// Catalog texts of the refusals.
constexpr int kUnsignedMessage = 80;
constexpr int kBadSignatureMessage = 81;
constexpr int kExpiredMessage = 82;
constexpr int kReplayedMessage = 83;
constexpr int kMismatchMessage = 84;
constexpr int kUnreadableMessage = 85;

// A manifest lists a few lines per patch; anything larger is not one.
constexpr uint64_t kMaxManifestSize = uint64_t{16} << 20;
// Pieces in which a local copy is read through its tap.
constexpr size_t kLocalChunk = size_t{1} << 20;

// False when path is missing, unreadable or implausibly large.
bool readSmallFile(Env* env, const std::string& path, std::string* out) {
  std::unique_ptr<RandomFile> file = env->openRead(path);
  if (file == nullptr) return false;
  const uint64_t size = file->size();
  if (size > kMaxManifestSize) return false;
  out->assign(size, '\0');
  return size == 0 || file->readAt(0, out->data(), size) == static_cast<int64_t>(size);
}

// The highest manifest sequence number this installation has accepted:
// 8 bytes little-endian beside the version file; 0 when there is none.
std::string sequenceFileOf(const char* versionFile) { return std::string(versionFile) + ".seq"; }

uint64_t readSeenSequence(Env* env, const std::string& path) {
  std::unique_ptr<RandomFile> file = env->openRead(path);
  uint8_t bytes[8];
  if (file == nullptr || file->readAt(0, bytes, sizeof bytes) != 8) return 0;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void writeSeenSequence(Env* env, const std::string& path, uint64_t sequence) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(sequence >> (8 * i));
  // Replaced whole: a crash leaves the old or the new number, never half.
  env->replaceFileContents(path, bytes, sizeof bytes);
}

int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool listHolds(const PatchList& list, int32_t number, const std::string& name) {
  for (const PatchListEntry& e : list.entries()) {
    if (e.number == number && e.fileName == name) return true;
  }
  return false;
}

}  // namespace

bool PatchClient::checkManifest(const PatchList& list, uint32_t localVersion) {
  setPatchManifest(nullptr);
  const std::string manifestName = trust::kManifestFileName;
  const std::string signatureName = manifestName + trust::kSignatureSuffix;
  const bool fetched =
      downloadHttpFile(settings_.webHost, settings_.webDirectory, manifestName.c_str(),
                       kManifestLimit);
  auto manifest = std::make_unique<trust::Manifest>();
  std::string manifestText, why;

  if (operatorPublicKey_.empty()) {
    // Unsigned: only a manifest the server has now checks the files it
    // lists; a copy from an earlier run proves nothing about this list.
    if (!fetched || !readSmallFile(env_, manifestName, &manifestText)) return true;
    if (!manifest->parse(manifestText, &why)) {
      traceHook("manifest: %s\n", why.c_str());
      setStatus(message(kUnreadableMessage));
      return false;
    }
    setPatchManifest(std::move(manifest));
    return true;
  }

  // Signed: copies from an earlier run may stand in when the server cannot
  // be reached, as the patch list's copy does; the signature, the sequence
  // number and the expiry keep them honest.
  downloadHttpFile(settings_.webHost, settings_.webDirectory, signatureName.c_str(),
                   kSignatureLimit);
  const bool haveManifest = readSmallFile(env_, manifestName, &manifestText);
  std::string signatureText;
  if (!haveManifest || !readSmallFile(env_, signatureName, &signatureText)) {
    traceHook("manifest: %s\n", haveManifest ? "no signature" : "no manifest");
    setStatus(message(kUnsignedMessage));
    return false;
  }
  trust::PublicKey key;
  trust::Signature signature;
  if (!trust::parsePublicKey(operatorPublicKey_, &key, &why) ||
      !trust::parseSignature(signatureText, &signature, &why) ||
      !trust::verifyData(key, signature, manifestText.data(), manifestText.size(), &why)) {
    traceHook("manifest signature: %s\n", why.c_str());
    setStatus(message(kBadSignatureMessage));
    return false;
  }
  if (!manifest->parse(manifestText, &why)) {
    traceHook("manifest: %s\n", why.c_str());
    setStatus(message(kUnreadableMessage));
    return false;
  }
  if (manifest->expires <= secondsNow()) {
    setStatus(message(kExpiredMessage));
    return false;
  }
  const std::string sequenceFile = sequenceFileOf(settings_.versionFile);
  const uint64_t seen = readSeenSequence(env_, sequenceFile);
  if (manifest->sequence < seen) {
    traceHook("manifest: sequence %llu below %llu\n",
              static_cast<unsigned long long>(manifest->sequence),
              static_cast<unsigned long long>(seen));
    setStatus(message(kReplayedMessage));
    return false;
  }

  // The list and the manifest must agree on every pending patch, both ways:
  // a line added to the list, or one taken out of it, is refused.
  const auto& entries = list.entries();
  for (size_t i = list.firstNewer(localVersion); i < entries.size(); ++i) {
    if (manifest->find(entries[i].number, entries[i].fileName) == nullptr) {
      setStatusFormat(message(kMismatchMessage), entries[i].fileName.c_str());
      return false;
    }
  }
  for (const trust::ManifestEntry& e : manifest->entries) {
    if (static_cast<uint32_t>(e.number) > localVersion && !listHolds(list, e.number, e.name)) {
      setStatusFormat(message(kMismatchMessage), e.name.c_str());
      return false;
    }
  }
  // A bare number would move the version past patches never applied.
  const int32_t highest = list.highestNumber();
  if (highest > manifest->highestNumber() && static_cast<uint32_t>(highest) > localVersion) {
    setStatusFormat(message(kMismatchMessage), std::to_string(highest).c_str());
    return false;
  }
  if (manifest->sequence > seen) writeSeenSequence(env_, sequenceFile, manifest->sequence);
  setPatchManifest(std::move(manifest));
  return true;
}

bool PatchClient::localCopyMatches(const char* name) {
  std::unique_ptr<DownloadTap> tap = tapForPatch(name);
  if (tap == nullptr) return true;
  std::unique_ptr<RandomFile> file = env_->openRead(name);
  if (file == nullptr) return false;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kLocalChunk]);
  for (uint64_t offset = 0;;) {
    int64_t got = file->readAt(offset, buffer.get(), kLocalChunk);
    if (got < 0) return false;
    if (got == 0) break;
    tap->consume(buffer.get(), static_cast<size_t>(got));
    offset += static_cast<uint64_t>(got);
  }
  return tap->accept();
}

}  // namespace corvanth
