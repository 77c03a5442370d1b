// minisign key and signature files: parsing, writing, signing, checking.
#include "trust/minisign_format.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace corvanth::trust {

namespace {

// A comment line that the signature does not cover. It is written into each file but never
// checked.
constexpr char kUntrustedPrefix[] = "untrusted comment: ";
// This comment is covered by the global signature, which is made over the signature bytes followed
// by the comment.
constexpr char kTrustedPrefix[] = "trusted comment: ";
constexpr char kKeyAlgorithm[] = "Ed";
// The prehashed kind: the Ed25519 signature covers the BLAKE2b-512 of the data, not the data
// itself.
constexpr char kPrehashedAlgorithm[] = "ED";
constexpr char kChecksumAlgorithm[] = "B2";

// Sizes of the decoded lines.
constexpr size_t kPublicKeyBytes = 2 + 8 + 32;
// The two-letter algorithm code, then the 8-byte key id and the 64-byte signature, 74 bytes in
// all.
constexpr size_t kSignatureBytes = 2 + 8 + 64;
// Algorithm, KDF, checksum algorithm, salt, two limits, key number,
// secret key, checksum.
constexpr size_t kSecretKeyBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
// That is 54. The key id fills bytes 54 to 61, the 64-byte secret key fills bytes 62 to 125, and
// the checksum fills the rest, up to byte 157.
constexpr size_t kSecretKeyNumberOffset = 2 + 2 + 2 + 32 + 8 + 8;

// Splits text into lines without their line ends ("\n" or "\r\n").
std::vector<std::string> linesOf(const std::string& text) {
  // A final line end adds no empty line, but blank lines inside the text are kept. For example,
  // "a\r\n\nb" gives "a", "", "b", and empty text gives no lines.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool startsWith(const std::string& text, const char* prefix) {
  // Text shorter than the prefix compares unequal, so it never counts as a match.
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

std::string base64Encode(const uint8_t* data, size_t n) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Each group of up to 3 bytes becomes 4 characters, and missing bytes show as '='. For example,
  // the single byte 0x4D encodes as "TQ==".
  for (size_t i = 0; i < n; i += 3) {
    uint32_t group = uint32_t{data[i]} << 16;
    if (i + 1 < n) group |= uint32_t{data[i + 1]} << 8;
    if (i + 2 < n) group |= data[i + 2];
    text.push_back(kAlphabet[group >> 18 & 63]);
    text.push_back(kAlphabet[group >> 12 & 63]);
    text.push_back(i + 1 < n ? kAlphabet[group >> 6 & 63] : '=');
    text.push_back(i + 2 < n ? kAlphabet[group & 63] : '=');
  }
  return text;
}

bool base64Decode(const std::string& text, std::string* out) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  out->clear();
  // Padding may appear only in the last two places of the last group. Once a '=' has appeared, any
  // later non-'=' character fails. Empty text decodes to nothing and succeeds.
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
      } else if (padding != 0 || (v[k] = value(c)) < 0) {
        return false;
      }
    }
    // Padded places count as 0. The bytes they would carry are then dropped: one byte for "==",
    // two bytes for one '='.
    uint32_t group = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | v[3];
    out->push_back(static_cast<char>(group >> 16));
    if (padding < 2) out->push_back(static_cast<char>(group >> 8 & 255));
    if (padding < 1) out->push_back(static_cast<char>(group & 255));
  }
  return true;
}

// Byte 7 is printed first, so the id reads as a little-endian 64-bit number in upper-case hex.
// Each snprintf call writes two digits and a NUL, which the next call overwrites.
std::string keyIdText(const KeyId& id) {
  char text[17];
  for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02X", id[7 - i]);
  return text;
}

