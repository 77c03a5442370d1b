// Option parsing, archive opening and region bookkeeping for the subcommands.
#include "tools/vdt/command_line.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "archive/archive_format.h"
#include "archive/coding.h"
#include "platform/utf8_path.h"

namespace corvanth::vdt {

bool parseArgs(const std::vector<std::string>& args, const OptionTable& options, ParsedArgs* out,
               std::string* error) {
  // Once "--" has been seen, every later argument is positional, even "--help" or a known option.
  bool onlyPositional = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // An empty argument or a lone "-" is shorter than 2, so it counts as positional.
    if (onlyPositional || arg.size() < 2 || arg[0] != '-') {
      out->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyPositional = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      out->help = true;
      continue;
    }
    std::string inlineValue;
    bool hasInline = false;
    size_t eq = arg.find('=');
    // Only long options split at the first '=': "--output=a=b" gives "--output" and "a=b", while
    // "-o=x" stays whole and is looked up as an unknown option.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasInline = true;
    }
    // Aliases are resolved after the split, so the tables hold only the long names and a missing
    // value is reported under the long name.
    auto alias = options.aliases.find(arg);
    if (alias != options.aliases.end()) arg = alias->second;
    // A switch written with "=value" is not taken as a switch; it is accepted only if the valued
    // table also holds it, else it is an unknown option.
    if (options.switches.count(arg) != 0 && !hasInline) {
      out->switches.insert(arg);
    } else if (options.valued.count(arg) != 0) {
      if (hasInline) {
        out->values[arg] = inlineValue;
      } else if (i + 1 < args.size()) {
        // The next argument is always taken as the value, even when it starts with '-', and the
        // loop skips it; a repeated option keeps its last value.
        out->values[arg] = args[++i];
      } else {
        *error = "option " + arg + " needs a value";
        return false;
      }
    } else {
      *error = "unknown option " + args[i];
      return false;
    }
  }
  return true;
}

std::unique_ptr<OpenedArchive> openArchive(const std::string& path, std::ostream& err) {
  auto opened = std::make_unique<OpenedArchive>();
  std::error_code ec;
  // The existence check comes first so that a missing path gets its own message instead of an open
  // failure.
  if (!std::filesystem::is_regular_file(pathFromUtf8(path), ec)) {
    err << "vdt: " << path << ": no such archive file\n";
    return nullptr;
  }
  if (!opened->file.openRead(path)) {
    err << "vdt: " << path << ": cannot open (unreadable, in use, or larger than 4 GiB)\n";
    return nullptr;
  }
  // When the archive will not open, the header is read again only to choose the message: too
  // short, wrong signature, or a good header with a table that cannot be read.
  if (!opened->archive.open(&opened->file)) {
    HeaderFields header;
    if (!readHeaderFields(&opened->file, &header)) {
      err << "vdt: " << path << ": not an archive (shorter than its 46-byte header)\n";
    } else if (!header.signatureOk) {
      err << "vdt: " << path << ": not an archive (no archive signature)\n";
    } else {
      err << "vdt: " << path << ": damaged archive (version " << hex(header.version)
          << ": the table cannot be read; try 'vdt verify')\n";
    }
    return nullptr;
  }
  return opened;
}

bool readHeaderFields(ByteSource* source, HeaderFields* out) {
  // out is left untouched when the source is shorter than the header.
  if (source->size() < kHeaderSize) return false;
  const uint8_t* p = source->read(0, kHeaderSize);
  if (p == nullptr) return false;
  static const char kSignature[16] = "Keeper of Tomes";
  // All 16 bytes are compared, so the terminating zero of kSignature must be present too.
  out->signatureOk = std::equal(p, p + 16, reinterpret_cast<const uint8_t*>(kSignature));
  // The fields are decoded whether or not the signature matched; callers check signatureOk
  // themselves.
  out->tablePosition = decodeFixed32(p + kTablePositionOffset);
  out->countBias = decodeFixed32(p + kCountBiasOffset);
  out->countField = decodeFixed32(p + kCountFieldOffset);
  out->version = decodeFixed32(p + kVersionOffset);
  return true;
}

std::vector<Region> reservedRegions(const ResourceArchive& archive) {
  std::vector<Region> regions;
  regions.push_back({0, kHeaderSize, "header"});
  regions.push_back({archive.tableOffset(), archive.tableSize(), "table"});
  for (const ArchiveEntry& e : archive.entries()) {
    // A directory entry that records stored bytes keeps them, as in the client.
    if (!isFileEntryName(e.name.text) && e.storedSize == 0) continue;
    // Entry positions count from the end of the header, so position 0 lands at offset kHeaderSize.
    regions.push_back({uint64_t{e.position} + kHeaderSize, e.storedSize, e.name.text});
  }
  std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) {
    // Regions are ordered by offset, shorter first on equal offsets; unclaimedBytes relies only on
    // the offset order.
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  });
  return regions;
}

// Example with fileSize 200 and sorted regions (0,46), (60,50), (100,20): the gap 46..60 adds 14,
// end grows to 110 and then 120 since overlaps only extend it, and the tail adds 80, giving 94.
uint64_t unclaimedBytes(const std::vector<Region>& regions, uint64_t fileSize) {
  uint64_t free = 0;
  uint64_t end = 0;  // end of everything claimed so far
  for (const Region& r : regions) {
    // A region starting at or past the end of the file is ignored; one that starts inside but runs
    // past it moves end beyond fileSize, so no tail is added.
    if (r.offset >= fileSize) break;
    if (r.offset > end) free += r.offset - end;
    end = std::max(end, r.offset + r.length);
  }
  if (end < fileSize) free += fileSize - end;
  return free;
}

std::string hex(uint32_t value) {
  char buffer[16];
  // Upper-case digits with a 0x prefix, e.g. 512 gives "0x200"; the widest value, "0xFFFFFFFF",
  // fits the buffer.
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

}  // namespace corvanth::vdt
