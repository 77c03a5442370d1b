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

// strchr also matches the string's terminating zero, so the explicit check keeps '\0' from
// counting as blank.
bool isBlank(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }

}  // namespace

int runPatchList(const uint8_t* data, size_t size) {
  const std::string path = scratchDir() + "/patch.lst";
  if (!writeWholeFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) {
    finding("cannot write the list");
  }
  PatchList list;
  // load must succeed on any bytes; rejected lines show up as missing entries, not as a false
  // result.
  if (!list.load(path)) finding("load returned false");
  const std::vector<PatchListEntry>& entries = list.entries();
  // Sorted by PatchListEntry's own operator<.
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
    // firstNewer must split the list where numbers pass version: with numbers 1, 2, 3 and version
    // 1, first is 1; with the highest number, it equals entries.size().
    size_t first = list.firstNewer(version);
    if (first > entries.size()) finding("firstNewer past the end");
    for (size_t i = 0; i < entries.size(); ++i) {
      // Widening both sides to int64_t compares number and version by value whatever their
      // signedness.
      if ((i >= first) != (int64_t{entries[i].number} > int64_t{version})) finding("firstNewer misplaced");
    }
  }
  return 0;
}

int runFtpListing(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t begin = 0;
  // Using <= also parses the text after the last newline, including an empty one: "a\n" gives "a",
  // then "" once begin reaches 2.
  while (begin <= text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    for (bool mlsd : {false, true}) {
      FtpListEntry entry;
      // Every line is tried as a LIST line and as an MLSD line, and a name either parser returns
      // must not be empty, "." or "..".
      bool named = mlsd ? parseMlsdLine(line, &entry) : parseListLine(line, &entry);
      if (named && (entry.name.empty() || entry.name == "." || entry.name == "..")) {
        finding("a listing line named '" + entry.name + "'");
      }
    }
    begin = end + 1;
  }
  for (bool mlsd : {false, true}) {
    ServerListing listing;
    // The whole text is also fed as one listing in each mode, and the names it keeps are checked
    // the same way.
    addListing(text, mlsd, &listing);
    for (const auto& [name, bytes] : listing.entries()) {
      if (name.empty() || name == "." || name == "..") finding("a listing holds '" + name + "'");
    }
  }
  return 0;
}

// Header lines, one per line break; what follows the final answer's head
// is fed too, as trailers. Each line is also read as a Content-Range value.
int runHttpResponse(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  HttpResponse response;
  HttpReply final;
  int finishing = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The line keeps its '\n'; a last piece without one is fed as it stands.
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, end - at);
    at = end;
    uint64_t first = 0, total = 0;
    // Each line goes to the Content-Range parser independently of the header state; parsed values
    // must fit in 63 bits.
    if (parseContentRange(line, &first, &total) &&
        (first > uint64_t{INT64_MAX} || total > uint64_t{INT64_MAX})) {
      finding("a Content-Range number passed 63 bits");
    }
    if (response.addHeaderLine(line)) {
      ++finishing;
      // A snapshot taken the moment the head completes, for the trailer check below.
      final = response.reply();
    }
    // finished() must become true exactly when addHeaderLine first returns true, and then stay
    // true.
    if (response.finished() != (finishing > 0)) finding("finished() disagrees with the lines");
  }
  if (finishing > 1) finding("the final head ended twice");
  const HttpReply& reply = response.reply();
  if (reply.lengthText.size() > HttpResponse::kMaxLengthText + 1) finding("a length text too long");
  if (reply.hasRange && reply.status != 206) finding("a range held outside a 206");
  // A body may be wanted only after a finished head with a status from 200 to 299.
  if (response.bodyWanted() && (!response.finished() || reply.status < 200 || reply.status >= 300)) {
    finding("a body wanted without a finished 2xx");
  }
  // Lines fed after the head completed must leave these six reply fields as they were at that
  // moment.
  if (finishing == 1 &&
      (reply.status != final.status || reply.hasLength != final.hasLength ||
       reply.lengthText != final.lengthText || reply.hasRange != final.hasRange ||
       reply.rangeFirst != final.rangeFirst || reply.rangeTotal != final.rangeTotal)) {
    finding("a line after the final head changed the reply");
  }
  return 0;
}

std::vector<std::string> seedPatchLists() {
  // Edge cases: a leading space and a minus sign, a zero, a plus sign with a tab and CRLF, the
  // 32-bit signed maximum, a number past 32 bits, a 300-byte line with no number and a 260-byte
  // name.
  return {"1 patch001.vpt\n2 patch002.cgz\n3 patch003.vpt comment\n",
          "  -5 minus.vpt\n0 zero.vpt\n+7\tseven.vpt\r\n2147483647 max.vpt\n99999999999 big.vpt\n",
          std::string(300, 'x') + "\n4 " + std::string(260, 'n') + "\n"};
}

std::vector<std::string> seedListings() {
  // A Unix LIST listing with a name holding a space and a link, a DOS-style listing, and MLSD
  // facts whose cdir and pdir lines carry the forbidden "." and "..".
  return {"total 8\r\n-rw-r--r--   1 ftp ftp   1234 Jan 01 12:00 patch001.vpt\r\n"
          "drwxr-xr-x   2 ftp ftp   4096 Jan 01 2020 dir name\r\n"
          "lrwxrwxrwx   1 ftp ftp      5 Jan 01 12:00 link -> x\r\n",
          "01-01-20  12:00PM       <DIR>          folder\r\n"
          "01-01-20  12:00PM                 5678 patch 002.vpt\r\n",
          "type=file;size=42;modify=20200101120000; patch003.vpt\r\n"
          "type=cdir; .\r\ntype=pdir; ..\r\ntype=dir; sub\r\n"};
}

std::vector<std::string> seedHttpResponses() {
  // Bytes after the head, interim 100 and 301 answers before a 200 with a padded plus-signed
  // length, a 404, a length past 32 bits, a 206 with a range and a trailer, and a range of unknown
  // total.
  return {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n\x01\x00",
          "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 301 Moved\r\nLocation: /x\r\n\r\n"
          "HTTP/1.1 200 OK\r\ncontent-length:   +12\r\n\r\n\x01",
          "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n",
          "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
          "HTTP/1.1 206 Partial\r\nContent-Range: bytes 10-19/20\r\nContent-Length: 10\r\n\r\n"
          "Trailer: x\r\n\r\n",
          "HTTP/1.1 206 Partial\r\nContent-Range: bytes 0-0/*\r\n\r\n"};
}

}  // namespace corvanth::fuzz
