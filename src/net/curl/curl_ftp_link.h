// The run's one anonymous, passive FTP connection on libcurl.
//
// Every listing and transfer goes through one easy handle, which keeps the
// control connection open between them; a connection the server dropped
// while idle is opened again by libcurl on the next call. Transfers are
// binary. The connection always goes straight to the server: an HTTP proxy
// named by the environment would answer FTP URLs itself, with pages that
// are no listing, so none is used for FTP.
#ifndef CORVANTH_NET_CURL_CURL_FTP_LINK_H_
#define CORVANTH_NET_CURL_CURL_FTP_LINK_H_

#include <curl/curl.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/transport.h"

namespace corvanth {

class CurlFtpLink : public FtpLink {
 public:
  // Connects to host ("name" or "name:port") and logs in anonymously.
  static std::unique_ptr<CurlFtpLink> connect(const std::string& host,
                                              const TransportLimits& limits,
                                              TransportResult* why);
  ~CurlFtpLink() override;
  CurlFtpLink(const CurlFtpLink&) = delete;
  CurlFtpLink& operator=(const CurlFtpLink&) = delete;

  TransportResult changeDirectory(const std::string& directory) override;
  TransportResult list(std::vector<FtpListEntry>* entries) override;
  TransportResult retrieve(const std::string& name, uint64_t from, ByteReceiver* body) override;
  TransportResult fileFacts(const std::string& name, FtpFileFacts* facts) override;

 private:
  CurlFtpLink(CURL* handle, std::string host, const TransportLimits& limits)
      : handle_(handle), host_(std::move(host)), limits_(limits) {}

  // The URL of a directory (ending in '/'), or of name in it.
  std::string urlOf(const std::string& directory, const std::string& name) const;
  // Prepares the handle for one command; the live connection stays.
  void prepare(const std::string& url);

  CURL* handle_;  // owned; holds the control connection
  std::string host_;
  TransportLimits limits_;
  std::string directory_;  // absolute when it starts with '/'; else from the login directory
  bool mlsdRefused_ = false;
};

}  // namespace corvanth

#endif  // CORVANTH_NET_CURL_CURL_FTP_LINK_H_
