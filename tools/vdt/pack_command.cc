// The package subcommand (a package of a directory tree) and the rule by
// which the client tells patch archives, packages and plain files apart.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "archive/byte_source.h"
#include "archive/coding.h"
#include "archive/resource_archive.h"
#include "package/file_names.h"
#include "package/package_format.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "tools/vdt/command_line.h"
#include "tools/vdt/commands.h"
#include "tools/vdt/file_io.h"
#include "tools/vdt/publish.h"
#include "tools/vdt/signing.h"
#include "trust/manifest.h"

namespace corvanth::vdt {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxRecordName = kMaxRecordNameLength - 1;  // plus its zero byte

void appendName(std::string* stream, char code, const std::string& name) {
  stream->push_back(code);
  stream->push_back(static_cast<char>(name.size() + 1));
  *stream += name;
  stream->push_back('\0');
}

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// The client takes a name as a package when the text after its first dot
// is exactly "cgz".
bool isPackageName(const std::string& name) {
  size_t dot = name.find('.');
  return dot != std::string::npos && name.substr(dot + 1) == "cgz";
}

}  // namespace

int commandPack(const ParsedArgs& args, std::ostream& out, std::ostream& err) {
  if (args.positional.size() != 1) return usageError("pack", "expects one DIR", err);
  if (!args.has("--output")) return usageError("pack", "needs -o NAME.cgz", err);
  const fs::path root = pathFromUtf8(args.positional[0]);
  const std::string target = args.value("--output");
  if (!isPackageName(utf8FromPath(pathFromUtf8(target).filename()))) {
    return usageError("pack",
                      "the client unpacks only files named NAME.cgz (one dot, lower-case cgz)",
                      err);
  }
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    err << "vdt: " << utf8FromPath(root) << ": no such directory\n";
    return kExitFailed;
  }

  // Sorted relative paths put every directory before what it holds.
  std::vector<std::pair<std::string, fs::path>> items;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory() && !it->is_regular_file()) continue;
    items.emplace_back(genericUtf8FromPath(fs::relative(it->path(), root)), it->path());
  }
  if (ec) {
    err << "vdt: " << utf8FromPath(root) << ": " << ec.message() << "\n";
    return kExitFailed;
  }
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    // Compare part by part so that "a/b" follows "a" before "a-b" or "a.x".
    return pathFromUtf8(a.first) < pathFromUtf8(b.first);
  });

  // The client unpacks NAME.cgz through an intermediate file called NAME in
  // the game directory, so the package cannot create anything of that name.
  const std::string packageName = utf8FromPath(pathFromUtf8(target).filename());
  const std::string intermediate = packageName.substr(0, packageName.find('.'));
  for (const auto& item : items) {
    if (item.first == intermediate) {
      err << "vdt: " << item.first << ": the client unpacks " << packageName
          << " through a file called " << intermediate
          << ", so the package cannot create '" << intermediate << "'; choose another name\n";
      return kExitFailed;
    }
  }

  // The client unpacks through an intermediate file of the whole record
  // stream, which must stay within 4 GiB: checked before reading anything.
  uint64_t streamBytes = 2;  // the end record
  for (const auto& [relative, path] : items) {
    streamBytes += 2 + relative.size() + 1;
    if (!fs::is_directory(path, ec)) streamBytes += 4 + fs::file_size(path, ec);
  }
  if (!withinFileLimit(streamBytes, "the package's unpacked records", err)) return kExitFailed;

  std::string stream;
  size_t directories = 0, files = 0;
  for (const auto& [relative, path] : items) {
    std::string name = relative;
    std::replace(name.begin(), name.end(), '/', '\\');  // the client's home separator
    if (name.size() > kMaxRecordName) {
      err << "vdt: " << relative << ": name longer than " << kMaxRecordName << " bytes\n";
      return kExitFailed;
    }
    if (!isContainedName(name.c_str())) {
      err << "vdt: " << relative
          << ": the client refuses a package whose names hold a Windows device (CON, NUL, "
             "COM1, LPT1, ... with any extension) or lead out of the game directory; rename it\n";
      return kExitFailed;
    }
    if (fs::is_directory(path, ec)) {
      appendName(&stream, kRecordDirectory, name);
      ++directories;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
      err << "vdt: " << utf8FromPath(path) << ": cannot read\n";
      return kExitFailed;
    }
    if (content.size() > 0xFFFFFFFFu) {
      err << "vdt: " << utf8FromPath(path) << ": larger than 4 GiB\n";
      return kExitFailed;
    }
    appendName(&stream, kRecordFile, name);
    putFixed32(&stream, static_cast<uint32_t>(content.size()));
    stream += content;
    ++files;
  }
  appendName(&stream, kRecordEnd, "");

  // Created exclusively ('x'): a leftover is removed first (a link itself,
  // not what it points at), and nothing is written through a link.
  const std::string temporary = target + ".part";
  fs::remove(temporary, ec);
  gzFile gz = gzopen(temporary.c_str(), "wbx");
  bool ok = gz != nullptr;
  size_t done = 0;
  while (ok && done < stream.size()) {
    unsigned chunk = static_cast<unsigned>(std::min<size_t>(stream.size() - done, 1u << 20));
    ok = gzwrite(gz, stream.data() + done, chunk) == static_cast<int>(chunk);
    done += chunk;
  }
  if (gz != nullptr && gzclose(gz) != Z_OK) ok = false;
  if (ok) ok = putFileInPlace(Env::defaultEnv(), temporary, target);
  if (!ok) {
    fs::remove(temporary, ec);
    err << "vdt: " << target << ": cannot write\n";
    return kExitFailed;
  }
  out << "packed " << target << ": " << directories << " directories, " << files << " files\n";
  return kExitOk;
}

bool classifyPatchName(const std::string& name, PatchKind* kind, std::string* why) {
  if (!isPlainFileName(name.c_str())) {
    *why = "the client refuses a patch name that names a Windows device (CON, NUL, COM1, "
           "LPT1, ... with any extension) or holds a '\\'; rename it";
    return false;
  }
  const size_t first = name.find('.');
  const size_t last = name.rfind('.');
  const std::string afterFirst = first == std::string::npos ? "" : name.substr(first + 1);
  const std::string lastExtension = last == std::string::npos ? "" : name.substr(last + 1);
  if (afterFirst == "vpt") {
    *kind = PatchKind::archive;
    return true;
  }
  if (afterFirst == "cgz") {
    *kind = PatchKind::package;
    return true;
  }
  // The client compares exactly what follows the first dot; a name that only
  // looks like a patch archive or package would be copied as a loose file.
  for (const char* extension : {"vpt", "cgz"}) {
    if (lowerCase(afterFirst) == extension || lowerCase(lastExtension) == extension) {
      const std::string stem = name.substr(0, first);
      std::string better = stem;
      better.erase(std::remove(better.begin(), better.end(), '.'), better.end());
      *why = std::string("the client takes a file as a ") +
             (extension[0] == 'v' ? "patch archive" : "package") +
             " only when the text after its first dot is exactly '" + extension +
             "'; it would copy this one into the game directory unchanged. Rename it, e.g. " +
             better + "." + extension;
      return false;
    }
  }
  *kind = PatchKind::plainFile;
  return true;
}


}  // namespace corvanth::vdt
