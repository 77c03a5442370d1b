// The transport of the run and HTTP downloads of the web server's small
// files, and the mirror list beside them.
//
// A download succeeds only when the server answered 2xx with a Content-Length
// and delivered exactly that many bytes; then, and only then, the local file
// is replaced. Any other outcome leaves the copy from an earlier run serving;
// the bytes that did arrive stay staged for the next attempt.
#include <cstdio>
#include <string>
#include <vector>

#include "client/patch_client.h"
#include "net/file_fetch.h"
#include "net/staged_download.h"
#include "net/url_path.h"
#include "platform/own_program.h"

namespace corvanth {

namespace {

constexpr size_t kUrlBufferSize = 1024;

}  // namespace

bool PatchClient::openInternet() {
  if (internet_ == nullptr) {
    TransportLimits limits;
    limits.connectSeconds = transferLimits_.connectSeconds;
    limits.stallSeconds = transferLimits_.stallSeconds;
    internet_ = Transport::open(limits);
  }
  return internet_ != nullptr;
}

void PatchClient::closeInternet() {
  ftp_.reset();
  internet_.reset();
}

bool PatchClient::mayReplace(const char* name) {
  // A file the player made read-only, or that another program holds, stays
  // as it is, as it would if it were written in place.
  // The running client's own file opens for no one; it moves aside instead.
  if (!env_->fileExists(name)) return true;
  if (env_->isReadOnly(name)) return false;
  return isOwnProgramFile(name) || env_->openRead(name) != nullptr;
}

bool PatchClient::downloadHttpFile(const char* host, const char* directory, const char* name,
                                   uint64_t maxBytes) {
  lastHttpStatus_ = 0;
  lastFetchFailure_ = {FailureKind::noAnswer, 0, "no internet session"};
  if (internet_ == nullptr) return false;
  // A URL must fit kUrlBufferSize with its terminating zero.
  char url[kUrlBufferSize];
  int length = std::snprintf(url, sizeof url, "http://%s%s/%s", host, directory, name);
  lastFetchFailure_ = {FailureKind::refusedPath, 0, "the URL is too long"};
  if (length < 0 || static_cast<size_t>(length) >= sizeof url) return false;
  if (!mayReplace(name)) {
    lastFetchFailure_ = {env_->isReadOnly(name) ? FailureKind::readOnly : FailureKind::inUse, 0,
                         name};
    return false;
  }
  std::string escapedUrl = std::string("http://") + host + escapeUrlPath(directory) + "/" +
                           escapeUrlPath(name);

  StagedDownload staging(env_, name);
  DownloadTarget target;
  target.env = env_;
  target.staging = &staging;
  TransferLimits limits = transferLimits_;
  limits.maxFileBytes = maxBytes;
  FileFetch fetch(this, limits, name, &target);
  fetch.addHttpSource(internet_.get(), escapedUrl);
  const bool fetched = fetch.run();
  bytesFetched_ += fetch.fetched();
  lastHttpStatus_ = fetch.httpStatus();
  lastFetchFailure_ = fetch.failure();
  if (!fetched) return false;
  if (!staging.commitTo(name)) {
    lastFetchFailure_ = lastFileFailure();
    if (!lastFetchFailure_.failed()) lastFetchFailure_.kind = FailureKind::ioError;
    return false;
  }
  return true;
}

bool PatchClient::loadMirrorList(const char* host, const char* directory) {
  mirrors_.clear();
  if (internet_ == nullptr) return false;
  std::string url = std::string("http://") + host + escapeUrlPath(directory) + "/" +
                    MirrorList::kFileName;
  std::vector<uint8_t> text;
  DownloadTarget target;
  target.memory = &text;
  // Straight into memory: a list of an earlier run is never used again.
  TransferLimits limits = transferLimits_;
  limits.attempts = 1;
  limits.maxFileBytes = kMirrorListLimit;
  FileFetch fetch(this, limits, MirrorList::kFileName, &target);
  fetch.addHttpSource(internet_.get(), url);
  const bool fetched = fetch.run();
  bytesFetched_ += fetch.fetched();
  if (!fetched) {
    if (fetch.failure().kind == FailureKind::tooLarge) {
      log("%s: refused, over its limit of %llu bytes; patch files come from the FTP server",
          MirrorList::kFileName, static_cast<unsigned long long>(kMirrorListLimit));
    }
    return false;
  }
  mirrors_.parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  return mirrors_.size() > 0;
}

}  // namespace corvanth
