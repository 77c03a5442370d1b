// The signed manifest's texts: the manifest itself, minisign signature and
// public key files, and base64. What parses must write out and read back
// the same.
#include <string>

#include "harness.h"
#include "trust/manifest.h"
#include "trust/minisign_format.h"

namespace corvanth::fuzz {

using trust::Manifest;

int runManifest(const uint8_t* data, size_t size) {
  // Four independent parsers each get the whole input, and each that accepts it must round-trip;
  // why is shared, so a finding carries the latest reason.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;

  Manifest manifest;
  if (manifest.parse(text, &why)) {
    const std::string written = manifest.serialize();
    Manifest again;
    if (!again.parse(written, &why)) finding("a parsed manifest does not read back: " + why);
    // Compares text, not fields: serializing a reparsed manifest must give byte-identical output.
    if (again.serialize() != written) finding("a manifest changes on its way back");
    for (const trust::ManifestEntry& entry : manifest.entries) {
      // Each entry's number must lie in 1..highestNumber(), and find() must return it by number
      // and name.
      if (entry.number <= 0 || entry.number > manifest.highestNumber()) finding("a patch number out of range");
      if (manifest.find(entry.number, entry.name) == nullptr) finding("a listed patch is not found");
    }
  }

  trust::Signature signature;
  if (trust::parseSignature(text, &signature, &why)) {
    trust::Signature again;
    if (!trust::parseSignature(trust::formatSignature(signature), &again, &why)) {
      finding("a parsed signature does not read back: " + why);
    }
    if (again.keyId != signature.keyId || again.signature != signature.signature ||
        again.trustedComment != signature.trustedComment ||
        again.globalSignature != signature.globalSignature) {
      finding("a signature changes on its way back");
    }
    // A real key (the client's is built in, never read from the network),
    // given the signature's key number so that the check reaches the curve.
    static const trust::PublicKey realKey = [] {
      trust::SecretKey secret;
      trust::PublicKey publicKey;
      if (!trust::generateKeyPair(&secret, &publicKey)) finding("no key pair");
      return publicKey;
    }();
    trust::PublicKey key = realKey;
    // The key id is copied from the signature so that verifyData gets past the id match to the
    // real check; any success is a finding, since the fuzzed text was never signed with this key.
    key.id = signature.keyId;
    if (trust::verifyData(key, signature, text.data(), text.size(), &why)) {
      finding("a signature no one made verifies");
    }
  }

  trust::PublicKey key;
  if (trust::parsePublicKey(text, &key, &why)) {
    trust::PublicKey again;
    // A failed reparse is reported before the fields are compared.
    if (!trust::parsePublicKey(trust::formatPublicKey(key), &again, &why) || again.id != key.id ||
        again.key != key.key) {
      finding("a public key changes on its way back");
    }
  }

  std::string decoded;
  if (trust::base64Decode(text, &decoded)) {
    const std::string encoded =
        trust::base64Encode(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size());
    std::string back;
    // Compared on decoded bytes, so an accepted text need not equal its own re-encoding.
    if (!trust::base64Decode(encoded, &back) || back != decoded) finding("base64 does not round-trip");
  }
  return 0;
}

std::vector<std::string> seedManifests() {
  Manifest manifest;
  manifest.sequence = 12;
  manifest.expires = 1797000000;
  trust::ManifestEntry entry;
  entry.number = 5;
  entry.name = "update5.vpt";
  entry.size = 12345;
  entry.sha256[0] = 0xAB;
  // Both entries share size and hash, since the same object is pushed twice with only number and
  // name changed.
  manifest.entries.push_back(entry);
  entry.number = 6;
  entry.name = "maps.cgz";
  manifest.entries.push_back(entry);
  std::vector<std::string> seeds = {manifest.serialize()};

  // A key made here and a signature of the manifest by it.
  trust::SecretKey secret;
  trust::PublicKey publicKey;
  // The key and signature seeds appear only when generation and signing succeed; the signature
  // covers the manifest text, seeds[0].
  if (trust::generateKeyPair(&secret, &publicKey)) {
    seeds.push_back(trust::formatPublicKey(publicKey));
    trust::Signature signature;
    if (trust::signData(secret, seeds[0].data(), seeds[0].size(), "timestamp:1 file:m", &signature)) {
      seeds.push_back(trust::formatSignature(signature));
    }
  }
  seeds.push_back("QUJDRA==");
  return seeds;
}

}  // namespace corvanth::fuzz
