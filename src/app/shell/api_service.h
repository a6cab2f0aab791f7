#pragma once
// The REST client: JSON bodies to the server's base address, the headers "x-auth-key" (left out
// until a session key is stored) and "x-device-id", the answer envelope {status, message, data}
// with the payload under data.user, a reachability check before every request and a time-out
// on every request: on silence, not on the whole exchange. A refusal (status other than 200) fails with ArdenoError carrying the
// server's message; every other failure with a TransportError. Results come back on the
// user-interface thread through callbacks, and only while the caller's context object lives.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QString>

#include "db/value.h"

class QNetworkAccessManager;

namespace kv::app {

class BackupBytes;

// How a transfer in pieces sizes them, in bytes of the bodies: the first piece, and the bounds
// every piece keeps; between them each piece is sized by how the ones before went (PieceSizer).
struct TransferPieces {
  std::size_t first = 64 * 1024;
  std::size_t smallest = 16 * 1024;
  std::size_t largest = 4 * 1024 * 1024;
  // A compressed piece (a change set's) carries at most this much text before compression,
  // however well it compresses: the server holds a piece whole as it reads it.
  std::size_t largestText = 16 * 1024 * 1024;
};

// Settings of the build, overridable from the environment: KV_SERVER_URL, KV_REACHABILITY_HOST,
// KV_REQUEST_TIMEOUT_MS.
struct ApiSettings {
  QString baseUrl = QStringLiteral("http://127.0.0.1:8765");
  // A host that resolves whenever the machine is online (the local stand-in by default).
  QString reachabilityHost = QStringLiteral("localhost");
  // A request fails when nothing moves (no byte sent or received) for this long.
  int timeoutMs = 60000;
  TransferPieces pieces;

  static ApiSettings fromEnvironment();
};

inline constexpr const char* kOfflineMessage = "You are offline. Please connect ot the internet";

// The slowest link a transfer must get through without a time-out, in bytes per second.
inline constexpr std::int64_t kSlowestLinkBytesPerSecond = 20'000;
// How often a piece whose request failed on the way (not a refusal) is sent in all.
inline constexpr int kPieceAttempts = 4;

// Sizes the pieces of a transfer by the link. A piece is answered only once the server has all of
// it, so a piece that the link moves in a quarter of the time-out is answered well within it,
// however much the buffers on the way hold. The first piece is what the slowest link moves so (at
// most `first`); after each answered piece the next carries what that one's pace moves in a
// quarter of the time-out, at most twice as much as it (up to eight times when it was answered so
// soon that the next one still takes less than half that quarter at its pace); after a failed
// piece, the next (the same piece sent again) carries a quarter of it. Every piece stays within the smallest and largest.
class PieceSizer {
 public:
  PieceSizer(int timeoutMs, TransferPieces pieces);
  std::size_t next() const { return next_; }
  void answered(std::size_t bytes, std::int64_t elapsedMs);
  void failed(std::size_t bytes);

 private:
  std::size_t bounded(double bytes) const;
  std::int64_t targetMs_;
  TransferPieces pieces_;
  std::size_t next_;
};

// The server refused: its envelope's status was not 200.
struct ArdenoError {
  std::string message;
  int status = 0;  // the envelope's status (401: the session key is not the server's)
};
// The request did not get a usable answer: offline, no connection, time-out, an HTTP status
// outside 200 to 299, or an answer that is not the envelope.
struct TransportError {
  std::string message;
  int httpStatus = 0;
};
using ApiError = std::variant<ArdenoError, TransportError>;
std::string errorText(const ApiError& error);
inline bool isArdenoError(const ApiError& error) { return std::holds_alternative<ArdenoError>(error); }

// Whose a transfer is, and whether it goes on. A transfer (a change set's, a backup's, a restore's
// pieces) carries one session key on every request from its first to its last, retries included:
// the key given when it began, else the one stored when its first request goes; whatever is
// stored afterwards (another user's, after a logout) never reaches it. Logout and a change of user
// stop every transfer under way (stopAllTransfers) before the session ends: its request is
// aborted, no piece goes after it, and its failure says kTransferStopped. User-interface thread.
class TransferOwner {
 public:
  // A transfer of the user whose key is stored when its first request goes, or of `key`.
  static std::shared_ptr<TransferOwner> begin();
  static std::shared_ptr<TransferOwner> begin(std::optional<std::string> key);
  TransferOwner(const TransferOwner&) = delete;
  TransferOwner& operator=(const TransferOwner&) = delete;

  // The key every request of the transfer carries (none: no key is sent).
  std::optional<std::string> key();
  bool stopped() const { return stopped_; }
  // Ends the transfer: its request under way is aborted.
  void stop();
  // The request under way, aborted by stop().
  void carry(QObject* request) { request_ = request; }

