// Helpers on file names.
#include "package/file_names.h"

#include <cstdio>
#include <cstring>

namespace corvanth {

bool hasExtension(const char* name, const char* ext) {
  // The first dot decides, so "a.tar.gz" has the extension "tar.gz", not "gz".
  const char* dot = std::strchr(name, '.');
  return dot != nullptr && std::strcmp(dot + 1, ext) == 0;
}

void replaceExtension(char* buffer, size_t size, const char* ext) {
  if (size == 0) return;
  // Like hasExtension, the first dot counts: "a.tar.gz" with ext "bin" becomes "a.bin", and a name
  // with no dot just gets ".bin" appended.
  char* dot = std::strchr(buffer, '.');
  if (ext == nullptr) {
    if (dot != nullptr) *dot = '\0';
    return;
  }
  if (dot != nullptr) {
    *dot = '\0';
  }
  size_t used = std::strlen(buffer);
  // When size runs short, snprintf cuts the new extension and still ends the buffer with a
  // terminator.
  std::snprintf(buffer + used, size - used, ".%s", ext);
}

void copyWithExtension(const char* source, const char* ext, char* buffer, size_t size) {
  if (size == 0) return;
  std::snprintf(buffer, size, "%s", source);
  replaceExtension(buffer, size, ext);
}

bool isDeviceName(const char* part, size_t length) {
  // Windows reads the stem before the first dot, less trailing spaces.
  size_t stem = 0;
  while (stem < length && part[stem] != '.') ++stem;
  while (stem > 0 && part[stem - 1] == ' ') --stem;
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
  char text[5] = {};
  // Only a 3- or 4-character stem can be a device: "con.txt" has stem "con" and matches CON, while
  // "console" does not.
  if (stem < 3 || stem > 4) return false;
  for (size_t i = 0; i < stem; ++i) text[i] = upper(part[i]);
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices) {
    if (std::strcmp(text, device) == 0) return true;
  }
  // COM and LPT followed by one digit, 0 through 9, are devices too: "lpt1" matches, "lpt" or
  // "lpt10" do not.
  return stem == 4 && (std::strncmp(text, "COM", 3) == 0 || std::strncmp(text, "LPT", 3) == 0) &&
         text[3] >= '0' && text[3] <= '9';
}

bool isContainedName(const char* name) {
  auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
  // A leading separator or a drive prefix such as "C:" would leave the directory.
  if (isSeparator(name[0])) return false;
  bool driveLetter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  if (driveLetter && name[1] == ':') return false;
  for (const char* part = name;;) {
    const char* end = part;
    while (*end != '\0' && !isSeparator(*end)) ++end;
    // Windows drops trailing dots and spaces from each part of a path, so
    // ".. " or "..." is ".." there: a part of only dots and spaces with two
    // dots or more leaves the directory.
    int dots = 0;
    bool onlyDotsAndSpaces = true;
    for (const char* c = part; c < end; ++c) {
      if (*c == '.') {
        ++dots;
      } else if (*c != ' ') {
        onlyDotsAndSpaces = false;
      }
    }
    // A lone "." passes, since it stays in place; "..", ". ." and "..." are rejected.
    if (onlyDotsAndSpaces && dots >= 2) return false;
    // Each part is checked separately, so "data/nul.txt" is refused as well.
    if (isDeviceName(part, static_cast<size_t>(end - part))) return false;
    if (*end == '\0') return true;
    part = end + 1;
  }
}

bool isPlainFileName(const char* name) {
  // Unlike isContainedName, a separator anywhere makes the name fail, so only a single part
  // passes.
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  if (isDeviceName(name, std::strlen(name))) return false;
  return std::strpbrk(name, "/\\") == nullptr;
}

}  // namespace corvanth
