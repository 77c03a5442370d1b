// Reading and writing the manifest text.
#include "trust/manifest.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>

#include "util/decimal.h"

namespace corvanth::trust {

namespace {

constexpr char kMagic[] = "corvanth-manifest";
constexpr size_t kMaxNameLength = 255;

// A decimal number that fills the whole word.
bool parseUnsigned(const std::string& word, uint64_t* out) {
  // The whole word must be digits, and its value must not exceed UINT64_MAX.
  return parseDecimal(word, UINT64_MAX, out);
}

// Splits on runs of whitespace, so extra spaces or tabs between words, or around them, do not
// matter.
std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Exactly 16 upper-case hex digits, the form keyIdText writes. A lower-case id fails this test,
// and the line falls through to the unknown-item error.
bool isKeyIdText(const std::string& word) {
  if (word.size() != 16) return false;
  for (char c : word) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

// floor<days> keeps the time of day non-negative even for negative seconds. For example, 0 gives
// "1970-01-01 00:00:00 UTC".
std::string utcText(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds at{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<std::chrono::seconds> time{at - day};
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld UTC",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return text;
}

// All fields are cleared first. A parse that fails may still leave the entries and keys read
// before the bad line.
bool Manifest::parse(const std::string& text, std::string* why) {
  *this = Manifest();
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  bool haveSequence = false, haveExpiry = false;
  // Every error message starts with the 1-based number of the offending line.
  auto fail = [&](const std::string& what) {
    *why = "line " + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    // Makes CRLF text read the same as LF text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> words = wordsOf(line);
    if (lineNumber == 1) {
      if (words.size() != 2 || words[0] != kMagic) return fail("not a patch manifest");
      // The format is compared as text with "1", so a form such as "01" is refused.
      if (words[1] != std::to_string(kManifestFormat)) {
        return fail("manifest format " + words[1] + " is not known to this program");
      }
      continue;
    }
    if (words.empty()) continue;
    uint64_t value = 0;
    // sequence and expires may each appear only once. A second copy fails the flag test and
    // reaches the final branch, which reports an unknown or repeated item.
    if (words[0] == "sequence" && words.size() == 2 && !haveSequence &&
        parseUnsigned(words[1], &value)) {
      sequence = value;
      haveSequence = true;
    } else if (words[0] == "expires" && words.size() == 2 && !haveExpiry &&
               parseUnsigned(words[1], &value)) {
      // A time the program's clock cannot hold would be written back negative.
      if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return fail("expiry time out of range");
      }
      expires = static_cast<int64_t>(value);
      haveExpiry = true;
    } else if (words[0] == "patch" && words.size() == 5) {
      ManifestEntry entry;
      uint64_t number = 0;
      // Numbers run from 1 to 2^31 - 1 so they fit int32_t. Zero is refused, which also lets
      // highestNumber use 0 to mean no entries.
      if (!parseUnsigned(words[1], &number) || number == 0 || number > 0x7FFFFFFF) {
        return fail("bad patch number");
      }
      entry.number = static_cast<int32_t>(number);
      entry.name = words[2];
      if (entry.name.size() > kMaxNameLength) return fail("patch name too long");
      if (!parseUnsigned(words[3], &entry.size)) return fail("bad patch size");
      if (!fromHex(words[4], entry.sha256.data(), entry.sha256.size())) {
        return fail("bad SHA-256");
      }
      // Repeated names or numbers are kept in list order; find returns the first match.
      entries.push_back(entry);
    } else if (words[0] == "retire" && words.size() == 2 && isKeyIdText(words[1])) {
      retiredKeys.push_back(words[1]);
    } else if (words[0] == "index" && words.size() == 3 && !hasIndex) {
      if (!parseUnsigned(words[1], &indexSize)) return fail("bad index size");
      if (!fromHex(words[2], indexSha256.data(), indexSha256.size())) {
        return fail("bad index SHA-256");
      }
      hasIndex = true;
    } else {
      return fail("unknown or repeated item '" + words[0] + "'");
    }
  }
  // Zero lines means the text had no lines at all. Text holding only the header line passes this
  // check but fails the test that follows.
  if (lineNumber == 0) return fail("empty");
  if (!haveSequence || !haveExpiry) {
    *why = "the sequence number or the expiry time is missing";
    return false;
  }
  return true;
}

std::string Manifest::serialize() const {
  std::string text = std::string(kMagic) + " " + std::to_string(kManifestFormat) + "\n";
  text += "sequence " + std::to_string(sequence) + "\n";
  text += "expires " + std::to_string(expires) + "\n";
  if (hasIndex) {
    text += "index " + std::to_string(indexSize) + " " +
            toHex(indexSha256.data(), indexSha256.size()) + "\n";
  }
  for (const ManifestEntry& e : entries) {
    text += "patch " + std::to_string(e.number) + " " + e.name + " " + std::to_string(e.size) +
            " " + toHex(e.sha256.data(), e.sha256.size()) + "\n";
  }
  for (const std::string& id : retiredKeys) text += "retire " + id + "\n";
  return text;
}

// A linear scan that returns the first entry with that name.
const ManifestEntry* Manifest::find(const std::string& name) const {
  for (const ManifestEntry& e : entries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

const ManifestEntry* Manifest::find(int32_t number, const std::string& name) const {
  for (const ManifestEntry& e : entries) {
    if (e.number == number && e.name == name) return &e;
  }
  return nullptr;
}

// Since every parsed number is at least 1, the starting 0 remains only when there are no entries.
int32_t Manifest::highestNumber() const {
  int32_t highest = 0;
  for (const ManifestEntry& e : entries) highest = e.number > highest ? e.number : highest;
  return highest;
}

}  // namespace corvanth::trust