 private:
  TransferOwner() = default;
  bool bound_ = false;
  std::optional<std::string> key_;
  bool stopped_ = false;
  QPointer<QObject> request_;
};
inline constexpr const char* kTransferStopped = "The transfer stopped because the user signed out";
// Stops every transfer under way (TransferOwner::stop).
void stopAllTransfers();

using OnData = std::function<void(const Json& payload)>;
using OnError = std::function<void(const ApiError& error)>;

// The reachability check made before every request: `done(true)` when online.
class ApiInterceptors {
 public:
  using Check = std::function<void(QObject* context, std::function<void(bool online)> done)>;
  // By default the configured host is resolved; tests put their own check in place.
  explicit ApiInterceptors(QString reachabilityHost, Check check = {});

  // Runs the check; online: `proceed`; offline: shows the offline message and fails at once.
  void onRequest(QObject* context, std::function<void()> proceed, std::function<void(const TransportError&)> fail) const;

 private:
  QString host_;
  Check check_;
};

// The session key and the device identifier as sent: the key when one is stored (an empty
// stored key sends nothing), the identifier trimmed (on Windows only the text before its first
// space).
std::optional<std::string> authKeyHeader();
std::string deviceIdHeader();

// The main client.
class ApiService : public QObject {
  Q_OBJECT
 public:
  explicit ApiService(ApiSettings settings = ApiSettings::fromEnvironment(), ApiInterceptors::Check check = {},
                      QObject* parent = nullptr);
  ~ApiService() override;

  // Posts `body` as JSON to the base address + path; `done` gets data.user (object, list or null).
  void makePostRequest(const QString& path, const Json& body, QObject* context, OnData done, OnError failed);
  // The same with the body already written as JSON text, sent as it is.
  void makePostRequestText(const QString& path, const std::string& json, QObject* context, OnData done,
                           OnError failed);
  void makeGetRequest(const QString& path, QObject* context, OnData done, OnError failed);

  // A request's body.
  struct Body {
    Body(QByteArray b = {}) : bytes(std::move(b)) {}  // NOLINT: bytes are the usual body
    QByteArray bytes;
    // Headers beside the usual ones.
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // A piece of a transfer: the client's progress signals tell the transfer's progress instead of
    // this request's.
    bool piece = false;
    // The transfer it belongs to: its key goes with it, and it is not sent once the transfer stopped.
    std::shared_ptr<TransferOwner> owner;
    // A body made as it goes out, in place of `bytes`: a new device for each request (opened, at
    // its start, of a known size: the request's Content-Length), read as the request sends it and
    // gone with the request.
    std::function<std::unique_ptr<QIODevice>()> stream;
  };

  // One piece of a transfer: its body, where the next piece starts (in the source's own terms),
  // how much of the whole is sent with it (in the terms of the transfer's total) and whether it
  // is the last.
  struct Piece {
    Body body;
    std::int64_t next = 0;
    std::int64_t done = 0;
    bool last = true;
    // False while the source does not hold the piece yet (it is still being written): it is asked
    // for again shortly.
    bool ready = true;
  };
  // Makes the piece that starts at `from` (0 for the first) and carries about `bytes`; may throw
  // (the transfer then fails).
  using PieceSource = std::function<Piece(std::int64_t from, std::size_t bytes)>;
  // How far a transfer in pieces has come once a piece is answered: the share sent of the total
  // and the pieces answered.
  using PieceProgress = std::function<void(std::int64_t done, std::int64_t total, int pieces)>;

