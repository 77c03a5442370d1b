// What a patch run makes of the published manifest, decided from the texts
// the run holds, the keys it trusts and what it has accepted before. Pure:
// the run does the fetching, the writing and the wording.
#ifndef CORVANTH_SESSION_MANIFEST_JUDGEMENT_H_
#define CORVANTH_SESSION_MANIFEST_JUDGEMENT_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "session/patch_list.h"
#include "trust/manifest.h"
#include "trust/minisign_format.h"

namespace corvanth {

// The sequence numbers accepted so far, per signing key id (minisign's hex
// text), and the key ids a manifest of a later key has retired for good.
struct SeenManifests {
  std::map<std::string, uint64_t> sequences;
  std::set<std::string> retired;

  // "KEYID SEQUENCE" and "retired KEYID" lines; unknown lines are skipped.
  // An 8-byte binary number (the older form) is the sequence of legacyKey.
  static SeenManifests parse(const std::string& bytes, const std::string& legacyKey);
  std::string serialize() const;
};

enum class ManifestVerdict {
  accepted,      // patch by it (or, unsigned without a manifest, by the list alone)
  expired,       // genuine and current, but too old to patch by: no patching
  notSigned,     // no manifest or no signature where a key demands one
  badSignature,  // not made by a trusted key, or altered, or the key is retired
  unreadable,    // genuine but not a manifest of this format
  replayed,      // a lower sequence than this key's manifests reached before
  disagrees,     // the patch list and the manifest differ on a pending patch
};

struct ManifestEvidence {
  bool haveManifest = false;
  std::string manifestText;
  bool haveSignature = false;
  std::string signatureText;
  std::vector<trust::PublicKey> keys;  // none: an unsigned client
  SeenManifests seen;
  int64_t now = 0;  // seconds since 1970 UTC
  const PatchList* list = nullptr;
  uint32_t localVersion = 0;
};

struct ManifestJudgement {
  ManifestVerdict verdict = ManifestVerdict::accepted;
  bool haveManifest = false;  // manifest below holds the parsed text
  trust::Manifest manifest;
  std::string signer;    // key id text of the accepted signature; empty unsigned
  std::string subject;   // the disagreeing name or number, for the player
  std::string reason;    // for the log: the operator's next clue
};

ManifestJudgement judgeManifest(const ManifestEvidence& evidence);

// The first pending patch on which list and manifest differ, both ways, as
// the list line would read ("7 up7.vpt", or "9" for a bare number above the
// manifest's); empty when they agree.
std::string listDisagreement(const PatchList& list, uint32_t localVersion,
                             const trust::Manifest& manifest, std::string* subject);

}  // namespace corvanth

#endif  // CORVANTH_SESSION_MANIFEST_JUDGEMENT_H_
