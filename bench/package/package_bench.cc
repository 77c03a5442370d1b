// Builds a large compressed package, or unpacks one the way a patch run does.
//   package_bench make PACKAGE TOTAL_BYTES FILES
//   package_bench unpack GAME_DIR NAME
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "client/patch_client.h"

namespace corvanth {

// The session names the patch before it unpacks it.
namespace {

// makePackage writes one 'd' record for each of these directories before any file, and file f goes
// into directory f % 20.
constexpr int kDirectories = 20;

// True only when gzwrite reports that it took the whole string.
bool put(gzFile out, const std::string& bytes) {
  return gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) ==
         static_cast<int>(bytes.size());
}

// Lays out one record: the code byte, one length byte counting the name plus its closing zero, the
// name, then the zero; record('d', "dir3") gives 'd', 5, "dir3", '\0', seven bytes in all.
std::string record(char code, const std::string& name) {
  std::string r;
  r += code;
  r += static_cast<char>(name.size() + 1);
  r += name;
  r += '\0';
  return r;
}

// Text-like content from a small vocabulary, so it compresses about as
// well as game data files do (about 4:1).
void fillContent(std::string* content, size_t size, uint64_t* seed) {
  static const char* const kWords[] = {
      "sword ", "shield ", "potion ", "dragon ", "castle ", "quest ", "gold ",
      "armor ", "forest ", "river ", "mage ", "knight ", "spell ", "dungeon ",
      "12 ", "305 ", "7781 ", "0x1f ", "level ", "map\n", "npc ", "item ",
      "skill ", "effect ", "north ", "south ", "east ", "west ", "=", ";\n",
      "\t", "hp ",
  };
  content->clear();
  while (content->size() < size) {
    *seed = *seed * 6364136223846793005ULL + 1442695040888963407ULL;
    content->append(kWords[(*seed >> 33) % (sizeof kWords / sizeof kWords[0])]);
    // About one word in eight, when bits 20 to 22 are all zero, is followed by one byte from bits
    // 40 to 47, which may be any of the 256 values.
    if (((*seed >> 20) & 7) == 0) content->push_back(static_cast<char>(*seed >> 40));
  }
  // The last word can run past size, so the string is cut back to exactly size bytes.
  content->resize(size);
}

int makePackage(const char* path, uint64_t total, int files) {
  gzFile out = gzopen(path, "wb6");
  if (out == nullptr) return 1;
  // A 256 KiB buffer lets zlib take the many small record writes in larger pieces.
  gzbuffer(out, 256 * 1024);
  bool ok = true;
  for (int d = 0; d < kDirectories; ++d) ok = ok && put(out, record('d', "dir" + std::to_string(d)));
  uint64_t each = total / static_cast<uint64_t>(files);
  uint64_t seed = 42;
  std::string content;
  for (int f = 0; f < files && ok; ++f) {
    // The last file takes the remainder: with total 1000 and 3 files, each is 333, so the files
    // get 333, 333 and 334.
    uint64_t size = f + 1 == files ? total - each * static_cast<uint64_t>(files - 1) : each;
    fillContent(&content, size, &seed);
    std::string name = "dir" + std::to_string(f % kDirectories) + "\\file" + std::to_string(f) + ".dat";
    std::string header = record('f', name);
    // The size follows the 'f' record as four bytes, lowest first, and then the content itself.
    for (int shift = 0; shift < 32; shift += 8) header += static_cast<char>(size >> shift);
    ok = put(out, header) && put(out, content);
  }
  ok = ok && put(out, record('e', ""));
  // gzclose writes out the last compressed data, so its result counts as much as the writes.
  return gzclose(out) == Z_OK && ok ? 0 : 1;
}

int unpack(const char* gameDir, const char* name) {
  // Moves the process into the game directory so that the client resolves its relative paths
  // there; this overload throws if the directory cannot be entered.
  std::filesystem::current_path(gameDir);
  PatchClient client(Env::defaultEnv(), Language::usEnglish);
  client.setCurrentPatchName(name);
  return client.unpackPackage(name, true) ? 0 : 1;
}

}  // namespace
}  // namespace corvanth

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
    return corvanth::makePackage(argv[2], std::strtoull(argv[3], nullptr, 10),
                                 std::atoi(argv[4]));
  }
  if (argc == 4 && std::strcmp(argv[1], "unpack") == 0) {
    return corvanth::unpack(argv[2], argv[3]);
  }
  std::fprintf(stderr, "usage: %s make PACKAGE TOTAL_BYTES FILES | unpack GAME_DIR NAME\n",
               argv[0]);
  return 2;
}
