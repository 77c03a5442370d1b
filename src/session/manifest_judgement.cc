// judgeManifest: signature, format, ratchet, expiry and the list, in that
// order, so that the first reason found is the one the operator must fix.
#include "session/manifest_judgement.h"

#include <cstdint>
#include <sstream>

#include "util/decimal.h"

namespace corvanth {

namespace {

bool listHolds(const PatchList& list, int32_t number, const std::string& name) {
  for (const PatchListEntry& e : list.entries()) {
    if (e.number == number && e.fileName == name) return true;
  }
  return false;
}

std::string keyList(const std::vector<trust::PublicKey>& keys) {
  std::string text;
  for (const trust::PublicKey& k : keys) text += (text.empty() ? "" : ", ") + trust::keyIdText(k.id);
  return text;
}

}  // namespace

// An input of exactly 8 bytes without a newline is read as the older binary form, little-endian:
// bytes[7] is shifted in first, so bytes 05 00 00 00 00 00 00 00 give 5. With an empty legacyKey
// that number is dropped.
SeenManifests SeenManifests::parse(const std::string& bytes, const std::string& legacyKey) {
  SeenManifests seen;
  if (bytes.size() == 8 && bytes.find('\n') == std::string::npos) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[i]);
    if (!legacyKey.empty()) seen.sequences[legacyKey] = value;
    return seen;
  }
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second;
    // A line with fewer than two words is skipped; words after the second are ignored.
    if (!(words >> first >> second)) continue;
    if (first == "retired") {
      seen.retired.insert(second);
      continue;
    }
    uint64_t value = 0;
    // A sequence parseDecimal rejects leaves the key out; a later line for the same key overwrites
    // an earlier one.
    if (parseDecimal(second, UINT64_MAX, &value)) seen.sequences[first] = value;
  }
  return seen;
}

// Map and set iterate sorted, so the same state always gives the same bytes, which lets
// checkManifest skip rewriting an unchanged file; each line reads back through parse's line form.
std::string SeenManifests::serialize() const {
  std::string text;
  for (const auto& [key, sequence] : sequences) text += key + " " + std::to_string(sequence) + "\n";
  for (const std::string& key : retired) text += "retired " + key + "\n";
  return text;
}

// Checks three ways in turn: every pending list line must be in the manifest, every manifest entry
// above localVersion must be in the list, and the list's highest number must not exceed the
// manifest's.
std::string listDisagreement(const PatchList& list, uint32_t localVersion,
                             const trust::Manifest& manifest, std::string* subject) {
  const auto& entries = list.entries();
  for (size_t i = list.firstNewer(localVersion); i < entries.size(); ++i) {
    if (manifest.find(entries[i].number, entries[i].fileName) == nullptr) {
      *subject = entries[i].fileName;
      return "list line '" + std::to_string(entries[i].number) + " " + entries[i].fileName +
             "' is not in the manifest";
    }
  }
  for (const trust::ManifestEntry& e : manifest.entries) {
    // Only entries above localVersion are pending: with localVersion 6, entry 7 must be in the
    // list and entry 6 need not be.
    if (static_cast<uint32_t>(e.number) > localVersion && !listHolds(list, e.number, e.name)) {
      *subject = e.name;
      return "manifest entry '" + std::to_string(e.number) + " " + e.name +
             "' is missing from the list";
    }
  }
  // A bare number would move the version past patches never applied.
  const int32_t highest = list.highestNumber();
  // With list highest 9, manifest highest 8 and localVersion 6, the subject is "9"; with
  // localVersion 9 nothing is pending and the check passes.
  if (highest > manifest.highestNumber() && static_cast<uint32_t>(highest) > localVersion) {
    *subject = std::to_string(highest);
    return "list number " + *subject + " is above the manifest's highest number " +
           std::to_string(manifest.highestNumber());
  }
  return "";
}

ManifestJudgement judgeManifest(const ManifestEvidence& in) {
  ManifestJudgement out;
  // Each verdict returns a copy of out, so haveManifest, signer and the parsed manifest set
  // earlier travel with every later verdict.
  auto verdict = [&out](ManifestVerdict v, std::string reason) {
    out.verdict = v;
    out.reason = std::move(reason);
    return out;
  };
  std::string why;

  if (in.keys.empty()) {
    // Unsigned: a manifest, when there is one, checks the files it lists.
    if (!in.haveManifest) return verdict(ManifestVerdict::accepted, "no manifest");
    if (!out.manifest.parse(in.manifestText, &why)) {
      return verdict(ManifestVerdict::unreadable, "manifest: " + why);
    }
    out.haveManifest = true;
    return verdict(ManifestVerdict::accepted, "unsigned manifest");
  }

  if (!in.haveManifest) return verdict(ManifestVerdict::notSigned, "no manifest");
  if (!in.haveSignature) return verdict(ManifestVerdict::notSigned, "no signature file");
  trust::Signature signature;
  if (!trust::parseSignature(in.signatureText, &signature, &why)) {
    return verdict(ManifestVerdict::badSignature, "signature file: " + why);
  }
  const std::string signer = trust::keyIdText(signature.keyId);
  const trust::PublicKey* key = nullptr;
  // Keys are matched by id alone; if two trusted keys share an id, the later one is used.
  for (const trust::PublicKey& k : in.keys) {
    if (k.id == signature.keyId) key = &k;
  }
  if (key == nullptr) {
    return verdict(ManifestVerdict::badSignature,
                   "signed with key " + signer + "; this client trusts " + keyList(in.keys));
  }
  // Checked before verification, so a retired key is refused even when its signature is genuine.
  if (in.seen.retired.count(signer) != 0) {
    return verdict(ManifestVerdict::badSignature,
                   "signed with key " + signer + ", which a later manifest retired");
  }
  // The signature covers the raw text, and it is verified before parsing, so the parser only sees
  // text a trusted key signed.
  if (!trust::verifyData(*key, signature, in.manifestText.data(), in.manifestText.size(), &why)) {
    return verdict(ManifestVerdict::badSignature, "key " + signer + ": " + why);
  }
  if (!out.manifest.parse(in.manifestText, &why)) {
    return verdict(ManifestVerdict::unreadable, "manifest: " + why);
  }
  out.haveManifest = true;
  out.signer = signer;

  const auto seen = in.seen.sequences.find(signer);
  // An equal sequence passes, as when the same manifest is fetched again; only a strictly lower
  // one is a replay. A key with no recorded sequence passes any.
  if (seen != in.seen.sequences.end() && out.manifest.sequence < seen->second) {
    return verdict(ManifestVerdict::replayed,
                   "sequence " + std::to_string(out.manifest.sequence) + " of key " + signer +
                       " is below " + std::to_string(seen->second) + ", accepted before");
  }
  // A manifest whose expiry equals now already counts as expired.
  if (out.manifest.expires <= in.now) {
    return verdict(ManifestVerdict::expired,
                   "expired since " + trust::utcText(out.manifest.expires) + " (sequence " +
                       std::to_string(out.manifest.sequence) + ", key " + signer + ")");
  }
  // Without a list, the signature and sequence checks still decide, but no disagreement can be
  // found.
  if (in.list != nullptr) {
    std::string disagreement =
        listDisagreement(*in.list, in.localVersion, out.manifest, &out.subject);
    if (!disagreement.empty()) return verdict(ManifestVerdict::disagrees, disagreement);
  }
  return verdict(ManifestVerdict::accepted,
                 "sequence " + std::to_string(out.manifest.sequence) + ", key " + signer +
                     ", valid until " + trust::utcText(out.manifest.expires));
}

}  // namespace corvanth
