#include "rest/stand_in_server.h"

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "builder/base64.h"
#include "builder/business_builder.h"
#include "data/data_sync.h"
#include "data/validations.h"
#include "db/book_check.h"
#include "db/database.h"
#include "platform/clock.h"
#include "platform/compression.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/uuid.h"
#include "rest/guarded_http_server.h"
#include "rest/server_copy.h"
#include "rest/transfer_reception.h"
#include "rest/user_directory.h"

namespace kv::server {

// The data files compiled into the program (server/data), keyed by their relative path.
const std::map<std::string, std::string_view>& embeddedFiles();

namespace {

namespace fs = std::filesystem;
using kv::Json;

constexpr size_t kMaxBody = size_t{512} << 20;  // a large book as Base64 in one request
constexpr std::int64_t kMaxPieces = 1'000'000;    // of one transfer in pieces
// The body of a request made without a session key (signing in), and the most of a body read (and
// dropped unparsed) from a request without a key the server issued.
constexpr size_t kSmallBody = size_t{64} << 10;
constexpr size_t kBodyReadWithoutKey = size_t{64} << 10;
constexpr const char* kSessionEnded = "Your session has ended. Please sign in again.";
constexpr const char* kTooDeep = "The request's data is nested too deeply";
constexpr const char* kDbName = "RE_ZARIRARO.db";
// The merged sets kept per user: the newest kKeptMerges, and of those only as many of the newest as
// come to kKeptMergeBytes (the newest is always kept, however large); none before the user's copy
// holds it.
constexpr std::size_t kKeptMerges = 20;
constexpr std::uintmax_t kKeptMergeBytes = std::uintmax_t{256} << 20;

// A refusal: answered with this status and message in the envelope.
struct Refusal {
  int status;
  std::string message;
  Json user = nullptr;  // what the refusal tells beside its message
};

Json envelope(int status, const std::string& message, Json user) {
  return Json{{"status", status}, {"message", message}, {"data", Json{{"user", std::move(user)}}}};
}

std::string text(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) throw Refusal{400, std::string(key) + " must be a text"};
  return it->get<std::string>();
}

std::int64_t integer(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_number_integer()) throw Refusal{400, std::string(key) + " must be a whole number"};
  return it->get<std::int64_t>();
}

std::string dateText(std::int64_t millis) {
  const auto local = kv::platform::toLocalDateTime(millis);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.year, local.month, local.day);
  return buf;
}

// "yyyy-MM-dd" as local noon of that day, in milliseconds.
std::optional<std::int64_t> parseDate(const std::string& s) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
  if (y < 1900 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  kv::platform::LocalDateTime local;
  local.year = y;
  local.month = m;
  local.day = d;
  local.hour = 12;
  const std::int64_t ms = kv::platform::fromLocalDateTime(local);
  if (dateText(ms) != s) return std::nullopt;  // 31 February and the like
  return ms;
}

std::vector<std::uint8_t> readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + file.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Written to a new owner-only file, synced, and renamed into place.
void writeAtomically(const fs::path& file, const void* data, size_t size) {
  kv::platform::makePrivateFolder(file.parent_path());
  kv::platform::writeFileDurably(file, std::string_view(static_cast<const char*>(data), size));
}

// The businesses of a book (its user_business rows).
std::vector<std::string> businessesIn(const fs::path& file) {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT DISTINCT business_uuid FROM user_business WHERE business_uuid <> ''", -1, &st,
                           nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        if (const unsigned char* t = sqlite3_column_text(st, 0)) out.emplace_back(reinterpret_cast<const char*>(t));
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

constexpr const char* kAnotherAccountsSet = "This change set belongs to another account";
constexpr const char* kBackupMovedOn =
    "The cloud backup was replaced by another computer after this one last restored or backed up";

std::string localTimeText(std::int64_t millis) {
  const auto l = kv::platform::toLocalDateTime(millis);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", l.year, l.month, l.day, l.hour, l.minute, l.second);
  return buf;
}

// One request of a transfer in pieces: the headers "x-transfer-id" (a uuid the client chose for
// the transfer), "x-transfer-piece" (from 0) and "x-transfer-last" ("1" on the last piece, else
// "0"). Each piece is answered before the client sends the next, so the client sizes each piece
// by how the ones before went and the count is known only at the last.
struct TransferPiece {
  std::string id;
  std::int64_t piece = 0;
  bool last = false;
};

std::optional<TransferPiece> transferPieceOf(const httplib::Request& req) {
  if (!req.has_header("x-transfer-id")) return std::nullopt;
  TransferPiece t;
  t.id = req.get_header_value("x-transfer-id");
  const std::string piece = req.get_header_value("x-transfer-piece");
  const std::string last = req.get_header_value("x-transfer-last");
  if (piece.empty() || piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos ||
      (last != "0" && last != "1") || !kv::platform::isUuidText(t.id))
    throw Refusal{400, "The transfer's pieces are not numbered"};
  t.piece = std::stoll(piece);
  t.last = last == "1";
  if (t.piece >= kMaxPieces) throw Refusal{400, "The transfer's pieces are not numbered"};
  return t;
}

// Work a handler leaves to be done before its answer goes, on this request's thread: the answer's
// envelope is sent once it is done, blanks (which a JSON reader passes over) going meanwhile every
// second so that the client's time-out, which counts silence, never runs out while it waits.
thread_local std::function<void()> answerAfter;

}  // namespace

