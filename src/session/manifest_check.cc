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
#include "session/manifest_judgement.h"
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

// The sequence numbers accepted so far, per key, and the retired keys,
// beside the version file.
std::string seenFileOf(const char* versionFile) { return std::string(versionFile) + ".seq"; }

int64_t secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool PatchClient::checkManifest(const PatchList& list, uint32_t localVersion) {
  setPatchManifest(nullptr);
  const std::string manifestName = trust::kManifestFileName;
  const std::string signatureName = manifestName + trust::kSignatureSuffix;
  const bool fetched =
      downloadHttpFile(settings_.webHost, settings_.webDirectory, manifestName.c_str(),
                       kManifestLimit);

  ManifestEvidence evidence;
  std::string why;
  for (const std::string* text : {&operatorPublicKey_, &nextOperatorPublicKey_}) {
    if (text->empty()) continue;
    trust::PublicKey key;
    if (!trust::parsePublicKey(*text, &key, &why)) {
      log("manifest refused: the built-in operator key cannot be read: %s", why.c_str());
      endRunEarly(message(kBadSignatureMessage));
      return false;
    }
    evidence.keys.push_back(key);
  }
  if (evidence.keys.empty()) {
    // Unsigned: only a manifest the server has now checks the files it
    // lists; a copy from an earlier run proves nothing about this list.
    evidence.haveManifest = fetched && readSmallFile(env_, manifestName, &evidence.manifestText);
  } else {
    // Signed: copies from an earlier run may stand in when the server cannot
    // be reached, as the patch list's copy does; the signature, the sequence
    // number and the expiry keep them honest.
    const bool signatureFetched =
        downloadHttpFile(settings_.webHost, settings_.webDirectory, signatureName.c_str(),
                         kSignatureLimit);
    evidence.haveManifest = readSmallFile(env_, manifestName, &evidence.manifestText);
    evidence.haveSignature = readSmallFile(env_, signatureName, &evidence.signatureText);
    if (fetched && !signatureFetched && lastHttpStatus_ != 0) {
      // The server gave this manifest and answered for its signature: an
      // earlier run's signature cannot be this manifest's.
      log("manifest: the server answered HTTP %d for %s", lastHttpStatus_,
          signatureName.c_str());
      evidence.haveSignature = false;
    }
  }
  const std::string seenFile = seenFileOf(settings_.versionFile);
  std::string seenBytes;
  readSmallFile(env_, seenFile, &seenBytes);
  const std::string firstKey =
      evidence.keys.empty() ? "" : trust::keyIdText(evidence.keys.front().id);
  evidence.seen = SeenManifests::parse(seenBytes, firstKey);
  evidence.now = secondsNow();
  evidence.list = &list;
  evidence.localVersion = localVersion;

  ManifestJudgement judgement = judgeManifest(evidence);
  switch (judgement.verdict) {
    case ManifestVerdict::accepted:
      break;
    case ManifestVerdict::expired:
      // Nothing of it is applied, but the game the player has still starts.
      log("manifest %s: not patching; publish again or run 'vdt renew'",
          judgement.reason.c_str());
      completeRun(kExpiredMessage);
      return false;
    case ManifestVerdict::disagrees:
      log("manifest refused: %s", judgement.reason.c_str());
      setStatusFormat(message(kMismatchMessage), judgement.subject.c_str());
      return false;
    case ManifestVerdict::notSigned:
    case ManifestVerdict::badSignature:
    case ManifestVerdict::unreadable:
    case ManifestVerdict::replayed: {
      log("manifest refused: %s", judgement.reason.c_str());
      const int text = judgement.verdict == ManifestVerdict::notSigned      ? kUnsignedMessage
                       : judgement.verdict == ManifestVerdict::badSignature ? kBadSignatureMessage
                       : judgement.verdict == ManifestVerdict::unreadable   ? kUnreadableMessage
                                                                            : kReplayedMessage;
      setStatus(message(text));
      return false;
    }
  }
  log("manifest accepted: %s", judgement.reason.c_str());
  if (!judgement.signer.empty()) {
    SeenManifests seen = evidence.seen;
    uint64_t& sequence = seen.sequences[judgement.signer];
    if (judgement.manifest.sequence > sequence) sequence = judgement.manifest.sequence;
    for (const std::string& id : judgement.manifest.retiredKeys) {
      if (id != judgement.signer) seen.retired.insert(id);
    }
    const std::string bytes = seen.serialize();
    // Replaced whole: a crash leaves the old or the new state, never half.
    if (bytes != seenBytes) env_->replaceFileContents(seenFile, bytes.data(), bytes.size());
  }
  if (judgement.haveManifest) {
    setPatchManifest(std::make_unique<trust::Manifest>(std::move(judgement.manifest)));
  }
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
