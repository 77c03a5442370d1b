// The text the servers send: the patch list, FTP listings and HTTP answers.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "harness.h"
#include "net/ftp_listing.h"
#include "net/http_response.h"
#include "net/server_listing.h"
#include "session/patch_list.h"

namespace corvanth::fuzz {

namespace {

bool isBlank(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }

}  // namespace

int runPatchList(const uint8_t* data, size_t size) {
  const std::string path = scratchDir() + "/patch.lst";
  if (!writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) {
    finding("cannot write the list");
  }
  PatchList list;
  if (!list.load(path)) finding("load returned false");
  const std::vector<PatchListEntry>& entries = list.entries();
  if (!std::is_sorted(entries.begin(), entries.end())) finding("the list is not sorted");
  if (list.highestNumber() < 0) finding("the highest number is below zero");
  for (const PatchListEntry& entry : entries) {
    if (entry.number == 0) finding("an entry numbered 0");
    if (entry.number > list.highestNumber()) finding("an entry above the highest number");
    if (entry.fileName.empty() || entry.fileName.size() > PatchListEntry::kMaxNameLength) {
      finding("a name of " + std::to_string(entry.fileName.size()) + " bytes");
    }
    for (char c : entry.fileName) {
      if (c == '\0' || isBlank(c)) finding("a name holding white space or a zero byte");
    }
  }
  // The patches to apply start after every number not above the version.
  for (uint32_t version : {0u, 1u, static_cast<uint32_t>(list.highestNumber())}) {
    size_t first = list.firstNewer(version);
    if (first > entries.size()) finding("firstNewer past the end");
    for (size_t i = 0; i < entries.size(); ++i) {
      if ((i >= first) != (int64_t{entries[i].number} > int64_t{version})) finding("firstNewer misplaced");
    }
  }
  return 0;
}

int runFtpListing(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t begin = 0;
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    for (bool mlsd : {false, true}) {
      FtpListEntry entry;
      bool named = mlsd ? parseMlsdLine(line, &entry) : parseListLine(line, &entry);
      if (named && (entry.name.empty() || entry.name == "." || entry.name == "..")) {
        finding("a listing line named '" + entry.name + "'");
      }
    }
    begin = end + 1;
  }
  for (bool mlsd : {false, true}) {
    ServerListing listing;
    addListing(text, mlsd, &listing);
    for (const auto& [name, bytes] : listing.entries()) {
      if (name.empty() || name == "." || name == "..") finding("a listing holds '" + name + "'");
    }
  }
  return 0;
}

// Header lines up to the first empty one, then the body in pieces whose
// sizes the remaining bytes give.
int runHttpResponse(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  HttpResponse response;
  size_t at = 0;
  bool going = true;
  while (going && at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, end - at);
    at = end;
    bool wasAccepted = response.accepted();
    going = response.addHeaderLine(line);
    if (!going && wasAccepted) finding("an accepted answer refused a later line");
    if (response.accepted() && !wasAccepted) break;
  }
  if (!response.accepted()) {
    if (response.addBody(1)) finding("a body was taken before the headers were accepted");
    return 0;
  }
  if (response.expected() < 0) {
    // A negative length is accepted as the library reads it; nothing can complete it.
  }
  uint64_t total = 0;
  for (; at < text.size(); ++at) {
    size_t piece = static_cast<uint8_t>(text[at]) * 97u;
    if (!response.addBody(piece)) finding("a body piece was refused");
    total += piece;
    if (response.received() != total) finding("the body count went wrong");
  }
  if (response.complete() != (int64_t{response.expected()} == static_cast<int64_t>(total))) {
    finding("complete() disagrees with the count");
  }
  return 0;
}

std::vector<std::string> seedPatchLists() {
  return {"1 patch001.vpt\n2 patch002.cgz\n3 patch003.vpt comment\n",
          "  -5 minus.vpt\n0 zero.vpt\n+7\tseven.vpt\r\n2147483647 max.vpt\n99999999999 big.vpt\n",
          std::string(300, 'x') + "\n4 " + std::string(260, 'n') + "\n"};
}

std::vector<std::string> seedListings() {
  return {"total 8\r\n-rw-r--r--   1 ftp ftp   1234 Jan 01 12:00 patch001.vpt\r\n"
          "drwxr-xr-x   2 ftp ftp   4096 Jan 01 2020 dir name\r\n"
          "lrwxrwxrwx   1 ftp ftp      5 Jan 01 12:00 link -> x\r\n",
          "01-01-20  12:00PM       <DIR>          folder\r\n"
          "01-01-20  12:00PM                 5678 patch 002.vpt\r\n",
          "type=file;size=42;modify=20200101120000; patch003.vpt\r\n"
          "type=cdir; .\r\ntype=pdir; ..\r\ntype=dir; sub\r\n"};
}

std::vector<std::string> seedHttpResponses() {
  return {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n\x01\x00",
          "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n"
          "HTTP/1.1 200 OK\r\ncontent-length:   +12\r\n\r\n\x01",
          "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n",
          "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n"};
}

}  // namespace corvanth::fuzz