struct StandInServer::Impl {
  StandInOptions options;
  GuardedHttpServer http;
  UserDirectory users;  // safe from any thread
  std::mutex outboxMutex;
  std::atomic<std::uint64_t> mergeCount{0};
  // Folds each change set taken into the user's copy, behind the requests.
  CopyKeeper copies{options.dataFolder / "merges", options.dataFolder / "copies", {kKeptMerges, kKeptMergeBytes}};

  explicit Impl(StandInOptions o)
      : options(std::move(o)),
        http(options.connections),
        users(options.dataFolder, [] { return kv::platform::nowMillis(); },
              options.fixedOtp ? UserDirectory::CodeSource([code = *options.fixedOtp] { return code; })
                               : UserDirectory::CodeSource()) {
    // Owner-only, also a folder made by an earlier version; what a stopped server left in its
    // checking folder goes.
    kv::platform::makePrivateFolder(options.dataFolder);
    kv::platform::tightenPrivateFolder(options.dataFolder);
    std::error_code ignored;
    fs::remove_all(options.dataFolder / "tmp", ignored);
    http.set_payload_max_length(kMaxBody);
    // An answer goes at once, not held back until the client acknowledges what came before it
    // (which it delays): a transfer's pieces wait on each answer.
    http.set_tcp_nodelay(true);
    // A request is looked at as soon as its head is in, before any of its body is read: one to a
    // path the server does not serve, one whose body would pass its endpoint's limit, and one
    // with a large body but no key the server issued are refused at once (the connection then
    // closes), and so at once to a client that waits for the go-ahead ("Expect: 100-continue").
    http.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (!refusedOnItsHead(req, res)) return 100;  // seen as its routing begins
      seen(req);
      return res.status;
    });
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      seen(req);
      return refusedOnItsHead(req, res) ? httplib::Server::HandlerResponse::Handled
                                        : httplib::Server::HandlerResponse::Unhandled;
    });
    // A body holds its connection's slot only for a request with a key the server issued: any
    // other's connection goes first when an address's connections are full.
    http.setBodyHoldsSlot([this](const httplib::Request& req) {
      const auto known = served.find(req.path);
      return known != served.end() && known->second.keyed && keyIssued(req);
    });
    routes();
  }

  // What the server serves: by path, the method, whether the session key is needed, and the
  // largest body it takes.
  struct Served {
    std::string method;
    bool keyed = true;
    std::size_t largestBody = kMaxBody;
  };
  std::map<std::string, Served> served;

  // Shows the request to the onRequest option (each once, as its routing begins, whether it is
  // served or refused).
  void seen(const httplib::Request& req) {
    if (options.onRequest) options.onRequest(req.method, req.path, lowerCaseHeaders(req));
  }
  static std::map<std::string, std::string> lowerCaseHeaders(const httplib::Request& req) {
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      headers[lower] = value;
    }
    return headers;
  }

  // Whether the request is refused on its head alone; `res` then holds the answer.
  bool refusedOnItsHead(const httplib::Request& req, httplib::Response& res) {
    const auto known = served.find(req.path);
    if (known == served.end() || known->second.method != req.method) {
      refuseAtOnce(res, 404, 404, "There is nothing here");
      return true;
    }
    const std::string length = req.get_header_value("Content-Length");
    // A body goes with its length: one sent in chunks of unknown total is not taken.
    if (req.has_header("Transfer-Encoding") || (req.method == "POST" && length.empty())) {
      refuseAtOnce(res, 411, 411, "The request does not say its length");
      return true;
    }
    if (length.size() > 18 || length.find_first_not_of("0123456789") != std::string::npos ||
        (!length.empty() && std::stoull(length) > known->second.largestBody)) {
      say(req.method + " " + req.path + " of " + length + " bytes -> 413");
      refuseAtOnce(res, 413, 413, "The data is too large to send in one request");
      return true;
    }
    // A change set sent whole is parsed whole, at many times its size: no more than a piece holds.
    if (req.path == "/user/mergeDeviceTxns" && !req.has_header("x-transfer-id") && !length.empty() &&
        std::stoull(length) > kLargestPieceText) {
      say(req.method + " " + req.path + " of " + length + " bytes in one piece -> 413");
      refuseAtOnce(res, 413, 413, "The data is too large to send in one request");
      return true;
    }
    // A body is read only with a key the server issued: a small one is read and dropped unparsed
    // (the connection goes on), a larger one refused before it is read.
    if (known->second.keyed && !length.empty() && std::stoull(length) > kBodyReadWithoutKey && !keyIssued(req)) {
      refuseAtOnce(res, 200, 401, kSessionEnded);
      return true;
    }
    return false;
  }
  bool keyIssued(const httplib::Request& req) {
    return users.findBySessionKey(req.get_header_value("x-auth-key")).has_value();
  }
  static void refuseAtOnce(httplib::Response& res, int http, int status, const std::string& message) {
    // Its body unread, the connection ends with the answer.
    GuardedHttpServer::endAfterThisAnswer();
    res.status = http;
    res.set_header("Connection", "close");
    res.set_content(envelope(status, message, nullptr).dump(), "application/json");
  }

  // What one user's requests share: the changes to the user's folders, made one at a time, and
  // the memory a transfer's pieces are decompressed into and written from. Different users'
  // requests never wait for one another; a book is checked outside any lane.
  struct Lane {
    std::mutex mutex;
    std::string inflated;  // the last piece decompressed
    // The writing of the last decompressed piece, left to a thread while its answer went: every
    // piece waits for it before it touches a transfer. A piece that could not be written ends its
    // transfer (its next piece finds it gone).
    std::string beingWritten;  // the piece it writes from (it outlives the writing)
    fs::path writingFolder;
    std::future<void> writing;
    // The transfer whose last piece was taken last: its answer may have been lost on the way.
    std::string lastTaken;
  };
  std::mutex lanesMutex;
  std::map<std::string, std::shared_ptr<Lane>> lanes;  // by user uuid
  std::set<std::string> settingUp;                      // users whose set-up is under way
  std::shared_ptr<Lane> laneOf(const UserRecord& u) {
    std::lock_guard lock(lanesMutex);
    auto& lane = lanes[u.uuid];
    if (!lane) lane = std::make_shared<Lane>();
    return lane;
  }

  // A body as it was sent: as it is, or decompressed (Content-Encoding "zstd") into the lane's
  // memory (held with its lane). Any other coding is refused, and so is a body that would
  // decompress past what a piece may hold.
  // `padded`: the text's memory goes on far enough to be read where it lies (kParserPadding).
  // `frames`: the frames it came in, when it came compressed (they point into the request).
  struct BodyText {
    std::string_view text;
    bool padded = false;
    std::vector<kv::platform::ZstdFrame> frames;
  };
  static BodyText bodyText(const httplib::Request& req, Lane& lane) {
    const std::string encoding = req.get_header_value("Content-Encoding");
    if (encoding.empty() || encoding == "identity") return {req.body, false, {}};
    if (encoding != kv::platform::kZstdEncoding) throw Refusal{415, "The data is sent in a form the server cannot read"};
    try {
      kv::platform::decompressZstd(req.body, kLargestPieceText, lane.inflated, kParserPadding);
    } catch (const kv::platform::DecompressError&) {
      throw Refusal{400, "The data could not be read. Please try again."};
    }
    return {lane.inflated, true, kv::platform::zstdFrames(req.body)};
  }

  void writingDone(Lane& lane) {
    if (!lane.writing.valid()) return;
    try {
      lane.writing.get();
    } catch (const std::exception& e) {
      say(std::string("a piece could not be written: ") + e.what());
      std::error_code ec;
      fs::remove_all(lane.writingFolder, ec);
    }
  }
  // A transfer ended: the memory of its pieces goes (a server holds none between transfers).
  void transferEnded(Lane& lane) {
    writingDone(lane);
    lane.inflated = std::string();
    lane.beingWritten = std::string();
  }

  // A transfer's folder, in the user's folder of unfinished transfers.
  fs::path transferFolder(const UserRecord& u, const TransferPiece& t) const {
    if (!kv::platform::isUuidText(u.uuid)) throw std::runtime_error("A user uuid is not safe as a folder name");
    return options.dataFolder / "transfers" / u.uuid / t.id;
  }
  // Adds one piece to its transfer; a transfer's first piece also clears the user's transfers left
  // unfinished for a day. A refused piece ends its transfer. After the last piece, the whole is
  // moved to `into` and the transfer's folder goes. `frames`: those the piece came in, when it
  // came compressed.
  // `accept` sees the piece once it is read and may refuse it (the transfer then ends).
  // Called with the lane held.
  void receivePiece(Lane& lane, const UserRecord& u, const TransferPiece& t, TransferReception::Kind kind,
                    std::string_view piece, const fs::path& into, bool padded = false,
                    std::vector<kv::platform::ZstdFrame> frames = {},
                    const std::function<void(const TransferReception::Checked&)>& accept = {},
                    const std::function<void(std::string_view piece, bool padded)>& alsoAfterWriting = {}) {
    const fs::path folder = transferFolder(u, t);
    std::error_code ec;
    try {
      TransferReception reception(folder, kind);
      // Read and checked while the piece before it may still be being written.
      TransferReception::Checked checked = reception.check(piece, padded);
      if (accept) accept(checked);
      checked.frames = std::move(frames);
      writingDone(lane);
      if (t.piece == 0) {
        const auto dayAgo = fs::file_time_type::clock::now() - std::chrono::hours(24);
        for (const auto& left : fs::directory_iterator(folder.parent_path(), ec))
          if (left.path() != folder && fs::last_write_time(left.path(), ec) < dayAgo) fs::remove_all(left.path(), ec);
      }
      auto write = reception.addLater(t.piece, checked);
      if (alsoAfterWriting)
        write = [write = std::move(write), also = alsoAfterWriting, piece, padded] {
          write();
          also(piece, padded);
        };
      if (!t.last && padded && piece.data() == lane.inflated.data() && lane.inflated.size() > 64) {
        // A decompressed piece is written while its answer goes and the next one comes: its
        // memory goes with the writing (the next body is decompressed into the other).
        // (Moved, not copied: the piece's memory, which the writing reads, goes with it.)
        std::string spare = std::move(lane.beingWritten);
        lane.beingWritten = std::move(lane.inflated);
        lane.inflated = std::move(spare);
        lane.writingFolder = folder;
        lane.writing = std::async(std::launch::async, std::move(write));
        return;
      }
      write();
      if (!t.last) return;
      const fs::path whole = reception.finish();
      fs::create_directories(into.parent_path());
      fs::rename(whole, into);
    } catch (const TransferRefusal& r) {
      transferEnded(lane);
      fs::remove_all(folder, ec);
      throw Refusal{r.status, r.message};
    } catch (...) {
      transferEnded(lane);
      fs::remove_all(folder, ec);
      throw;
    }
    transferEnded(lane);
    fs::remove_all(folder, ec);
  }

  void say(const std::string& line) {
    if (options.console) {
      options.console(line);
    } else {
      std::cout << line << std::endl;
    }
  }

  fs::path outbox() const { return options.dataFolder / "outbox.txt"; }
  fs::path backupFile(const UserRecord& u) const {
    if (!kv::platform::isUuidText(u.uuid)) throw std::runtime_error("A user uuid is not safe as a folder name");
    return options.dataFolder / "backups" / u.uuid / kDbName;
  }

  // Serves one endpoint: the body as a JSON object, the handler's payload or refusal as the
  // envelope. Only the path, the status and the message reach the console, never a body.
  using Handler = std::function<Json(const httplib::Request&, const Json& body, std::string& message)>;
  // Without `parseBody` the handler reads the request's body itself (`body` is an empty object).
  // Without `keyed` the endpoint is served without a session key (signing in); its bodies are
  // small.
  void endpoint(const char* method, const char* path, Handler handler, bool parseBody = true, bool keyed = true) {
    served[path] = Served{method, keyed, keyed ? kMaxBody : kSmallBody};
    auto serve = [this, path, method, handler, parseBody, keyed](const httplib::Request& req, httplib::Response& res) {
      Json reply;
      std::string message;
      answerAfter = nullptr;
      try {
        // The key before the body: a body without a key the server issued is never parsed.
        if (keyed) signedIn(req);
        Json body = Json::object();
        if (parseBody && std::string(method) == "POST") body = parsedObject(req.body);
        if (options.refuse)
          if (auto refusal = options.refuse(req.method, req.path, lowerCaseHeaders(req)))
            throw Refusal{refusal->status, refusal->message};
        Json user = handler(req, body, message);
        reply = envelope(200, message, std::move(user));
      } catch (const Refusal& r) {
        reply = envelope(r.status, r.message, r.user);
      } catch (const std::exception& e) {
        say(std::string("error in ") + path + ": " + e.what());
        reply = envelope(500, "Something went wrong on the server. Please try again.", nullptr);
      }
      if (answerAfter && reply["status"].get<int>() == 200) {
        auto work = std::make_shared<std::future<void>>(std::async(std::launch::async, std::move(answerAfter)));
        answerAfter = nullptr;
        auto answer = std::make_shared<Json>(std::move(reply));
        res.set_chunked_content_provider(
            "application/json", [this, work, answer, path, method](std::size_t, httplib::DataSink& sink) {
              while (work->wait_for(std::chrono::seconds(1)) != std::future_status::ready)
                if (!sink.write(" ", 1)) return false;
              try {
                work->get();
              } catch (const std::exception& e) {
                say(std::string("error in ") + path + ": " + e.what());
                *answer = envelope(500, "Something went wrong on the server. Please try again.", nullptr);
              }
              say(std::string(method) + " " + path + " -> " + std::to_string((*answer)["status"].get<int>()) + " " +
                  (*answer)["message"].get<std::string>());
              const std::string text = answer->dump();
              sink.write(text.data(), text.size());
              sink.done();
              return true;
            });
        return;
      }
      answerAfter = nullptr;
      say(std::string(method) + " " + path + " -> " + std::to_string(reply["status"].get<int>()) + " " +
          reply["message"].get<std::string>());
      res.set_content(reply.dump(), "application/json");
    };
    if (std::string(method) == "POST") {
      http.Post(path, serve);
    } else {
      http.Get(path, serve);
    }
  }

  UserRecord signedIn(const httplib::Request& req) {
    auto user = users.findBySessionKey(req.get_header_value("x-auth-key"));
    if (!user) throw Refusal{401, kSessionEnded};
    return std::move(*user);
  }

  // A request's JSON object, read within the bound of nesting.
  static Json parsedObject(std::string_view text) {
    if (!kv::jsonDepthWithin(text)) throw Refusal{400, kTooDeep};
    Json body = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object()) throw Refusal{400, "The request is not a JSON object"};
    return body;
  }

  static void sameMobile(const UserRecord& user, const Json& body) {
    if (text(body, "mobile") != user.mobile) throw Refusal{403, "The mobile number is not the signed-in one"};
  }

  static std::string mobileOf(const Json& body) {
    const std::string mobile = text(body, "mobile");
    if (!validMobile(mobile)) throw Refusal{400, "Mobile number not valid"};
    return mobile;
  }

  // Whole minutes or seconds, rounded up, for the limits' messages.
  static std::string waitText(std::int64_t millis) {
    const std::int64_t seconds = (millis + 999) / 1000;
    if (seconds < 60) return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    const std::int64_t minutes = (seconds + 59) / 60;
    return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
  }

  void sendOtp(const std::string& mobile) {
    const OtpIssue issue = users.issueOtp(mobile);
    switch (issue.refusal) {
      case OtpIssue::Refusal::none:
        break;
      case OtpIssue::Refusal::tooSoon:
        throw Refusal{429, "Please wait " + waitText(issue.waitMillis) + " before requesting another OTP."};
      case OtpIssue::Refusal::tooManySends:
        throw Refusal{429, "Too many OTPs were requested for this number. Please try again in " +
                               waitText(issue.waitMillis) + "."};
      case OtpIssue::Refusal::locked:
        throw Refusal{429, "Too many wrong OTPs were entered for this number. Please try again in " +
                               waitText(issue.waitMillis) + "."};
    }
    const std::string& code = issue.code;
    const std::string line = localTimeText(kv::platform::nowMillis()) + "  mobile " + mobile + "  OTP " + code;
    {
      std::lock_guard lock(outboxMutex);
      std::ofstream out(outbox(), std::ios::app);
      out << line << "\n";
      out.close();
      std::error_code ignored;
      fs::permissions(outbox(), fs::perms::owner_read | fs::perms::owner_write, ignored);
    }
    say("OTP for " + mobile + ": " + code + "  (written to " + outbox().string() + ")");
  }

  static Json sentOtpReply(const std::string& mobile, const Json& body) {
    return Json{{"mobile", mobile}, {"ipAddress", text(body, "ipAddress")}};
  }

  // Decodes a database sent as Base64 and checks it in a temporary file: a business book whose
  // user is this user (mobile number and uuid) and whose default business is the user's. The
  // file is returned.
  fs::path receiveDatabase(const std::string& base64, const UserRecord& user) {
    auto bytes = base64Decode(base64);
    if (!bytes || bytes->empty()) throw Refusal{400, "The data is not a database"};
    const fs::path temp = options.dataFolder / "tmp" / (kv::platform::uuidV1() + ".db");
    writeAtomically(temp, bytes->data(), bytes->size());
    return checkedDatabase(temp, user);
  }
  // The file when it is a sound business book of the user; else it goes and the request is refused.
  // The check is bounded (kv::db::CheckLimits): a file made to hold it is refused within the bound.
  fs::path checkedDatabase(const fs::path& temp, const UserRecord& user) {
    const kv::db::BookOwner owner{user.mobile, user.uuid, user.defaultBusiness};
    const kv::db::BookVerdict verdict = kv::db::checkOfferedBook(temp, &owner, kv::db::PageCheck::quick);
    // The side files a check of a book kept in WAL mode leaves hold nothing of it.
    kv::db::removeSideFiles(temp);
    if (verdict.sound()) return temp;
    std::error_code ec;
    fs::remove(temp, ec);
    switch (verdict.fault) {
      case kv::db::BookFault::unreadable:
      case kv::db::BookFault::damaged:
        throw Refusal{400, "The data is not a database"};
      case kv::db::BookFault::anotherAccount:
        throw Refusal{403, verdict.message};
      default:
        throw Refusal{400, verdict.message};
    }
  }

  // A change set is taken only when all its rows are the user's, as a backup is: the businesses it
  // names are the user's (one no user is known to hold becomes theirs), and its audit rows were
  // written by the user. Anything else is refused, and nothing of the set is kept.
  void ownRowsOnly(const UserRecord& user, const NamedOwners& owners) {
    for (const std::string& writer : owners.users)
      if (writer != user.uuid) throw Refusal{403, kAnotherAccountsSet};
    if (!users.claimBusinesses(user.mobile, std::vector<std::string>(owners.businesses.begin(), owners.businesses.end())))
      throw Refusal{403, kAnotherAccountsSet};
  }

  // A change set was kept in the user's folder (lane held): the user's copy folds it before the
  // set is answered, so that a set said merged is in the copy (a stop right after the answer
  // leaves nothing behind); then the sets the copy holds beyond the bounds go.
  void setTaken(const UserRecord& user) {
    answerAfter = [this, uuid = user.uuid] {
      copies.upToDate(uuid);
      pruneFoldedSets(options.dataFolder / "merges" / uuid, copies.foldedSoFar(uuid), {kKeptMerges, kKeptMergeBytes});
    };
  }

  // The identity of the user's backup as it stands (one is given to a backup kept before backups
  // had one); empty without a backup.
  std::string currentBackup(const UserRecord& user) {
    if (!fs::exists(backupFile(user))) return {};
    return users.backupIdentity(user.mobile);
  }
  // An upload replaces the backup only when it descends from it: the client names the backup it
  // last restored or uploaded ("x-backup-base"). Naming another one is refused with what the
  // backup is now, so that the application can ask which book to keep. (An upload that names
  // none is taken, as from a client that does not know of descent.) Asked before the upload is
  // read, and again in the user's lane as it is put in place.
  void descendsFromBackup(const std::optional<std::string>& base, const UserRecord& user) {
    if (!base) return;
    const std::string current = currentBackup(user);
    if (current.empty() || *base == current) return;
    std::string business;
    if (auto id = kv::db::readBookIdentity(backupFile(user))) business = id->businessName;
    const auto now = users.findByMobile(user.mobile).value_or(user);
    throw Refusal{409, kBackupMovedOn,
                  Json{{"backupId", current},
                       {"dbLastTimestamp", now.dbLastTimestamp ? Json(*now.dbLastTimestamp) : Json()},
                       {"businessName", business}}};
  }
  static std::optional<std::string> backupBase(const httplib::Request& req) {
    if (!req.has_header("x-backup-base")) return std::nullopt;
    return req.get_header_value("x-backup-base");
  }

  // Puts a checked file in place as the user's backup (in the user's lane), when it descends from
  // the backup it replaces (`base`, as descendsFromBackup). The one before is kept under a dated
  // name unless an identical copy is kept already; the newest few stay, and the oldest of each
  // book. The file is synced before it takes the backup's name, and the folder after. Its
  // businesses are known as the user's from then on (those no other user holds). Gives the user
  // with the backup's moment and identity.
  UserRecord keepBackup(const UserRecord& user, const fs::path& file, const std::optional<std::string>& base = {}) {
    const auto lane = laneOf(user);
    std::lock_guard lock(lane->mutex);
    try {
      descendsFromBackup(base, user);
    } catch (...) {
      std::error_code ec;
      fs::remove(file, ec);
      throw;
    }
    users.adoptUnheldBusinesses(user.mobile, businessesIn(file));
    const fs::path target = backupFile(user);
    kv::platform::makePrivateFolder(target.parent_path());
    ::chmod(file.c_str(), 0600);
    if (!kv::platform::syncFile(file)) throw std::runtime_error("Cannot sync " + file.string());
    kv::db::installBook(file, target);
    return users.noteBackup(user.mobile);
  }

  Json setup(const httplib::Request& req, const Json& body, std::string& message) {
    const UserRecord user = signedIn(req);
    sameMobile(user, body);
    // One set-up of a user at a time (other users' go on meanwhile).
    {
      std::lock_guard lock(lanesMutex);
      if (!settingUp.insert(user.uuid).second)
        throw Refusal{409, "A business is already being set up for this mobile number"};
    }
    const std::shared_ptr<void> settled(nullptr, [this, uuid = user.uuid](void*) {
      std::lock_guard lock(lanesMutex);
      settingUp.erase(uuid);
    });
    if (!users.findByMobile(user.mobile).value_or(user).setupFlag())
      throw Refusal{409, "A business is already set up for this mobile number. Please restore it."};
    NewBusiness business;
    business.name = text(body, "businessName");
    if (business.name.find_first_not_of(" \t") == std::string::npos) throw Refusal{400, "Business name cannot be empty"};
    business.gstin = text(body, "gstin");
    business.pan = text(body, "pan");
    if (!business.gstin.empty() && !kv::data::validateGSTINReg(business.gstin)) throw Refusal{400, "Invalid GSTIN"};
    if (!business.pan.empty() && !kv::data::validatePan(business.pan)) throw Refusal{400, "Invalid PAN"};
    business.constitutionId = integer(body, "constitutionId");
    business.industryId = integer(body, "industryId");
    business.address1 = text(body, "address1");
    business.city = text(body, "cityName");
    business.stateName = text(body, "stateName");
    const auto pin = body.find("pincode");
    if (pin != body.end() && pin->is_number_integer() && pin->get<std::int64_t>() > 0)
      business.pincode = std::to_string(pin->get<std::int64_t>());
    business.mobile = text(body, "businessPhone");
    const std::string booksStart = text(body, "booksStartDate");
    const std::string yearStart = text(body, "financialYearStartFrom");
    const auto yearStartMillis = parseDate(yearStart);
    if (!parseDate(booksStart) || !yearStartMillis) throw Refusal{400, "The start dates must be written as yyyy-MM-dd"};
    business.financialYearStart =
        financialYearStart(std::chrono::system_clock::time_point(std::chrono::milliseconds(*yearStartMillis)));

    const fs::path temp = options.dataFolder / "tmp" / (kv::platform::uuidV1() + ".db");
    kv::platform::makePrivateFolder(temp.parent_path());
    BusinessDatabaseBuilder builder;
    const NewUser newUser{user.mobile, user.name, user.email, user.uuid};
    BuiltBusiness built;
    std::vector<std::uint8_t> bytes;
    std::string backupId;
    try {
      try {
        built = builder.create(temp, newUser, business);
      } catch (const std::exception&) {
        if (!business.gstin.empty() || business.stateName.empty()) throw;
        business.stateName.clear();  // a located state the master list does not know
        fs::remove(temp);
        kv::db::removeSideFiles(temp);
        built = builder.create(temp, newUser, business);
      }
      kv::db::removeSideFiles(temp);
      bytes = readBytes(temp);
      backupId = keepBackup(user, temp).backupId;
    } catch (...) {
      std::error_code ignored;
      fs::remove(temp, ignored);
      kv::db::removeSideFiles(temp);
      throw;
    }
    users.setDefaultBusiness(user.mobile, built.businessUuid);

    message = "Business set up successfully";
    return Json{{"businessName", business.name},
                {"businessDescription", text(body, "businessDescription")},
                {"constitutionId", *business.constitutionId},
                {"industryId", *business.industryId},
                {"email", nullptr},
                {"contactPerson", nullptr},
                {"gstinRegistered", !business.gstin.empty()},
                {"mobile", user.mobile},
                {"telephone", nullptr},
                {"logo", text(body, "logo")},
                {"pan", business.pan},
                {"gstin", business.gstin},
                {"businessPhone", business.mobile},
                {"altBusinessPhone", nullptr},
                {"businessAddress", text(body, "businessAddress")},
                {"address1", business.address1},
                {"cityName", business.city},
                {"stateName", business.stateName},
                {"countryName", text(body, "countryName")},
                {"pincode", business.pincode.empty() ? 0 : std::stoll(business.pincode)},
                {"dbVersion", kDbVersion},
                {"financialYearStartFrom", yearStart},
                {"booksStartDate", booksStart},
                {"ipAddress", text(body, "ipAddress")},
                {"source", text(body, "source")},
                {"deviceId", text(body, "deviceId")},
                {"version", text(body, "version")},
                {"sqliteData", base64Encode(bytes)},
                {"dbName", kDbName},
                {"businessUUID", built.businessUuid},
                {"backupId", backupId}};
  }

  void routes() {
    endpoint("POST", "/user/loginSignup", [this](const httplib::Request&, const Json& body, std::string& message) {
      const std::string mobile = mobileOf(body);
      users.signUp(mobile);
      sendOtp(mobile);
      message = "OTP sent successfully";
      return sentOtpReply(mobile, body);
    }, /*parseBody=*/true, /*keyed=*/false);

    endpoint("POST", "/user/generateOtp", [this](const httplib::Request&, const Json& body, std::string& message) {
      const std::string mobile = mobileOf(body);
      if (!users.findByMobile(mobile)) throw Refusal{404, "No account has this mobile number. Please sign up."};
      sendOtp(mobile);
      message = "OTP sent successfully";
      return sentOtpReply(mobile, body);
    }, /*parseBody=*/true, /*keyed=*/false);

    endpoint("POST", "/user/verifyOtp", [this](const httplib::Request& req, const Json& body, std::string& message) {
      const std::string mobile = mobileOf(body);
      switch (users.findByMobile(mobile) ? users.verifyOtp(mobile, text(body, "otp")) : OtpCheck::noCode) {
        case OtpCheck::accepted:
          break;
        case OtpCheck::wrong:
          throw Refusal{400, "Invalid OTP"};
        case OtpCheck::expired:
          throw Refusal{400, "OTP expired. Please request a new OTP."};
        case OtpCheck::tooManyAttempts:
          throw Refusal{400, "Too many wrong attempts. Please request a new OTP."};
        case OtpCheck::noCode:
          throw Refusal{400, "No OTP was sent to this number. Please request a new OTP."};
        case OtpCheck::locked:
          throw Refusal{429, "Too many wrong OTPs were entered for this number. Please try again in " +
                                 waitText(users.lockedFor(mobile)) + "."};
      }
      const std::string deviceId = text(body, "deviceId");
      const std::string sessionKey =
          users.openSession(mobile, deviceId.empty() ? req.get_header_value("x-device-id") : deviceId);
      const auto user = users.findByMobile(mobile);
      message = "OTP verified successfully";
      return Json{{"id", user->id},
                  {"name", user->name},
                  {"uuid", user->uuid},
                  {"userAccountNo", user->userAccountNo},
                  {"email", user->email},
                  {"mobile", user->mobile},
                  {"dbName", kDbName},
                  {"defaultBusiness", user->defaultBusiness},
                  {"sessionKey", sessionKey},
                  {"setupFlag", user->setupFlag()},
                  {"active", true},
                  {"version", text(body, "version")},
                  {"deviceId", user->deviceId},
                  {"source", text(body, "source")},
                  {"dbLastTimestamp", user->dbLastTimestamp ? Json(*user->dbLastTimestamp) : Json()}};
    }, /*parseBody=*/true, /*keyed=*/false);

    endpoint("GET", "/user/business/constitution", [this](const httplib::Request& req, const Json&, std::string& message) {
      signedIn(req);
      message = "Organisation types";
      return Json::parse(embeddedFiles().at("rest/constitutions.json"));
    });

    endpoint("GET", "/user/business/industries", [this](const httplib::Request& req, const Json&, std::string& message) {
      signedIn(req);
      message = "Industries";
      return Json::parse(embeddedFiles().at("rest/industries.json"));
    });

    endpoint("POST", "/user/business/setup", [this](const httplib::Request& req, const Json& body, std::string& message) {
      return setup(req, body, message);
    });

    endpoint("POST", "/user/business/updateSchema",
             [this](const httplib::Request& req, const Json& body, std::string& message) {
               const UserRecord user = signedIn(req);
               sameMobile(user, body);
               // Every database this server makes is at the current version; the application
               // reconciles tables and columns itself, so nothing is sent back.
               const std::string data = text(body, "dataString");
               if (!data.empty()) fs::remove(receiveDatabase(data, user));
               message = "Database is up to date";
               return Json{{"dataString", ""}, {"dbVersion", kDbVersion}};
             });

    endpoint("POST", "/user/business/backup", [this](const httplib::Request& req, const Json& body, std::string& message) {
      const UserRecord user = signedIn(req);
      sameMobile(user, body);
      descendsFromBackup(backupBase(req), user);
      if (auto t = transferPieceOf(req)) {
        // In pieces: each piece's bytes added to the ones before, then the book is checked whole,
        // outside the user's lane.
        auto bytes = base64Decode(text(body, "dataString"));
        if (!bytes) throw Refusal{400, "The data is not a database"};
        const fs::path received = options.dataFolder / "tmp" / (kv::platform::uuidV1() + ".db");
        {
          const auto lane = laneOf(user);
          std::lock_guard lock(lane->mutex);
          receivePiece(*lane, user, *t, TransferReception::Kind::bytes,
                       std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), received);
        }
        if (!t->last) {
          message = "Piece received";
          return Json{{"piece", t->piece}};
        }
        if (fs::file_size(received) == 0) {
          fs::remove(received);
          throw Refusal{400, "The data is not a database"};
        }
        const UserRecord kept = keepBackup(user, checkedDatabase(received, user), backupBase(req));
        message = "Backup saved successfully";
        return Json{{"dbLastTimestamp", *kept.dbLastTimestamp}, {"backupId", kept.backupId}};
      }
      const UserRecord kept = keepBackup(user, receiveDatabase(text(body, "dataString"), user), backupBase(req));
      message = "Backup saved successfully";
      return Json{{"dbLastTimestamp", *kept.dbLastTimestamp}, {"backupId", kept.backupId}};
    });

    endpoint("POST", "/user/business/restore", [this](const httplib::Request& req, const Json& body, std::string& message) {
      const UserRecord user = signedIn(req);
      sameMobile(user, body);
      const auto lane = laneOf(user);
      std::lock_guard lock(lane->mutex);
      const fs::path file = backupFile(user);
      if (!fs::exists(file)) throw Refusal{404, "No backup found for this mobile number"};
      message = "Backup found";
      if (req.has_header("x-transfer-offset")) {
        // In pieces: the bytes from the offset on, as many as asked for (whole Base64 groups),
        // with the backup's size and time, which tell the client that every piece came from the
        // same backup. The client sizes each piece by how the ones before went.
        auto number = [&](const char* header) -> std::int64_t {
          const std::string v = req.get_header_value(header);
          if (v.empty() || v.size() > 15 || v.find_first_not_of("0123456789") != std::string::npos)
            throw Refusal{400, "The transfer's pieces are not numbered"};
          return std::stoll(v);
        };
        const std::int64_t offset = number("x-transfer-offset");
        const std::int64_t asked = number("x-transfer-piece-bytes");
        const std::int64_t pieceBytes = std::clamp<std::int64_t>(asked, 3 * 1024, 8 * 1024 * 1024) / 3 * 3;
        const auto size = static_cast<std::int64_t>(fs::file_size(file));
        if (offset >= size) throw Refusal{400, "The transfer's pieces are not numbered"};
        std::ifstream in(file, std::ios::binary);
        in.seekg(offset);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(pieceBytes, size - offset)));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!in) throw std::runtime_error("Cannot read " + file.string());
        return Json{{"dataString", base64Encode(bytes)}, {"dbVersion", kDbVersion}, {"offset", offset},
                    {"size", size}, {"dbLastTimestamp", user.dbLastTimestamp.value_or(0)},
                    {"backupId", currentBackup(user)}};
      }
      return Json{{"dataString", base64Encode(readBytes(file))}, {"dbVersion", kDbVersion},
                  {"backupId", currentBackup(user)}};
    });

    endpoint(
        "POST", "/user/mergeDeviceTxns",
        [this](const httplib::Request& req, const Json&, std::string& message) {
          const UserRecord user = signedIn(req);
          if (!kv::platform::isUuidText(user.uuid)) throw std::runtime_error("A user uuid is not safe as a folder name");
          const fs::path merged = options.dataFolder / "merges" / user.uuid /
                                  (std::to_string(kv::platform::nowMillis()) + "-" + std::to_string(++mergeCount) + ".json");
          const auto lane = laneOf(user);
          std::lock_guard lock(lane->mutex);
          const BodyText body = bodyText(req, *lane);
          if (auto t = transferPieceOf(req)) {
            // In pieces: each piece is a change set of its own, read without building it and added
            // group by group to the ones before; the last one completes the one set, kept
            // compressed (its entries mostly in the frames they came in).
            // Each piece is also folded into the user's copy as it comes (while the next one comes),
            // in a transaction that the last one ends: the copy holds the set soon after its last
            // piece, and nothing of it before.
            const fs::path kept = fs::path(merged).concat(".zst");
            if (t->last && t->id == lane->lastTaken) {
              // Its last piece sent again, its answer lost: the set was taken, and is answered as
              // it was, once the copy holds it.
              setTaken(user);
              message = "Transactions merged successfully";
              return Json(nullptr);
            }
            try {
              receivePiece(*lane, user, *t, TransferReception::Kind::changeSet, body.text, kept, body.padded,
                           body.frames,
                           [this, &user](const TransferReception::Checked& piece) { ownRowsOnly(user, piece.owners); },
                           [this, uuid = user.uuid, id = t->id, index = t->piece](std::string_view piece, bool padded) {
                             copies.foldPiece(uuid, id, index, piece, padded);
                           });
            } catch (...) {
              copies.dropPieces(user.uuid, t->id);
              throw;
            }
            if (t->last) {
              copies.endPieces(user.uuid, t->id, kept.filename().string());
              setTaken(user);
              lane->lastTaken = t->id;
            }
            message = t->last ? "Transactions merged successfully" : "Piece received";
            return t->last ? Json(nullptr) : Json{{"piece", t->piece}};
          }
          // Checked as JSON and kept as it came: what is written is never more than what was sent.
          ownRowsOnly(user, namedOwners(parsedObject(body.text)));
          writeAtomically(merged, body.text.data(), body.text.size());
          setTaken(user);
          message = "Transactions merged successfully";
          return Json(nullptr);
        },
        /*parseBody=*/false);
  }
};

