// The reading subcommands: list, stat, extract and verify.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/env.h"
#include "platform/text_encoding.h"
#include "platform/utf8_path.h"
#include "tools/vdt/command_line.h"
#include "tools/vdt/commands.h"
#include "tools/vdt/entry_store.h"

namespace corvanth::vdt {

namespace {

// These are the two bits cipherOf tests, 0x02 and 0x04. stat counts an entry with either bit set
// as enciphered.
constexpr uint8_t kCipherFlags = 0x06;

// Whether an entry is a file or a directory depends only on its name.
std::string kindOf(const ArchiveEntry& e) {
  return isFileEntryName(e.name.text) ? "file" : "dir";
}

// 0x02 is tested first, so an entry with both bits set (0x06) reports "mixed".
std::string cipherOf(const ArchiveEntry& e) {
  if (e.flags & 0x02) return "mixed";
  if (e.flags & 0x04) return "light";
  return "plain";
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Entries in file order of their data, directories last by name: the order
// in which an operator reads a listing.
std::vector<ArchiveEntry> listingOrder(const ResourceArchive& archive) {
  std::vector<ArchiveEntry> entries = archive.entries();
  // Files sort before directories. Files are ordered by data position, and ties between files, as
  // well as all directories, are ordered by name compared as strings.
  std::sort(entries.begin(), entries.end(), [](const ArchiveEntry& a, const ArchiveEntry& b) {
    bool fileA = isFileEntryName(a.name.text), fileB = isFileEntryName(b.name.text);
    if (fileA != fileB) return fileA;
    if (fileA && a.position != b.position) return a.position < b.position;
    return std::string(a.name.text) < std::string(b.name.text);
  });
  return entries;
}

// A name from the archive as a path under root, or empty when it would
// leave root: absolute names, drive letters and ".." parts are refused.
std::filesystem::path safePathUnder(const std::filesystem::path& root, std::string name) {
  // Backslashes become slashes so Windows-style names split into the same parts. For example
  // "..\x" becomes "../x" and is then refused.
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  // A leading slash, or ':' as the second character as in "C:x", marks an absolute or drive path.
  if (name.empty() || name[0] == '/' || (name.size() > 1 && name[1] == ':')) return {};
  std::filesystem::path relative;
  size_t start = 0;
  // The loop runs while start <= size, so the part after the last slash is also handled. Empty
  // parts, from "a//b" or a trailing slash, and "." parts are skipped.
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    // Any ".." part refuses the whole name, even one like "a/../b" that would end inside root.
    if (part == "..") return {};
    // Names vdt create wrote are UTF-8; older archives may hold other bytes.
    if (!part.empty() && part != ".") {
      // A part that is not valid UTF-8 becomes a path from its raw bytes.
      relative /= isValidUtf8(part) ? pathFromUtf8(part) : std::filesystem::path(part);
    }
    start = slash + 1;
  }
  // A name made only of slashes and "." parts gives no path and is refused like an escaping name.
  if (relative.empty()) return {};
  return root / relative;
}

// The first directory between root and target that is a symbolic link, or
// an empty path: a file is never written through one, since it may lead
// anywhere (the name itself may be a link: the file replaces it).
std::filesystem::path linkBelow(const std::filesystem::path& root,
                                const std::filesystem::path& target) {
  std::filesystem::path at = root;
  // parent_path drops the file name, so only the directories between root and target are checked.
  // A link at target itself is left for the rename to replace.
  const std::filesystem::path relative = target.lexically_relative(root).parent_path();
  for (const std::filesystem::path& part : relative) {
    at /= part;
    std::error_code ec;
    // symlink_status does not follow the link. A directory that does not exist yet reports no
    // link.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, ec))) return at;
  }
  return {};
}

// Puts one extracted file in place: complete when it appears (written under
// a temporary name, then renamed; a link at target is replaced, one at the
// temporary name removed, neither followed), but not synced. Extracted files
// are a copy to read, not state anything depends on, and a sync per file
// would make extracting a whole game archive take minutes.
bool putExtracted(const std::filesystem::path& target, const std::string& bytes) {
  Env* env = Env::defaultEnv();
  // The temporary lies next to target, so the rename stays within one directory.
  const std::string temporary = utf8FromPath(target) + kReplaceSuffix;
  // A temporary left by an earlier failed run is cleared before createNew makes a fresh one.
  removeLeftover(env, temporary);
  std::unique_ptr<RandomFile> file = env->createNew(temporary);
  if (file == nullptr) return false;
  // An empty entry needs no write. For any other entry, a short write counts as failure.
  const bool written =
      bytes.empty() ||
      file->writeAt(0, bytes.data(), bytes.size()) == static_cast<int64_t>(bytes.size());
  // The file is closed before it is renamed.
  file.reset();
  std::error_code ec;
  if (written) std::filesystem::rename(pathFromUtf8(temporary), target, ec);
  // On any failure the temporary is deleted, so no partial file is left and target stays as it
  // was.
  if (!written || ec) {
    env->deleteFile(temporary);
    return false;
  }
  return true;
}

}  // namespace

int commandList(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.size() != 1) return usageError("list", "expects one ARCHIVE", err);
  auto opened = openArchive(args.positional[0], err);
  if (!opened) return kExitFailed;
  std::vector<ArchiveEntry> entries = listingOrder(opened->archive);
  // The JSON output is an array with one object per entry, in listing order.
  if (args.switches.count("--json")) {
    out << "[";
    for (size_t i = 0; i < entries.size(); ++i) {
      const ArchiveEntry& e = entries[i];
      out << (i == 0 ? "\n" : ",\n") << "  {\"name\": " << jsonString(e.name.text)
          << ", \"kind\": \"" << kindOf(e) << "\", \"compressedSize\": " << e.compressedSize
          << ", \"storedSize\": " << e.storedSize << ", \"realSize\": " << e.realSize
          << ", \"flags\": " << static_cast<int>(e.flags) << ", \"cipher\": \"" << cipherOf(e)
          << "\", \"position\": " << e.position << "}";
    }
    // An empty archive prints "[]". Otherwise the closing bracket goes on its own line.
    out << (entries.empty() ? "]\n" : "\n]\n");
    return kExitOk;
  }
  char line[128];
  std::snprintf(line, sizeof line, "%10s %10s %10s %5s %6s %10s  %s\n", "compressed", "stored",
                "real", "flags", "cipher", "position", "name");
  out << line;
  for (const ArchiveEntry& e : entries) {
    std::snprintf(line, sizeof line, "%10u %10u %10u  0x%02X %6s %10u  ", e.compressedSize,
                  e.storedSize, e.realSize, e.flags, cipherOf(e).c_str(), e.position);
    // Directory names get a trailing "/" in the table.
    out << line << e.name.text << (isFileEntryName(e.name.text) ? "" : "/") << "\n";
  }
  return kExitOk;
}

