// GameFixture and the builders of archives and packages for whole runs.
#include "game_fixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "client/patch_client.h"
#include "archive/byte_source.h"
#include "archive/resource_archive.h"
#include "support/archive_builder.h"

namespace corvanth {

namespace {

// Low byte first: 0x01020304 becomes the bytes 04 03 02 01.
void put32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

void mkdirs(const std::string& path) { std::filesystem::create_directories(path); }

// Names that isFileEntryName accepts keep their content; all others become directory entries with
// their content dropped. A hole is added only for a nonzero gap.
std::string buildArchive(uint32_t version, const std::vector<GameEntry>& entries, uint32_t gap) {
  ArchiveBuilder builder(version);
  for (const GameEntry& e : entries) {
    if (isFileEntryName(e.name.c_str())) {
      builder.add(e.name, e.content);
    } else {
      builder.addDirectory(e.name);
    }
  }
  if (gap != 0) builder.addHole(gap);
  return builder.build().str();
}

}  // namespace

std::string archive20(const std::vector<GameEntry>& entries, uint32_t slack) {
  // The slack goes after the builder's output, behind the table, so the file grows by exactly
  // slack filler bytes.
  return buildArchive(kVersion200, entries, 0) + std::string(slack, '\x5A');
}

std::string archive1x(const std::vector<GameEntry>& entries, uint32_t gap) {
  return buildArchive(0x101, entries, gap);
}

bool readArchive(const std::string& path, Contents* contents, uint32_t* version) {
  FileByteSource source;
  ResourceArchive archive;
  if (!source.openRead(path) || !archive.open(&source)) return false;
  *contents = plainContents(&archive);
  // False also covers bytes that do not parse as an archive. Directory entries are dropped so the
  // map compares with file-only Contents.
  std::erase_if(*contents, [](const auto& entry) { return !isFileEntryName(entry.first.c_str()); });
  if (version != nullptr) *version = archive.version();
  return true;
}

std::string packageBytes(const std::vector<PackageRecord>& records) {
  std::string stream;
  // Each record is 'd' or 'f', then one byte holding the name length plus one, the name, a zero,
  // and for files a 4-byte little-endian size and the content. File "a" with "xy" gives 'f', 2,
  // 'a', 0, 02 00 00 00, 'x', 'y'.
  for (const PackageRecord& r : records) {
    stream.push_back(r.directory ? 'd' : 'f');
    stream.push_back(static_cast<char>(r.name.size() + 1));
    stream += r.name;
    stream.push_back('\0');
    if (!r.directory) {
      put32(&stream, r.content.size());
      stream += r.content;
    }
  }
  // The end record is an 'e' record with an empty name. The length 3 keeps the embedded zero,
  // where the char pointer constructor would stop.
  stream += std::string("e\x01\0", 3);
  // A gzip member: deflate with the gzip wrapper.
  z_stream z{};
  // Window bits of 15 + 16 give a gzip header and trailer instead of the zlib wrapper.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // Sized from deflateBound with spare room, so the single Z_FINISH call writes the whole member;
  // total_out then trims the rest.
  std::string out(deflateBound(&z, stream.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(stream.data());
  z.avail_in = stream.size();
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string versionBytes(uint32_t version) {
  std::string out;
  put32(&out, version);
  return out;
}

std::string msg(int number) {
  // Created on the first call and shared by every msg call; it is always US English, whatever
  // language a run uses.
  static PatchClient* catalog = new PatchClient(Env::defaultEnv(), Language::usEnglish);
  return catalog->message(number);
}

std::string msg(int number, const std::string& arg) {
  char buffer[1024];
  // The catalog text is the printf format; the buffer cuts the result to 1023 characters.
  std::snprintf(buffer, sizeof buffer, msg(number).c_str(), arg.c_str());
  return buffer;
}

std::string msg(int number, const std::string& arg1, const std::string& arg2) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, msg(number).c_str(), arg1.c_str(), arg2.c_str());
  return buffer;
}

GameFixture::GameFixture() {
  gameDir_ = root_.file("game");
  webDir_ = root_.file("web");
  // ftpRoot is root/ftp, so files put here are served under the kFtpDirectory path.
  ftpDir_ = root_.file("ftp/") + kFtpDirectory;
  mkdirs(gameDir_);
  mkdirs(webDir_);
  mkdirs(ftpDir_);
}

std::string GameFixture::game(const std::string& name) const { return gameDir_ + "/" + name; }
std::string GameFixture::web(const std::string& name) const { return webDir_ + "/" + name; }
std::string GameFixture::ftp(const std::string& name) const { return ftpDir_ + "/" + name; }

void GameFixture::putGame(const std::string& name, const std::string& bytes) const {
  writeFile(game(name), bytes);
}
void GameFixture::putWeb(const std::string& name, const std::string& bytes) const {
  writeFile(web(name), bytes);
}
void GameFixture::putFtp(const std::string& name, const std::string& bytes) const {
  writeFile(ftp(name), bytes);
}

void GameFixture::publish(const std::string& patchList, const std::string& gate) const {
  putWeb("patch_allow.txt", gate);
  putWeb("notice_patch.txt", "Patch notice\n");
  putWeb("notice_close.txt", "Closed notice\n");
  putWeb("patch2.txt", patchList);
}

::testing::AssertionResult GameFixture::startServers(int webPort, int ftpPort) {
  ::testing::AssertionResult started = web_.port(webPort).root(webDir_).prefix("/patch").start();
  if (!started) return started;
  return ftp_.port(ftpPort).root(ftpRoot()).start();
}

RunRecord runClient(const std::string& gameDir, const RunOptions& options) {
  // The client names its files relatively, such as "sdata.vdt", so the run needs gameDir as its
  // current directory.
  ScopedCurrentDir inside(gameDir);
  RecordingDialogHost host;
  for (BoxAnswer answer : options.answers) host.queueAnswer(answer);
  PatchClient client(options.env != nullptr ? options.env : Env::defaultEnv(),
                     options.language);
  PatchConfig::assign(client.settings().webHost, options.webHost.c_str());
  PatchConfig::assign(client.settings().ftpHost, options.ftpHost.c_str());
  client.setRepackOnly(options.repackOnly);
  client.setRepairOnly(options.repair);
  // Retries keep their number but not their pauses: a run against a server
  // that is down would otherwise wait 14 s per file.
  client.transferLimits().firstPauseSeconds = 0.01;
  if (options.publicKey != nullptr) client.setOperatorPublicKey(options.publicKey);
  if (options.nextPublicKey != nullptr) client.setNextOperatorPublicKey(options.nextPublicKey);
  // The init message starts the worker as the dialog would. joinWorker waits for it, so every host
  // call is recorded before the record is built.
  client.handleDialogMessage(&host, kMessageInitDialog, 0, 0);
  client.joinWorker();

  RunRecord record;
  // Progress texts: transfers (connecting, sizes, counts), the save's
  // entries and the repack's bytes, with or without the plan's "Patch n / m".
  static const std::regex transferLine(
      "(Patch [0-9]+ / [0-9]+: )?"
      "(.* - [0-9]+/-?[0-9]+|.* - [0-9][0-9.]* [kMGT]?B( / [0-9][0-9.]* [kMGT]?B)?"
      "|Connecting to the server for .*|.*: the transfer was interrupted\\..*"
      "|Writing the game data - [0-9,]+ / [0-9,]+ entries)");
  // regex_match must cover the whole text. "Patch 2 / 5: a.vpt - 10/200" and "a.vpt - 10/-1" are
  // dropped; any other text stays in status.
  for (const std::string& text : host.textsOf(kStatusLine)) {
    if (!std::regex_match(text, transferLine)) record.status.push_back(text);
  }
  record.lastStatus = host.textOf(kStatusLine);
  // lastStep comes from the filtered list and lastStatus from the final text, so the two differ
  // when the run ended on a transfer line.
  record.lastStep = record.status.empty() ? std::string() : record.status.back();
  record.boxes = host.boxes();
  record.notice = host.textOf(kNoticeBox);
  record.button = host.textOf(kStartButton);
  for (const RecordingDialogHost::Call& c : host.calls()) {
    if (c.kind == RecordingDialogHost::Call::kEnable && c.control == kStartButton) {
      record.buttonEnabled = c.value != 0;
    }
  }
  record.done = client.patchingDone();
  record.completed = client.runCompleted();
  record.position = host.positionOf(kProgressBar);
  record.range = host.rangeOf(kProgressBar);
  return record;
}

int unusedPort() {
  // Port 0 on loopback lets the kernel choose a free port, which getsockname reads back; closing
  // the socket leaves nothing listening there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace corvanth