StandInServer::StandInServer(StandInOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

StandInServer::~StandInServer() { stop(); }

int StandInServer::start(int port) {
  port_ = impl_->http.bindTo("127.0.0.1", port);
  if (port_ < 0) return -1;
  thread_ = std::thread([this] { impl_->http.listen_after_bind(); });
  return port_;
}

bool StandInServer::run(int port) {
  if (impl_->http.bindTo("127.0.0.1", port) < 0) return false;
  port_ = port;
  impl_->say("Kv Lumo stand-in server on http://127.0.0.1:" + std::to_string(port) + ", data in " +
             impl_->options.dataFolder.string());
  return impl_->http.listen_after_bind();
}

void StandInServer::stop() {
  if (thread_.joinable()) {
    // A stop before the serving thread started listening would be lost.
    for (int i = 0; i < 5000 && !impl_->http.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->http.closeConnections();
  impl_->http.stop();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(impl_->lanesMutex);
  for (auto& [uuid, lane] : impl_->lanes) {
    std::lock_guard held(lane->mutex);
    impl_->writingDone(*lane);
  }
}

std::filesystem::path StandInServer::outboxPath() const { return impl_->outbox(); }

std::size_t StandInServer::openConnections() const { return impl_->http.openConnections(); }
std::uint64_t StandInServer::connectionsTakenIn() const { return impl_->http.connectionsTakenIn(); }
std::size_t StandInServer::answersWaiting() const { return impl_->http.answersWaiting(); }

std::filesystem::path StandInServer::userCopy(const std::string& userUuid) { return impl_->copies.upToDate(userUuid); }

}  // namespace kv::server