int commandStat(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.size() != 1) return usageError("stat", "expects one ARCHIVE", err);
  auto opened = openArchive(args.positional[0], err);
  if (!opened) return kExitFailed;
  const ResourceArchive& archive = opened->archive;
  uint64_t fileSize = opened->file.size();
  // freeBytes is the part of the file that no reserved region claims. For example, 250 free bytes
  // in a 1000-byte file gives waste "25.0%", and since 5*250 > 1000, repack "would be offered".
  uint64_t freeBytes = unclaimedBytes(reservedRegions(archive), fileSize);
  size_t files = 0, enciphered = 0;
  for (const ArchiveEntry& e : archive.entries()) {
    if (!isFileEntryName(e.name.text)) continue;
    ++files;
    if (e.flags & kCipherFlags) ++enciphered;
  }
  // Only the high byte of the version is kept. 0x200 is reported as the 2.0 table, and every other
  // value as 1.x.
  const uint32_t form = archive.version() & 0xFF00;
  char waste[32];
  // A zero-length file reports 0.0% instead of dividing by zero.
  std::snprintf(waste, sizeof waste, "%.1f%%",
                fileSize == 0 ? 0.0 : 100.0 * static_cast<double>(freeBytes) / fileSize);
  out << "archive:     " << args.positional[0] << "\n"
      << "version:     " << hex(archive.version())
      << (form == 0x200 ? " (2.0 table)" : " (1.x table)") << "\n"
      << "entries:     " << archive.entries().size() << " (" << files << " files, "
      << archive.entries().size() - files << " directories, " << enciphered
      << " enciphered)\n"
      << "file size:   " << fileSize << " bytes\n"
      << "table:       " << archive.tableSize() << " bytes at offset " << archive.tableOffset()
      << "\n"
      << "free bytes:  " << freeBytes << "\n"
      << "waste:       " << waste << "\n"
      // The client offers a repack when more than a fifth of the file is unused.
      << "repack:      " << (5 * freeBytes > fileSize ? "would be offered" : "not needed")
      << "\n";
  return kExitOk;
}