  // A transfer in pieces, each posted to the path as JSON with the headers "x-transfer-id" (one
  // new uuid for the transfer), "x-transfer-piece" (from 0) and "x-transfer-last" ("1" on the last
  // piece, else "0"), each answered before the next is sent and sized by a PieceSizer over the
  // client's settings. A piece whose request fails on the way (no answer, a time-out, a status
  // outside 200 to 299) is sent again, smaller, after a pause, up to `attempts` times in all, and
  // the transfer goes on from it; a refusal ends the transfer. The client's uploadProgress tells
  // the share sent of `total` after each piece; `answer` gets the whole envelope of the last
  // piece, or of the first piece the server refused (its status and message are the caller's to
  // read). `attempts` 1: a failure on the way ends the transfer (a user's own backup does, within
  // the time-out of a stalled link). `owner`: whose the transfer is (a new one when none is given).
  void sendPieces(const QString& path, PieceSource source, std::int64_t total, QObject* context, PieceProgress progress,
                  std::function<void(const Json& envelope)> answer, OnError failed, int attempts = kPieceAttempts,
                  std::shared_ptr<TransferOwner> owner = {});
  // Posts the database exchange body of `book` (DatabaseExchangeBody: the book's Base64 text made
  // as it goes out, never held whole) to the path; `done` gets data.user. The book is kept until
  // the request ends.
  void postDatabaseExchange(const QString& path, const std::string& mobile, const std::string& businessUuid,
                            std::shared_ptr<const BackupBytes> book, QObject* context, OnData done, OnError failed);
  // The same, handing on the last piece's data.user, or its refusal as ArdenoError.
  void postInPieces(const QString& path, PieceSource source, std::int64_t total, QObject* context,
                    PieceProgress progress, OnData done, OnError failed, std::shared_ptr<TransferOwner> owner = {});
  // Posts a body with its own headers (a piece of a transfer); `done` gets data.user.
  void makePostRequestBody(const QString& path, const Body& body, QObject* context, OnData done, OnError failed);
  // The pause before a piece's attempt `attempt` (from 1) is sent again, times `attempt`.
  void setRetryPauseMs(int ms) { retryPauseMs_ = ms; }

  const ApiSettings& settings() const { return settings_; }

 signals:
  // Bytes of the request body sent and of the answer received so far, for every request of this
  // client (total -1 or 0 while unknown); for a transfer in pieces, the share sent or received of
  // the whole once each piece is answered. A request times out only after the time-out passes
  // without either moving.
  void uploadProgress(qint64 done, qint64 total);
  void downloadProgress(qint64 done, qint64 total);

 protected:
  friend class LoginService;
  // Sends one request after the check; `answer` gets the whole envelope. An empty payload sends no body.
  void send(const QByteArray& verb, const QString& path, const Body& payload, QObject* context,
            std::function<void(const Json& envelope)> answer, OnError failed);

 private:
  ApiSettings settings_;
  ApiInterceptors interceptors_;
  QNetworkAccessManager* network_;
  int retryPauseMs_ = 2000;
};

// The bytes a backup sends, read piece by piece as the pieces go: never held whole.
class BackupBytes {
 public:
  virtual ~BackupBytes() = default;
  virtual std::int64_t size() const = 0;
  // The `length` bytes at `offset` (fewer only where the bytes end); throws when they cannot be read.
  virtual QByteArray read(std::int64_t offset, std::int64_t length) const = 0;
};

// Bytes held in memory (a small book, a test's).
class BackupBytesInMemory final : public BackupBytes {
 public:
  explicit BackupBytesInMemory(QByteArray bytes) : bytes_(std::move(bytes)) {}
  std::int64_t size() const override { return bytes_.size(); }
  QByteArray read(std::int64_t offset, std::int64_t length) const override {
    return bytes_.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(length));
  }

 private:
  QByteArray bytes_;
};

// The length of the bytes' Base64 text (standard, with padding).
std::int64_t base64Length(std::int64_t bytes);

// The piece of a backup that starts at `from` (a place in the book's Base64 text, a multiple of
// four) and carries about `bytes` of that text: the database exchange body (the mobile number, an
// empty "businessUUID" and the piece of the text as "dataString") with the whole Base64 groups of
// the book that begin there, at least one. The bodies are those of the book's whole Base64 text cut
// into pieces, byte for byte, but only the piece's own bytes are read.
ApiService::Piece backupPiece(const std::string& mobile, const BackupBytes& book, std::int64_t from, std::size_t bytes);

// The database exchange body (the mobile number, the business uuid and the Base64 text of `book`
// as "dataString"), byte for byte the JSON of databaseExchange over the book's whole text, made as
// it is read: the JSON's head, the text of the book read `pieceBytes` at a time (a multiple of
// three: whole Base64 groups), and its tail. Only the piece under way is held. A piece that cannot
// be read fails the read (the request then fails).
class DatabaseExchangeBody final : public QIODevice {
 public:
  static constexpr std::int64_t kPieceBytes = 3 * 64 * 1024;
  DatabaseExchangeBody(const std::string& mobile, const std::string& businessUuid,
                       std::shared_ptr<const BackupBytes> book, std::int64_t pieceBytes = kPieceBytes);
  bool isSequential() const override { return false; }
  qint64 size() const override { return size_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray head_, tail_;
  std::shared_ptr<const BackupBytes> book_;
  std::int64_t pieceBytes_;
  std::int64_t text_;  // the length of the book's Base64 text
  qint64 size_;
  // The text of the piece read last and where it starts in the whole text.
  QByteArray piece_;
  std::int64_t pieceFrom_ = -1;
};

// The upload client: sends the whole database to "/user/business/backup", in pieces of whole Base64
// groups each answered before the next (a transfer of ApiService::sendPieces), and hands back the
// last envelope as it came, or the first refusal's (status and message are the caller's to read).
class LoginService : public QObject {
  Q_OBJECT
 public:
  explicit LoginService(ApiSettings settings = ApiSettings::fromEnvironment(), ApiInterceptors::Check check = {},
                        QObject* parent = nullptr);

