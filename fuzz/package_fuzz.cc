// The two package stages over hostile bytes: the record stage run in a
// fresh game directory that must contain everything it creates (a symbolic
// link planted in it must not be followed), and the gzip stage.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "client/patch_client.h"
#include "harness.h"
#include "package/gzip_stage.h"
#include "package/package_format.h"
#include "package/package_unpacker.h"
#include "session/package_display.h"

namespace corvanth::fuzz {

namespace fs = std::filesystem;

namespace {

// records/package: the stream; records/game: the game directory, holding a
// link to records/trap. The stage runs with game as the current directory.
struct Sandbox {
  fs::path root, game, trap, stream;
  Sandbox() {
    // A directory of its own: other harnesses in the same process (the
    // regression test runs them all) leave their files in the scratch one.
    root = fs::path(scratchDir()) / "records";
    std::error_code ec;
    fs::create_directory(root, ec);
    game = root / "game";
    trap = root / "trap";
    stream = root / "package";
  }
  void reset() {
    std::error_code ec;
    fs::remove_all(game, ec);
    fs::remove_all(trap, ec);
    fs::create_directory(game, ec);
    fs::create_directory(trap, ec);
    fs::create_directory_symlink(trap, game / "link", ec);
    fs::current_path(game, ec);
    if (ec) finding("cannot enter the game directory");
  }
  // Everything outside the game directory is as it was, and the only link
  // in it is the planted one.
  void check() {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, ec)) {
      fs::path name = entry.path().filename();
      if (name != "game" && name != "trap" && name != "package") {
        finding("the stage created " + entry.path().string());
      }
    }
    if (!fs::is_empty(trap, ec)) finding("the stage wrote through a symbolic link");
    for (auto it = fs::recursive_directory_iterator(game, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (ec) break;
      if (it->is_symlink() && it->path() != game / "link") finding("the stage made a link");
    }
  }
};

std::string record(char code, const std::string& name, const std::string* content) {
  std::string out;
  out += code;
  out += static_cast<char>(name.size() + 1);
  out += name;
  out += '\0';
  if (content != nullptr) {
    uint32_t n = static_cast<uint32_t>(content->size());
    for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
    out += *content;
  }
  return out;
}

}  // namespace

int runPackageRecords(const uint8_t* data, size_t size) {
  static Sandbox sandbox;
  static PatchClient client;
  sandbox.reset();
  if (!writeWholeFile(sandbox.stream.string(), std::string_view(reinterpret_cast<const char*>(data), size))) {
    finding("cannot write the package");
  }
  PackageDisplay display(&client);
  unpackRecords(Env::defaultEnv(), sandbox.stream.c_str(), &display);
  sandbox.check();
  return 0;
}

int runGzipStage(const uint8_t* data, size_t size) {
  const std::string in = scratchDir() + "/gzip-in", out = scratchDir() + "/gzip-out";
  if (!writeWholeFile(in, std::string_view(reinterpret_cast<const char*>(data), size))) {
    finding("cannot write the package");
  }
  gzFile input = gzopen(in.c_str(), "rb");
  removeLeftover(Env::defaultEnv(), out);
  std::unique_ptr<RandomFile> output = Env::defaultEnv()->createNew(out);
  if (input == nullptr || output == nullptr) finding("cannot open the stage's files");
  bool copied = copyGzipStream(input, output.get());
  output.reset();
  // A whole, undamaged stream must come out as zlib alone inflates it.
  if (copied && size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) finding("inflateInit2");
    std::string plain, chunk(1 << 16, '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    int status = Z_OK;
    while (status == Z_OK) {
      z.next_out = reinterpret_cast<Bytef*>(chunk.data());
      z.avail_out = static_cast<uInt>(chunk.size());
      status = inflate(&z, Z_NO_FLUSH);
      plain.append(chunk.data(), chunk.size() - z.avail_out);
      if (plain.size() > (64u << 20)) break;
    }
    inflateEnd(&z);
    std::string got = readWholeFile(out);
    // Only the first member is compared: the stage may read concatenated ones too.
    if (status == Z_STREAM_END && got.compare(0, plain.size(), plain) != 0) {
      finding("the gzip stage's output differs from the stream's content");
    }
  }
  return 0;
}

std::vector<std::string> seedPackages() {
  const std::string a = "alpha", b(300, 'b'), empty;
  return {
      record(kRecordDirectory, "maps", nullptr) + record(kRecordFile, "maps\\a.txt", &a) +
          record(kRecordFile, "b.bin", &b) + record(kRecordEnd, "", nullptr),
      record(kRecordFile, "e.txt", &empty),
      record(kRecordDirectory, "x", nullptr) + record(kRecordDirectory, "x/y", nullptr) +
          record(kRecordFile, "x/y/z.txt", &a) + record(kRecordEnd, "", nullptr) + "trailing",
  };
}

std::vector<std::string> seedGzipStreams() {
  std::vector<std::string> seeds;
  for (const std::string& plain : seedPackages()) {
    const std::string path = scratchDir() + "/seed.gz";
    gzFile file = gzopen(path.c_str(), "wb");
    gzwrite(file, plain.data(), static_cast<unsigned>(plain.size()));
    gzclose(file);
    seeds.push_back(readWholeFile(path));
  }
  seeds.push_back("not a gzip stream at all");
  return seeds;
}

}  // namespace corvanth::fuzz