int commandExtract(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.empty()) return usageError("extract", "expects an ARCHIVE", err);
  if (!args.has("--directory")) return usageError("extract", "needs -C DIR", err);
  auto opened = openArchive(args.positional[0], err);
  if (!opened) return kExitFailed;
  ResourceArchive& archive = opened->archive;
  const std::filesystem::path root = pathFromUtf8(args.value("--directory"));

  std::vector<ArchiveEntry> chosen;
  int status = kExitOk;
  // With only the archive named, every file entry is extracted in listing order. Otherwise only
  // the named entries are extracted.
  if (args.positional.size() == 1) {
    for (const ArchiveEntry& e : listingOrder(archive)) {
      if (isFileEntryName(e.name.text)) chosen.push_back(e);
    }
  } else {
    for (size_t i = 1; i < args.positional.size(); ++i) {
      const std::string& name = args.positional[i];
      EntryName key;
      ArchiveEntry found;
      // A name longer than EntryName::kMaxLength cannot be in the archive, so it is reported
      // before assign is tried.
      if (name.size() > static_cast<size_t>(EntryName::kMaxLength)) {
        err << "vdt: " << name << ": no such entry\n";
        status = kExitFailed;
        continue;
      }
      key.assign(name.c_str());
      // Directory entries are refused as well as absent names. A bad name sets status, but the
      // other names are still extracted.
      if (!archive.findEntry(key, &found) || !isFileEntryName(found.name.text)) {
        err << "vdt: " << name << ": no such file entry\n";
        status = kExitFailed;
        continue;
      }
      chosen.push_back(found);
    }
  }

  size_t written = 0;
  // Each failure below reports and skips only this entry, and status ends as kExitFailed if any
  // entry failed.
  for (ArchiveEntry entry : chosen) {
    std::filesystem::path target = safePathUnder(root, entry.name.text);
    if (target.empty()) {
      err << "vdt: " << entry.name.text << ": refused: the name would leave " << utf8FromPath(root)
          << "\n";
      status = kExitFailed;
      continue;
    }
    if (const std::filesystem::path link = linkBelow(root, target); !link.empty()) {
      err << "vdt: " << entry.name.text << ": refused: " << utf8FromPath(link)
          << " is a symbolic link\n";
      status = kExitFailed;
      continue;
    }
    // readEntryPlain fills a buffer of compressedSize bytes, and that buffer is what gets written
    // out.
    std::string content(entry.compressedSize, '\0');
    if (!archive.readEntryPlain(&entry, reinterpret_cast<uint8_t*>(content.data()))) {
      err << "vdt: " << entry.name.text << ": cannot read the entry's data\n";
      status = kExitFailed;
      continue;
    }
    std::error_code ec;
    // Errors here are ignored. If the directory cannot be made, putExtracted fails and the write
    // is reported.
    std::filesystem::create_directories(target.parent_path(), ec);
    if (!putExtracted(target, content)) {
      err << "vdt: " << utf8FromPath(target) << ": cannot write\n";
      status = kExitFailed;
      continue;
    }
    ++written;
  }
  // The summary prints even after failures, for example "extracted 3 of 5" together with exit
  // status kExitFailed.
  out << "extracted " << written << " of " << chosen.size() << " entries into "
      << utf8FromPath(root) << "\n";
  return status;
}

