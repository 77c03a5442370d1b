// ArchiveIndex: reading and writing the index file, and the store's names.
#include "archive/archive_index.h"

#include <algorithm>
#include <cstring>

#include "archive/coding.h"

namespace corvanth {

namespace {

// Stores the reason only when the caller asked for one, and returns false so that each check can
// end with a single return statement.
bool fail(std::string* why, const std::string& what) {
  if (why != nullptr) *why = what;
  return false;
}

}  // namespace

// The entries are cleared first; a parse that fails keeps the records accepted before the failing
// one, so callers should act on the result and not on entries.
bool ArchiveIndex::parse(const uint8_t* data, size_t size, std::string* why) {
  entries.clear();
  if (size < kIndexHeaderSize || std::memcmp(data, kIndexMagic, kIndexMagicSize) != 0) {
    return fail(why, "not an archive index");
  }
  const uint32_t format = decodeFixed32(data + kIndexMagicSize);
  if (format != kIndexFormat) {
    return fail(why, "index format " + std::to_string(format) + " is not known to this program");
  }
  const uint32_t count = decodeFixed32(data + kIndexMagicSize + 4);
  size_t cursor = kIndexHeaderSize;
  // Checked before the reserve, so that a hostile count cannot ask for memory.
  if (count > (size - cursor) / kIndexMinRecordSize) return fail(why, "entry count too large");
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string where = "entry " + std::to_string(i + 1) + ": ";
    // The cursor never passes size, so these subtractions cannot wrap. Each record needs one
    // length byte, the name, then 41 bytes of fields: a 5-byte name needs 46 bytes after the
    // length byte.
    if (size - cursor < 1) return fail(why, where + "cut short");
    const uint32_t nameLength = data[cursor];
    if (nameLength == 0 || nameLength > static_cast<uint32_t>(EntryName::kMaxLength)) {
      return fail(why, where + "bad name length");
    }
    if (size - cursor - 1 < nameLength + kIndexRecordFieldsSize) {
      return fail(why, where + "cut short");
    }
    const uint8_t* name = data + cursor + 1;
    // Zero-filled and one byte longer than the longest name, so the copied name always ends with a
    // zero.
    char text[EntryName::kMaxLength + 1] = {};
    for (uint32_t k = 0; k < nameLength; ++k) {
      if (name[k] == 0 || (name[k] >= 'A' && name[k] <= 'Z')) {
        return fail(why, where + "name holds a zero or an upper-case letter");
      }
      text[k] = static_cast<char>(name[k]);
    }
    const uint8_t* fields = name + nameLength;
    IndexEntry entry;
    entry.name.assign(text);
    entry.flags = fields[0];
    entry.contentSize = decodeFixed32(fields + 1);
    entry.realSize = decodeFixed32(fields + 5);
    std::memcpy(entry.sha256.data(), fields + 9, entry.sha256.size());
    // Strictly increasing order also rejects a repeated name. find() relies on this order for its
    // binary search.
    if (!entries.empty() && !(entries.back().name < entry.name)) {
      return fail(why, where + "out of order or repeated");
    }
    entries.push_back(entry);
    cursor += 1 + nameLength + kIndexRecordFieldsSize;
  }
  // The count and the record sizes must together cover the file exactly.
  if (cursor != size) return fail(why, "bytes after the last entry");
  return true;
}

// The output follows the layout parse() reads, so a parsed index serializes back to the same
// records.
std::string ArchiveIndex::serialize() const {
  std::string out(kIndexMagic, kIndexMagicSize);
  putFixed32(&out, kIndexFormat);
  putFixed32(&out, static_cast<uint32_t>(entries.size()));
  for (const IndexEntry& e : entries) {
    const size_t length = std::strlen(e.name.text);
    out.push_back(static_cast<char>(length));
    out.append(e.name.text, length);
    out.push_back(static_cast<char>(e.flags));
    putFixed32(&out, e.contentSize);
    putFixed32(&out, e.realSize);
    out.append(reinterpret_cast<const char*>(e.sha256.data()), e.sha256.size());
  }
  return out;
}

// lower_bound gives the first entry not less than key, and the equality test confirms it is key
// itself.
const IndexEntry* ArchiveIndex::find(const EntryName& key) const {
  auto at = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const IndexEntry& e, const EntryName& k) { return e.name < k; });
  return at != entries.end() && at->name == key ? &*at : nullptr;
}

void ArchiveIndex::putAll(const std::vector<IndexEntry>& added) {
  // Added entries go after the old ones, and the stable sort keeps that
  // order among equal names: the last of each name is the one that stays.
  entries.insert(entries.end(), added.begin(), added.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const IndexEntry& a, const IndexEntry& b) { return a.name < b.name; });
  std::vector<IndexEntry> kept;
  kept.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // Of each run of equal names, only the last is kept. For example, old "a", then added "a" (x)
    // and "a" (y), sort to a, x, y, and y is kept.
    if (i + 1 < entries.size() && entries[i + 1].name == entries[i].name) continue;
    kept.push_back(entries[i]);
  }
  entries.swap(kept);
}

uint64_t ArchiveIndex::contentBytes() const {
  uint64_t total = 0;
  // Summed in 64 bits, because many 32-bit sizes can overflow 32 bits.
  for (const IndexEntry& e : entries) total += e.contentSize;
  return total;
}

std::string digestHex(const EntryDigest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    // The high nibble comes first, so the byte 0x3f gives "3f".
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

std::string entryStorePath(const EntryDigest& digest) {
  const std::string hex = digestHex(digest);
  // For a digest whose hex begins "3f", the path is "3f/3f…" with all 64 digits.
  return hex.substr(0, 2) + "/" + hex;
}

}  // namespace corvanth
