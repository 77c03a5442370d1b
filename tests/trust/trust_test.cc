// The trust library: digests and signatures against published answers and
// minisign's own files, the manifest format, and the hashing tap.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/patch_hash_tap.h"
#include "trust/crypto.h"
#include "trust/manifest.h"
#include "trust/minisign_format.h"

namespace corvanth::trust {
namespace {

// Hex text of any fixed-size digest, key or signature array.
template <size_t N>
std::string hexOf(const std::array<uint8_t, N>& bytes) {
  return toHex(bytes.data(), bytes.size());
}

// Both digests of "abc" are compared with published hex answers. Feeding "a" then "bc" must give
// the one-shot SHA-256, so update keeps its state across calls until finish.
TEST(CryptoTest, DigestsMatchPublishedAnswers) {
  EXPECT_EQ(hexOf(sha256("abc", 3)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hexOf(blake2b512("abc", 3)),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
  // Fed in pieces, the same digest.
  Sha256 incremental;
  incremental.update("a", 1);
  incremental.update("bc", 2);
  EXPECT_EQ(incremental.finish(), sha256("abc", 3));
}

// The secret key is 64 bytes, and its last 32 are taken as the public key. Verifying against a
// one-byte message must fail with that same signature.
TEST(CryptoTest, Ed25519SignsAsPublished) {
  // The first test of the Ed25519 definition: an empty message.
  Ed25519SecretKey secret;
  ASSERT_TRUE(fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"
                      "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
                      secret.data(), secret.size()));
  Ed25519Signature signature;
  ASSERT_TRUE(ed25519Sign(secret, "", 0, &signature));
  EXPECT_EQ(hexOf(signature),
            "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33"
            "bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
  Ed25519PublicKey publicKey;
  std::copy(secret.begin() + 32, secret.end(), publicKey.begin());
  EXPECT_TRUE(ed25519Verify(publicKey, "", 0, signature));
  EXPECT_FALSE(ed25519Verify(publicKey, "x", 1, signature));
}

// Made by minisign 0.11: "minisign -G -W", then "minisign -S -t 'tc here'"
// of the 6 bytes "hello\n".
constexpr char kMinisignPublicKey[] =
    "untrusted comment: minisign public key ACB2D837A4DE5BED\n"
    "RWTtW96kN9iyrNrTMcntZu7I4EJSEd49P2DpQImONWfVrGv7uLws1IWA\n";
constexpr char kMinisignSignature[] =
    "untrusted comment: signature from minisign secret key\n"
    "RUTtW96kN9iyrNb/ph5Ob604fmmTj/2QQ1THCVuhhFzitSHMCQEbT6lN5/qKgL8/NPOxPEF7dS/dNAJunca1X0gTFq"
    "TW41ozEAU=\n"
    "trusted comment: tc here\n"
    "yA+iS+04O1X3IMWOv9hdiaR/BuU5TlkmTNxLDIyUcFvEtWiqiEV8onBEnTxnyRkYLHrOY6SYLaGt1ZJVTRliDw==\n";

// A key and signature made by minisign itself must parse, verify, and fail on a same-length
// message that differs in the last byte. Editing only the trusted comment fails with its own
// reason, so the comment is checked apart from the data.
TEST(MinisignFormatTest, MinisignsOwnSignatureVerifies) {
  PublicKey key;
  Signature signature;
  std::string why;
  ASSERT_TRUE(parsePublicKey(kMinisignPublicKey, &key, &why)) << why;
  EXPECT_EQ(keyIdText(key.id), "ACB2D837A4DE5BED");
  ASSERT_TRUE(parseSignature(kMinisignSignature, &signature, &why)) << why;
  EXPECT_EQ(signature.trustedComment, "tc here");
  EXPECT_TRUE(verifyData(key, signature, "hello\n", 6, &why)) << why;
  EXPECT_FALSE(verifyData(key, signature, "hello!", 6, &why));
  signature.trustedComment = "tc there";
  EXPECT_FALSE(verifyData(key, signature, "hello\n", 6, &why));
  EXPECT_EQ(why, "the trusted comment was altered");
  // The key's base64 line alone is a key too.
  EXPECT_TRUE(parsePublicKey("RWTtW96kN9iyrNrTMcntZu7I4EJSEd49P2DpQImONWfVrGv7uLws1IWA", &key,
                             &why));
}

// Keys generated here are formatted and parsed back before use, so signing and verifying go
// through the file forms. A different key is refused with a message about another key.
TEST(MinisignFormatTest, KeysMadeHereSignAndRoundTripThroughTheirFiles) {
  SecretKey secret, secretAgain;
  PublicKey publicKey, publicAgain, other;
  SecretKey otherSecret;
  std::string why;
  ASSERT_TRUE(generateKeyPair(&secret, &publicKey));
  ASSERT_TRUE(generateKeyPair(&otherSecret, &other));
  ASSERT_TRUE(parseSecretKey(formatSecretKey(secret), &secretAgain, &why)) << why;
  ASSERT_TRUE(parsePublicKey(formatPublicKey(publicKey), &publicAgain, &why)) << why;
  Signature signature, parsed;
  ASSERT_TRUE(signData(secretAgain, "manifest", 8, "timestamp:1", &signature));
  ASSERT_TRUE(parseSignature(formatSignature(signature), &parsed, &why)) << why;
  EXPECT_TRUE(verifyData(publicAgain, parsed, "manifest", 8, &why)) << why;
  EXPECT_FALSE(verifyData(other, parsed, "manifest", 8, &why));
  EXPECT_NE(why.find("another key"), std::string::npos);
  // A trusted comment is one line.
  EXPECT_FALSE(signData(secret, "m", 1, "two\nlines", &signature));
}

TEST(CryptoTest, DegenerateKeysAreRefusedWithoutEndingTheProcess) {
  // libgcrypt aborts on each of these keys when it is asked to verify.
  const char* const refused[] = {
      // The small-order points: y = 0, y = 1, y = p - 1, and x = +-y.
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
      "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
      // Points of large order with a short coordinate: y = 5, y = 2^191, x = 2.
      "0500000000000000000000000000000000000000000000000000000000000080",
      "0000000000000000000000000000000000000000000000800000000000000000",
      "3126711e11ef574692935381d2cd2bbab5dd113c4010f91fd7c4dd7b12bf431a",
      // y = p, not canonical.
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  // Only the first byte of the signature is set. That is enough to hand each key to verify, which
  // must return false for all of them rather than abort.
  Ed25519Signature signature{};
  signature[0] = 0x58;
  for (const char* hex : refused) {
    Ed25519PublicKey key;
    ASSERT_TRUE(fromHex(hex, key.data(), key.size()));
    EXPECT_FALSE(ed25519KeyUsable(key)) << hex;
    EXPECT_FALSE(ed25519Verify(key, "x", 1, signature)) << hex;
  }
  // Keys from the generator pass, whichever sign their x has.
  for (int i = 0; i < 16; ++i) {
    Ed25519SecretKey secret;
    Ed25519PublicKey key;
    ASSERT_TRUE(ed25519Generate(&secret, &key));
    EXPECT_TRUE(ed25519KeyUsable(key)) << toHex(key.data(), key.size());
  }
}

// Empty text, a truncated key line, and a body that is not base64 must be refused by all three
// parsers.
TEST(MinisignFormatTest, ForeignOrDamagedFilesAreRefused) {
  PublicKey key;
  SecretKey secret;
  Signature signature;
  std::string why;
  const std::string damaged[] = {"", "RWTtW96k", "untrusted comment: x\nnot base64!!\n"};
  for (const std::string& text : damaged) {
    EXPECT_FALSE(parsePublicKey(text, &key, &why)) << text;
    EXPECT_FALSE(parseSecretKey(text, &secret, &why)) << text;
    EXPECT_FALSE(parseSignature(text, &signature, &why)) << text;
  }
  // A key file whose key is a small-order point.
  PublicKey degenerate{};
  degenerate.key[0] = 1;
  EXPECT_FALSE(parsePublicKey(formatPublicKey(degenerate), &key, &why));
  EXPECT_NE(why.find("point"), std::string::npos) << why;
  // A password-protected key names its protection in the refusal.
  SecretKey made;
  PublicKey madePublic;
  ASSERT_TRUE(generateKeyPair(&made, &madePublic));
  std::string file = formatSecretKey(made);
  std::string bytes;
  // The key sits on the second line of the file. It is decoded without the first line and the
  // final newline, then bytes 2 and 3 are rewritten and re-encoded, so the encoding stays valid
  // and only those bytes differ.
  const size_t lineStart = file.find('\n') + 1;
  ASSERT_TRUE(base64Decode(file.substr(lineStart, file.size() - lineStart - 1), &bytes));
  bytes[2] = 'S';
  bytes[3] = 'c';
  const std::string encrypted = file.substr(0, lineStart) +
                                base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             bytes.size()) +
                                "\n";
  EXPECT_FALSE(parseSecretKey(encrypted, &secret, &why));
  EXPECT_NE(why.find("password"), std::string::npos) << why;
  // The legacy, not prehashed, form is not taken.
  std::string legacy = kMinisignSignature;
  // Only the signature line's first three characters change.
  legacy.replace(legacy.find("RUT"), 3, "RWT");
  EXPECT_FALSE(parseSignature(legacy, &signature, &why));
}

// Lengths 0 to 6 cover every remainder mod 3 and so every padding case. Refused are a length that
// is not a multiple of 4, '=' before the end, a character outside the alphabet, and a leading '='.
TEST(Base64Test, RoundTripsAndRefusesBadText) {
  for (const std::string plain : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    std::string decoded;
    const std::string encoded =
        base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    ASSERT_TRUE(base64Decode(encoded, &decoded)) << plain;
    EXPECT_EQ(decoded, plain);
  }
  std::string out;
  EXPECT_EQ(base64Encode(reinterpret_cast<const uint8_t*>("foobar"), 6), "Zm9vYmFy");
  for (const char* bad : {"Zm9", "Zm9v=mFy", "Zm9v*mFy", "=m9v"}) {
    EXPECT_FALSE(base64Decode(bad, &out)) << bad;
  }
}

// The manifest must survive serialize and parse. find needs both number and name to match, and
// hasIndex stays false unless an index was set. The second parse reuses back and must pick up the
// index fields while keeping the patch entry.
TEST(ManifestTest, RoundTripsAndFindsEntries) {
  Manifest m;
  m.sequence = 12;
  m.expires = 1797000000;
  ManifestEntry e;
  e.number = 5;
  e.name = "update5.vpt";
  e.size = 3;
  e.sha256 = sha256("abc", 3);
  m.entries.push_back(e);
  Manifest back;
  std::string why;
  ASSERT_TRUE(back.parse(m.serialize(), &why)) << why;
  EXPECT_EQ(back.sequence, 12u);
  EXPECT_EQ(back.expires, 1797000000);
  ASSERT_NE(back.find(5, "update5.vpt"), nullptr);
  EXPECT_EQ(back.find(5, "update5.vpt")->sha256, e.sha256);
  EXPECT_EQ(back.find(6, "update5.vpt"), nullptr);
  EXPECT_EQ(back.highestNumber(), 5);
  EXPECT_FALSE(back.hasIndex);

  m.hasIndex = true;
  m.indexSize = 81234;
  m.indexSha256 = sha256("index", 5);
  ASSERT_TRUE(back.parse(m.serialize(), &why)) << why;
  EXPECT_TRUE(back.hasIndex);
  EXPECT_EQ(back.indexSize, 81234u);
  EXPECT_EQ(back.indexSha256, m.indexSha256);
  EXPECT_NE(back.find(5, "update5.vpt"), nullptr);
}

// Each text must be refused with a reason: a wrong format version, a missing or repeated sequence,
// a missing expires, a patch number of 0, a negative size, a 63-character digest, a missing
// digest, an unknown mirror line, malformed or repeated index lines, a sequence too large to
// parse, and an expires one past the signed 64-bit maximum.
TEST(ManifestTest, RefusesAnythingButItsOwnFormat) {
  const std::string head = "corvanth-manifest 1\nsequence 1\nexpires 2\n";
  const std::string digest(64, 'a');
  const std::string bad[] = {
      "",
      "corvanth-manifest 2\nsequence 1\nexpires 2\n",
      "corvanth-manifest 1\nexpires 2\n",
      "corvanth-manifest 1\nsequence 1\n",
      head + "sequence 3\n",
      head + "patch 0 a.vpt 1 " + digest + "\n",
      head + "patch 5 a.vpt -1 " + digest + "\n",
      head + "patch 5 a.vpt 1 " + digest.substr(1) + "\n",
      head + "patch 5 a.vpt 1\n",
      head + "mirror x\n",
      head + "index 5\n",
      head + "index x " + digest + "\n",
      head + "index 5 " + digest + "\nindex 5 " + digest + "\n",
      "corvanth-manifest 1\nsequence 99999999999999999999\nexpires 2\n",
      // Beyond a signed 64-bit time: it would be written back negative.
      "corvanth-manifest 1\nsequence 1\nexpires 9223372036854775808\n",
  };
  for (const std::string& text : bad) {
    Manifest m;
    std::string why;
    EXPECT_FALSE(m.parse(text, &why)) << text;
    EXPECT_FALSE(why.empty());
  }
}

// How the bytes arrive, and whether the tap takes the file.
struct TapCase {
  const char* name;
  size_t size;        // of the published file
  size_t chunk;       // pieces the file arrives in
  int flipAt;         // a byte changed on the way, or -1
  long extra;         // bytes more (+) or fewer (-) than published
  bool restartFirst;  // garbage first, then restart() and the right bytes
  bool accepted;
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class PatchHashTapTest : public ::testing::TestWithParam<TapCase> {};

// The file bytes are (i*31 + 7) truncated to a byte. A flip XORs 0x40 into one byte. extra
// shortens the data, or pads it with zeros. With restartFirst, one and a half pieces of 0xEE
// arrive before restart, so the tap must drop everything it saw before.
TEST_P(PatchHashTapTest, AcceptsExactlyThePublishedBytes) {
  const TapCase& c = GetParam();
  std::vector<uint8_t> file(c.size);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 31 + 7);
  PatchHashTap tap(file.size(), sha256(file.data(), file.size()));
  std::vector<uint8_t> arriving = file;
  if (c.flipAt >= 0) arriving[static_cast<size_t>(c.flipAt)] ^= 0x40;
  arriving.resize(static_cast<size_t>(static_cast<long>(arriving.size()) + c.extra), 0);
  if (c.restartFirst) {
    std::vector<uint8_t> garbage(3 * PatchHashTap::kPieceSize / 2, 0xEE);
    tap.consume(garbage.data(), garbage.size());
    tap.restart();
  }
  for (size_t at = 0; at < arriving.size(); at += c.chunk) {
    // min trims the last piece to what remains, so arriving is fed exactly once, whatever the
    // chunk size.
    tap.consume(arriving.data() + at, std::min(c.chunk, arriving.size() - at));
  }
  EXPECT_EQ(tap.accept(), c.accepted);
}

// Three full pieces plus a partial of 12345 bytes, so the file's end falls inside a piece.
constexpr size_t kLarge = 3 * PatchHashTap::kPieceSize + 12345;

// A 70001-byte chunk never lines up with a piece boundary. For Empty, the feed loop never runs,
// yet the empty file must still be accepted. A length one byte short or long is refused.
const TapCase kTapCases[] = {
    {"SmallExact", 1000, 64, -1, 0, false, true},
    {"SmallChanged", 1000, 64, 500, 0, false, false},
    {"Empty", 0, 1, -1, 0, false, true},
    {"LargeExactInOddPieces", kLarge, 70001, -1, 0, false, true},
    {"LargeChangedInTheLastByte", kLarge, 65536, static_cast<int>(kLarge - 1), 0, false, false},
    {"LargeShort", kLarge, 65536, -1, -1, false, false},
    {"LargeLong", kLarge, 65536, -1, 1, false, false},
    {"LargeAfterARestart", kLarge, 65536, -1, 0, true, true},
    {"LargeInOnePiece", kLarge, kLarge, -1, 0, false, true},
};

// The test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, PatchHashTapTest, ::testing::ValuesIn(kTapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanth::trust
