// The manifest published beside the patch list: what every published patch
// file must be (number, name, size, SHA-256), a sequence number that rises
// with every publish, and the time after which it is no longer believed.
//
// Text, one item per line:
//   corvanth-manifest 1
//   sequence 12
//   expires 1797000000            (seconds since 1970-01-01 UTC)
//   patch 5 update5.vpt 12345 <64 hex digits>
//   retire 1A2B3C4D5E6F7081       (a key id clients refuse from now on)
//   index 81234 <64 hex digits>     (optional: the archive index, for repair)
#ifndef CORVANTH_TRUST_MANIFEST_H_
#define CORVANTH_TRUST_MANIFEST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "trust/crypto.h"

namespace corvanth::trust {

// Beside the patch list on the web server; its signature adds kSignatureSuffix.
constexpr char kManifestFileName[] = "patch_manifest.txt";
constexpr char kSignatureSuffix[] = ".minisig";
constexpr uint32_t kManifestFormat = 1;

struct ManifestEntry {
  int32_t number = 0;
  std::string name;
  uint64_t size = 0;
  Sha256Digest sha256{};
};

class Manifest {
 public:
  // Reads text; false, with the reason, for anything but a well-formed
  // manifest of this format.
  bool parse(const std::string& text, std::string* why);
  std::string serialize() const;

  // The entry of name (the first, when several numbers carry it), or null.
  const ManifestEntry* find(const std::string& name) const;
  const ManifestEntry* find(int32_t number, const std::string& name) const;
  // The highest number of any entry; 0 without entries.
  int32_t highestNumber() const;

  uint64_t sequence = 0;
  int64_t expires = 0;
  // The archive index's size and SHA-256; the entry store it points into
  // may then sit on untrusted mirrors.
  bool hasIndex = false;
  uint64_t indexSize = 0;
  Sha256Digest indexSha256{};
  std::vector<ManifestEntry> entries;  // in list order
  // Key ids (16 hex digits, as keyIdText writes them) whose manifests the
  // clients that accept this one refuse for good.
  std::vector<std::string> retiredKeys;
};

// "2027-01-12 10:00:00 UTC" for seconds since 1970.
std::string utcText(int64_t seconds);

}  // namespace corvanth::trust

#endif  // CORVANTH_TRUST_MANIFEST_H_
