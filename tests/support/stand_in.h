#pragma once
// The stand-in REST server for one test: a fresh data folder, 127.0.0.1 on a free port, the
// console kept in memory. Link kv_rest to use it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/compression.h"
#include "platform/json.h"
#include "rest/stand_in_server.h"
#include "support/temp_database.h"

namespace kv::test {

class StandIn {
 public:
  explicit StandIn(std::optional<std::string> fixedOtp = std::nullopt, kv::server::ConnectionLimits connections = {})
      : folder_(makeTempFolder("kv-server-")),
        server_({.dataFolder = folder_,
                 .fixedOtp = std::move(fixedOtp),
                 .console =
                     [this](const std::string& line) {
                       std::lock_guard lock(mutex_);
                       console_.push_back(line);
                     },
                 .onRequest =
                     [this](const std::string& method, const std::string& path,
                            const std::map<std::string, std::string>& headers) {
                       std::lock_guard lock(mutex_);
                       requests_.push_back(Request{method, path, headers});
                     },
                 .connections = connections,
                 .refuse =
                     [this](const std::string& method, const std::string& path,
                            const std::map<std::string, std::string>& headers)
                     -> std::optional<kv::server::StandInOptions::Refusal> {
                       std::lock_guard lock(mutex_);
                       return refuse_ ? refuse_(method, path, headers) : std::nullopt;
                     }}) {
    port_ = server_.start(0);
    if (port_ <= 0) throw std::runtime_error("the stand-in server cannot bind");
  }
  ~StandIn() {
    server_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int port() const { return port_; }
  // Refuses the requests `refuse` answers for (see StandInOptions::refuse); none: refuses nothing.
  using Refuse = std::function<std::optional<kv::server::StandInOptions::Refusal>(
      const std::string& method, const std::string& path, const std::map<std::string, std::string>& headers)>;
  void refuseWhen(Refuse refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = std::move(refuse);
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& folder() const { return folder_; }
  kv::server::StandInServer& server() { return server_; }

  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
  };
  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The requests made to one path.
  std::vector<Request> requests(const std::string& path) const {
    std::vector<Request> out;
    for (auto& r : requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  std::vector<std::string> console() const {
    std::lock_guard lock(mutex_);
    return console_;
  }
  // The code of the last line of the outbox ("... OTP 123456").
  std::string lastOtp() const {
    std::ifstream in(server_.outboxPath());
    std::string line, last;
    while (std::getline(in, line))
      if (!line.empty()) last = line;
    return last.size() >= 6 ? last.substr(last.size() - 6) : std::string();
  }

  // The text of a change set the server merged: as it is in the file, or decompressed (a set
  // that came in pieces is kept in Zstandard frames).
  static std::string mergedText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.extension() != ".zst") return kept;
    std::string text;
    kv::platform::decompressZstd(kept, std::size_t{1} << 31, text);
    return text;
  }
  static kv::Json merged(const std::filesystem::path& file) { return kv::Json::parse(mergedText(file)); }

 private:
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::vector<std::string> console_;
  std::vector<Request> requests_;
  Refuse refuse_;
  kv::server::StandInServer server_;
  int port_ = -1;
};

}  // namespace kv::test