  // Needs a stored session key. The book is read piece by piece as they go (backupPiece) and kept
  // until the transfer ends. `base`: the cloud backup the book descends from, named on every
  // piece ("x-backup-base"; kNoBackupBase when the book's descent is not known): the server takes
  // the upload only while its backup is still that one and answers 409 with what it is now
  // otherwise (BackupConflict). None names nothing (the server then takes it whatever its backup).
  void sendDbToStorage(const std::string& mobile, std::shared_ptr<const BackupBytes> book, QObject* context,
                       std::function<void(const Json& envelope)> answer, OnError failed,
                       std::optional<std::string> base = std::nullopt);

  // The client that carries the upload (its progress signals).
  ApiService& client() { return client_; }

 private:
  ApiService client_;
};

// The request bodies.
struct LoginModel {
  std::string mobile;
  std::string ipAddress;
  std::string deviceId;
  Json toMap() const;
};

struct OtpModel {
  std::string mobile;
  std::string ipAddress;
  std::string otp;
  std::string deviceId;
  Json toMap() const;
};

struct SetupBusinessModel {
  std::string businessName;
  std::int64_t constitutionId = 0;
  std::int64_t industryId = 0;
  std::string pan;
  std::string mobile;  // also the business phone
  std::string gstin;
  std::string address1;
  std::int64_t pincode = 0;
  std::string cityName;
  std::string logo;
  std::string stateName;
  std::string countryName;
  std::string booksStartDate;  // yyyy-MM-dd
  std::string financialYearStartFrom;
  std::string ipAddress;
  std::string deviceId;
  Json toMap() const;
};

// What an upload names as its base when the book's descent from a cloud backup is not known: the
// server's backup is never that one.
inline constexpr const char* kNoBackupBase = "none";

// The server's answer to an upload that does not descend from its backup (status 409): the
// backup it holds, when it was taken and whose business it is.
struct BackupConflict {
  std::string backupId;
  std::optional<std::int64_t> backedUpAt;
  std::string businessName;
  // From an upload's answer envelope; none for any other answer.
  static std::optional<BackupConflict> fromEnvelope(const Json& envelope);
};

// The database exchange body of the schema update, backup and restore.
Json databaseExchange(const std::string& mobile, const std::string& businessUuid, const std::string& dataString);

// The answer payloads, read strictly: a required key missing or of another kind throws
// std::runtime_error (the caller's failure text). Keys not listed are not read; the one-time
// password a server might send back is never read.
struct SentOtpResponse {
  std::string mobile;
  std::string ipAddress;
  static SentOtpResponse fromMap(const Json& user);
};

struct VerifyOtpResponse {
  std::optional<std::int64_t> id;
  std::optional<std::string> name, uuid, userAccountNo, email, mobile, dbName, defaultBusiness, sessionKey, version,
      deviceId, source;
  std::optional<bool> setupFlag, active;
  std::optional<std::int64_t> dbLastTimestamp;
  static VerifyOtpResponse fromMap(const Json& user);
};

struct BusinessResponseModel {
  std::optional<std::string> dbVersion;
  std::optional<std::string> sqliteData;
  // The cloud backup the new book is (the server keeps it as the user's first backup).
  std::optional<std::string> backupId;
  std::string financialYearStartFrom;
  std::string booksStartDate;
  static BusinessResponseModel fromMap(const Json& user);
};

// "dataString" and "dbVersion" of the schema update and restore answers.
struct DatabaseAnswer {
  std::string dataString;
  std::string dbVersion;
  static DatabaseAnswer fromMap(const Json& user);
};

struct Constitution {
  std::optional<std::int64_t> constitutionId;
  std::optional<std::string> name;
  static Constitution fromMap(const Json& item);
  bool operator==(const Constitution&) const = default;
};

struct Industry {
  std::optional<std::int64_t> industryId;
  std::optional<std::string> name;
  std::optional<std::string> code;
  static Industry fromMap(const Json& item);
  bool operator==(const Industry&) const = default;
};

// The day in the form year-month-day (four, two and two digits).
std::string isoDate(int year, int month, int day);
// Whether "yyyy-MM-dd" names a real day.
bool parsesAsDate(const std::string& text);

}  // namespace kv::app