bool parsePublicKey(const std::string& text, PublicKey* out, std::string* why) {
  // The base64 line is the last non-empty line; a comment may come first.
  std::string line;
  // Comment lines and empty lines are skipped. The last remaining line is the one decoded, so a
  // key may be pasted with or without its comment.
  for (const std::string& l : linesOf(text)) {
    if (!l.empty() && !startsWith(l, kUntrustedPrefix)) line = l;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  std::string bytes;
  // 42 bytes: "Ed", the key id, then the 32-byte key.
  if (!base64Decode(line, &bytes) || bytes.size() != kPublicKeyBytes) {
    *why = "not a minisign public key";
    return false;
  }
  if (bytes.compare(0, 2, kKeyAlgorithm) != 0) {
    *why = "public key of an unknown algorithm";
    return false;
  }
  std::memcpy(out->id.data(), bytes.data() + 2, 8);
  std::memcpy(out->key.data(), bytes.data() + 10, 32);
  // Keys that ed25519Verify would refuse are turned away here, at load time.
  if (!ed25519KeyUsable(out->key)) {
    *why = "public key that is no usable Ed25519 point";
    return false;
  }
  return true;
}

std::string publicKeyLine(const PublicKey& key) {
  uint8_t bytes[kPublicKeyBytes];
  std::memcpy(bytes, kKeyAlgorithm, 2);
  std::memcpy(bytes + 2, key.id.data(), 8);
  std::memcpy(bytes + 10, key.key.data(), 32);
  // This is the line that parsePublicKey decodes, so a key written here reads back the same.
  return base64Encode(bytes, sizeof bytes);
}

std::string formatPublicKey(const PublicKey& key) {
  return std::string(kUntrustedPrefix) + "minisign public key " + keyIdText(key.id) + "\n" +
         publicKeyLine(key) + "\n";
}

bool parseSecretKey(const std::string& text, SecretKey* out, std::string* why) {
  std::vector<std::string> lines = linesOf(text);
  std::string bytes;
  // The file must be a comment line followed by exactly 158 decoded bytes, with "Ed" at byte 0 and
  // "B2" at byte 4.
  if (lines.size() < 2 || !startsWith(lines[0], kUntrustedPrefix) ||
      !base64Decode(lines[1], &bytes) || bytes.size() != kSecretKeyBytes ||
      bytes.compare(0, 2, kKeyAlgorithm) != 0 || bytes.compare(4, 2, kChecksumAlgorithm) != 0) {
    *why = "not a minisign secret key";
    return false;
  }
  // Bytes 2 and 3 name the key derivation function. Only zero, meaning no password, is accepted.
  if (bytes[2] != '\0' || bytes[3] != '\0') {
    *why = "the secret key is protected by a password; vdt reads keys kept unencrypted "
           "(made by 'vdt keygen' or 'minisign -G -W') and protected by file permissions";
    return false;
  }
  std::memcpy(out->id.data(), bytes.data() + kSecretKeyNumberOffset, 8);
  std::memcpy(out->key.data(), bytes.data() + kSecretKeyNumberOffset + 8, 64);
  return true;
}

std::string formatSecretKey(const SecretKey& key) {
  // Unencrypted: KDF, salt, limits and checksum stay zero, as minisign
  // writes a key made without a password.
  uint8_t bytes[kSecretKeyBytes] = {};
  // The KDF bytes and the checksum stay zero from the initialiser, and parseSecretKey accepts
  // exactly that form.
  std::memcpy(bytes, kKeyAlgorithm, 2);
  std::memcpy(bytes + 4, kChecksumAlgorithm, 2);
  std::memcpy(bytes + kSecretKeyNumberOffset, key.id.data(), 8);
  std::memcpy(bytes + kSecretKeyNumberOffset + 8, key.key.data(), 64);
  return std::string(kUntrustedPrefix) + "minisign secret key " + keyIdText(key.id) +
         " (unencrypted; keep it private)\n" + base64Encode(bytes, sizeof bytes) + "\n";
}

bool generateKeyPair(SecretKey* secret, PublicKey* publicKey) {
  if (!ed25519Generate(&secret->key, &publicKey->key)) return false;
  // The key id is 8 random bytes. The public key gets the same id, so the id in a signature can be
  // matched to its key.
  randomBytes(secret->id.data(), secret->id.size());
  publicKey->id = secret->id;
  return true;
}

bool parseSignature(const std::string& text, Signature* out, std::string* why) {
  std::vector<std::string> lines = linesOf(text);
  std::string signature, global;
  // The file needs four lines: the untrusted comment, the signature, the trusted comment, then the
  // global signature.
  if (lines.size() < 4 || !startsWith(lines[0], kUntrustedPrefix) ||
      !startsWith(lines[2], kTrustedPrefix)) {
    *why = "not a minisign signature file";
    return false;
  }
  // The signature line must decode to 74 bytes, and the global signature line to exactly 64 bytes.
  if (!base64Decode(lines[1], &signature) || signature.size() != kSignatureBytes ||
      !base64Decode(lines[3], &global) || global.size() != 64) {
    *why = "damaged signature file";
    return false;
  }
  if (signature.compare(0, 2, kPrehashedAlgorithm) != 0) {
    *why = "signature of an unsupported kind (only prehashed \"ED\" signatures are taken)";
    return false;
  }
  // A comment holds no line break; a stray CR (beyond the one a CRLF file
  // ends its lines with) would not survive writing the file back.
  if (lines[0].find('\r') != std::string::npos || lines[2].find('\r') != std::string::npos) {
    *why = "damaged signature file";
    return false;
  }
  // Comments are kept without their prefixes. formatSignature adds the prefixes back.
  out->untrustedComment = lines[0].substr(std::strlen(kUntrustedPrefix));
  std::memcpy(out->keyId.data(), signature.data() + 2, 8);
  std::memcpy(out->signature.data(), signature.data() + 10, 64);
  out->trustedComment = lines[2].substr(std::strlen(kTrustedPrefix));
  std::memcpy(out->globalSignature.data(), global.data(), 64);
  return true;
}

std::string formatSignature(const Signature& signature) {
  uint8_t bytes[kSignatureBytes];
  std::memcpy(bytes, kPrehashedAlgorithm, 2);
  std::memcpy(bytes + 2, signature.keyId.data(), 8);
  std::memcpy(bytes + 10, signature.signature.data(), 64);
  return std::string(kUntrustedPrefix) + signature.untrustedComment + "\n" +
         base64Encode(bytes, sizeof bytes) + "\n" + kTrustedPrefix + signature.trustedComment +
         "\n" + base64Encode(signature.globalSignature.data(), 64) + "\n";
}

bool signData(const SecretKey& key, const void* data, size_t n,
              const std::string& trustedComment, Signature* out) {
  // A line break would end the trusted comment early in the file, so such comments are refused
  // before anything is signed.
  if (trustedComment.find_first_of("\r\n") != std::string::npos) return false;
  const Blake2b512Digest prehash = blake2b512(data, n);
  out->untrustedComment = "signature from minisign secret key";
  out->keyId = key.id;
  out->trustedComment = trustedComment;
  // The first signature covers the 64-byte BLAKE2b-512 prehash. The second covers that signature
  // followed by the trusted comment, which binds the comment to it.
  if (!ed25519Sign(key.key, prehash.data(), prehash.size(), &out->signature)) return false;
  std::string global(reinterpret_cast<const char*>(out->signature.data()), 64);
  global += trustedComment;
  return ed25519Sign(key.key, global.data(), global.size(), &out->globalSignature);
}

bool verifyData(const PublicKey& key, const Signature& signature, const void* data, size_t n,
                std::string* why) {
  // The key id is compared first, so a file signed with another key reports both ids instead of a
  // bare mismatch.
  if (signature.keyId != key.id) {
    *why = "signed with another key (key " + keyIdText(signature.keyId) + ", expected " +
           keyIdText(key.id) + ")";
    return false;
  }
  const Blake2b512Digest prehash = blake2b512(data, n);
  if (!ed25519Verify(key.key, prehash.data(), prehash.size(), signature.signature)) {
    *why = "the signature does not match the file";
    return false;
  }
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), 64);
  global += signature.trustedComment;
  // This runs only after the data signature passed, so a failure here can only mean that the
  // comment, or the global signature itself, differs from what was signed.
  if (!ed25519Verify(key.key, global.data(), global.size(), signature.globalSignature)) {
    *why = "the trusted comment was altered";
    return false;
  }
  return true;
}

}  // namespace corvanth::trust
