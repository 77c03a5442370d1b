// judgeManifest from a table of published states: each case names what the
// run must make of it and a clue the log line must carry for the operator.
#include "session/manifest_judgement.h"

#include <functional>

#include <gtest/gtest.h>

namespace corvanth {
namespace {

// A fixed clock in seconds, given to the judgement as e.now; the cases set expiries against it,
// with kNow + 60 still valid and kNow itself already expired.
constexpr int64_t kNow = 1800000000;

struct Key {
  trust::SecretKey secret;
  trust::PublicKey pub;
  std::string id;
};

Key makeKey() {
  Key k;
  EXPECT_TRUE(trust::generateKeyPair(&k.secret, &k.pub));
  k.id = trust::keyIdText(k.pub.id);
  return k;
}

// Builds the header, then one patch line for each ';'-separated item, split at its first blank.
// For example, "1 a.vpt;2 b.vpt" gives "patch 1 a.vpt 10" plus 64 a's, then the same for 2 b.vpt,
// and extra follows them unchanged.
std::string manifestText(uint64_t sequence, int64_t expires, const std::string& patches,
                         const std::string& extra = "") {
  const std::string hash(64, 'a');
  std::string text = "corvanth-manifest 1\nsequence " + std::to_string(sequence) +
                     "\nexpires " + std::to_string(expires) + "\n";
  size_t at = 0;
  while (at < patches.size()) {  // "1 a.vpt;2 b.vpt"
    size_t end = patches.find(';', at);
    if (end == std::string::npos) end = patches.size();
    const std::string item = patches.substr(at, end - at);
    const size_t space = item.find(' ');
    text += "patch " + item.substr(0, space) + " " + item.substr(space + 1) + " 10 " + hash + "\n";
    // After the last item, end is the string's size, so at becomes size + 1 and the loop stops.
    at = end + 1;
  }
  return text + extra;
}

// Signs the exact bytes of text, so any later change to the manifest text no longer matches the
// signature.
std::string signatureOf(const Key& key, const std::string& text) {
  trust::Signature signature;
  EXPECT_TRUE(trust::signData(key.secret, text.data(), text.size(), "t", &signature));
  return trust::formatSignature(signature);
}

struct Keys {
  Key old = makeKey();
  Key next = makeKey();
  Key stranger = makeKey();
};

struct Case {
  const char* name;
  // Fills the evidence; keys and a list "1 a.vpt / 2 b.vpt" are set before.
  std::function<void(const Keys&, ManifestEvidence*)> make;
  ManifestVerdict verdict;
  const char* clue;  // in the reason
};

// Lets gtest show a case by its name rather than as the raw bytes of a struct that holds a
// std::function.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void signedBy(const Key& key, const std::string& text, ManifestEvidence* e) {
  e->haveManifest = e->haveSignature = true;
  e->manifestText = text;
  e->signatureText = signatureOf(key, text);
}

const std::string kBoth = "1 a.vpt;2 b.vpt";

// The ExpiringThisVerySecond case shows that an expiry equal to now already counts as expired; the
// last case clears the trusted keys and gives no manifest, and that is accepted.
const Case kCases[] = {
    {"SignedByTheFirstKey",
     [](const Keys& k, ManifestEvidence* e) { signedBy(k.old, manifestText(4, kNow + 60, kBoth), e); },
     ManifestVerdict::accepted, "sequence 4"},
    {"SignedByTheNextKey",
     [](const Keys& k, ManifestEvidence* e) { signedBy(k.next, manifestText(4, kNow + 60, kBoth), e); },
     ManifestVerdict::accepted, "sequence 4"},
    {"SignedByAnotherKey",
     [](const Keys& k, ManifestEvidence* e) {
       // The stranger's key is not among the two trusted keys the test body sets.
       signedBy(k.stranger, manifestText(4, kNow + 60, kBoth), e);
     },
     ManifestVerdict::badSignature, "this client trusts"},
    {"NoSignature",
     [](const Keys&, ManifestEvidence* e) {
       e->haveManifest = true;
       e->manifestText = manifestText(4, kNow + 60, kBoth);
     },
     ManifestVerdict::notSigned, "no signature"},
    {"AlteredAfterSigning",
     [](const Keys& k, ManifestEvidence* e) {
       signedBy(k.old, manifestText(4, kNow + 60, kBoth), e);
       // The signature covers sequence 4, but the judged text now says 5.
       e->manifestText = manifestText(5, kNow + 60, kBoth);
     },
     ManifestVerdict::badSignature, "does not match"},
    {"ExpiredSaysSince",
     [](const Keys& k, ManifestEvidence* e) { signedBy(k.old, manifestText(4, 1000, kBoth), e); },
     ManifestVerdict::expired, "expired since 1970-01-01 00:16:40 UTC"},
    {"ExpiringThisVerySecond",
     [](const Keys& k, ManifestEvidence* e) { signedBy(k.old, manifestText(4, kNow, kBoth), e); },
     ManifestVerdict::expired, "expired since"},
    {"ReplayedBelowThisKeysSequence",
     [](const Keys& k, ManifestEvidence* e) {
       // Recorded sequences are kept per key id; 4 is below the old key's 9, so it is a replay.
       e->seen.sequences[k.old.id] = 9;
       signedBy(k.old, manifestText(4, kNow + 60, kBoth), e);
     },
     ManifestVerdict::replayed, "below 9"},
    {"ALeakedKeysHugeSequenceDoesNotBlockTheOther",
     [](const Keys& k, ManifestEvidence* e) {
       // Only the old key's record is huge; the next key has none, so its sequence 4 passes. The
       // empty clue matches any reason, since finding an empty string returns 0.
       e->seen.sequences[k.old.id] = 999999999;
       signedBy(k.next, manifestText(4, kNow + 60, kBoth), e);
     },
     ManifestVerdict::accepted, ""},
    {"RetiredKey",
     [](const Keys& k, ManifestEvidence* e) {
       e->seen.retired.insert(k.old.id);
       // A retired key is refused even with sequence 40, far above anything recorded.
       signedBy(k.old, manifestText(40, kNow + 60, kBoth), e);
     },
     ManifestVerdict::badSignature, "retired"},
    {"ListLineTheManifestLacks",
     [](const Keys& k, ManifestEvidence* e) {
       signedBy(k.old, manifestText(4, kNow + 60, "1 a.vpt"), e);
     },
     ManifestVerdict::disagrees, "list line '2 b.vpt'"},
    {"ManifestEntryTheListLacks",
     [](const Keys& k, ManifestEvidence* e) {
       signedBy(k.old, manifestText(4, kNow + 60, kBoth + ";3 c.vpt"), e);
     },
     ManifestVerdict::disagrees, "manifest entry '3 c.vpt'"},
    {"UnreadableButGenuine",
     [](const Keys& k, ManifestEvidence* e) {
       // The bogus line is part of the signed text, so the signature holds and the verdict is
       // unreadable rather than badSignature.
       signedBy(k.old, manifestText(4, kNow + 60, kBoth, "bogus line\n"), e);
     },
     ManifestVerdict::unreadable, "bogus"},
    {"UnsignedClientWithoutManifest",
     [](const Keys&, ManifestEvidence* e) { e->keys.clear(); },
     ManifestVerdict::accepted, "no manifest"},
};

class ManifestJudgementTest : public ::testing::TestWithParam<Case> {};

TEST_P(ManifestJudgementTest, VerdictAndReason) {
  // Static, so the three key pairs are generated once for all cases.
  static const Keys keys;
  PatchList list;
  list.addLine("1 a.vpt");
  list.addLine("2 b.vpt");
  list.sortEntries();
  ManifestEvidence e;
  e.keys = {keys.old.pub, keys.next.pub};
  e.now = kNow;
  e.list = &list;
  // make runs after the defaults, so a case can override them, as the last case does by clearing
  // the keys.
  GetParam().make(keys, &e);
  const ManifestJudgement j = judgeManifest(e);
  // Cast to int so that a mismatch prints as numbers; the reason is printed beside it.
  EXPECT_EQ(static_cast<int>(j.verdict), static_cast<int>(GetParam().verdict)) << j.reason;
  EXPECT_NE(j.reason.find(GetParam().clue), std::string::npos) << j.reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestJudgementTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SeenManifestsTest, KeepsPerKeySequencesAndRetiredKeysAndReadsTheOlderForm) {
  SeenManifests seen;
  seen.sequences["00000000000000AA"] = 7;
  seen.sequences["00000000000000BB"] = 999999999999;
  seen.retired.insert("00000000000000AA");
  // A round trip through serialize and parse, with an empty key id as parse's second argument.
  const SeenManifests back = SeenManifests::parse(seen.serialize(), "");
  EXPECT_EQ(back.sequences, seen.sequences);
  EXPECT_EQ(back.retired, seen.retired);
  // 8 bytes little-endian, as a single-key client kept it: the first key's.
  const SeenManifests legacy =
      SeenManifests::parse(std::string("\x05\x01\0\0\0\0\0\0", 8), "00000000000000CC");
  // The eight bytes 05 01 00 and so on, read little-endian, give 0x0105 = 261, stored under the
  // key id passed to parse.
  EXPECT_EQ(legacy.sequences.at("00000000000000CC"), 261u);
}

}  // namespace
}  // namespace corvanth