int commandVerify(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.size() != 1) return usageError("verify", "expects one ARCHIVE", err);
  const std::string& path = args.positional[0];
  // With --index, the whole check is handed to verifyAgainstIndex.
  if (args.has("--index")) return verifyAgainstIndex(args.value("--index"), path, out, err);
  // Faults are collected rather than returned at the first one, so one run reports every problem
  // it finds.
  std::vector<std::string> faults;

  FileByteSource file;
  std::error_code ec;
  // A directory or other non-regular path is refused before it is opened.
  if (!std::filesystem::is_regular_file(path, ec) || !file.openRead(path)) {
    err << "vdt: " << path << ": cannot open\n";
    return kExitFailed;
  }
  HeaderFields header;
  if (!readHeaderFields(&file, &header)) {
    faults.push_back("header: file shorter than 46 bytes");
  } else {
    const uint32_t form = header.version & 0xFF00;
    if (!header.signatureOk) faults.push_back("header: wrong signature");
    if (form != 0x100 && form != 0x200) {
      faults.push_back("header: unknown version " + hex(header.version));
    } else if (form == 0x100 && (header.version < 0x100 || header.version > 0x103)) {
      faults.push_back("header: unsupported 1.x version " + hex(header.version));
    }
    // The sum is widened to 64 bits, so adding 46 cannot wrap.
    if (uint64_t{header.tablePosition} + 46 > file.size()) {
      faults.push_back("header: table position " + std::to_string(header.tablePosition) +
                       " lies beyond the end of the file");
    }
    // countField must be at least countBias + 7. For example, bias 10 fails with a field of 16 and
    // passes with 17.
    if (uint64_t{header.countBias} + 7 > header.countField) {
      faults.push_back("header: entry count fields are inconsistent");
    }
  }

  ResourceArchive archive;
  // The table is opened only when the header checks found no fault.
  if (faults.empty() && !archive.open(&file)) {
    faults.push_back("table: cannot be read (cut short, damaged, or records out of bounds)");
  }
  if (archive.isOpen()) {
    const uint64_t fileSize = file.size();
    std::vector<Region> regions = reservedRegions(archive);
    // previous is the nonempty region that reaches furthest so far, so every overlap with it is
    // reported. For example, with [0,100), [50,60) and [80,90), both later regions are reported
    // against the first.
    const Region* previous = nullptr;
    for (const Region& r : regions) {
      if (r.offset + r.length > fileSize) {
        faults.push_back(r.owner + ": data runs past the end of the file");
      }
      if (previous != nullptr && r.length != 0 &&
          r.offset < previous->offset + previous->length) {
        faults.push_back(r.owner + ": data overlaps " + previous->owner);
      }
      if (r.length != 0 && (previous == nullptr || r.offset + r.length >
                                                       previous->offset + previous->length)) {
        previous = &r;
      }
    }
    // Duplicate names are checked across files and directories alike.
    std::set<std::string> seen;
    for (ArchiveEntry e : archive.entries()) {
      if (!seen.insert(e.name.text).second) {
        faults.push_back(std::string(e.name.text) + ": name held twice");
      }
      if (!isFileEntryName(e.name.text)) continue;
      // The data of each file entry is read in full, to show that it can be read.
      std::vector<uint8_t> content(e.compressedSize);
      if (!archive.readEntryPlain(&e, content.data())) {
        faults.push_back(std::string(e.name.text) + ": data cannot be read");
      }
    }
  }

  for (const std::string& fault : faults) out << "fault: " << fault << "\n";
  if (!faults.empty()) {
    // The count picks "fault" or "faults".
    out << path << ": " << faults.size() << (faults.size() == 1 ? " fault\n" : " faults\n");
    return kExitFailed;
  }
  out << path << ": ok (" << archive.entries().size() << " entries, version "
      << hex(archive.version()) << ")\n";
  return kExitOk;
}

}  // namespace corvanth::vdt
