/*
 * Sends JSON requests to the app's server and turns the answers into models. A request runs
 * through send: the online check, then the session key store, then the network call; unwrap
 * reduces the envelope to data.user or an ArdenoError. Large data goes either as one streamed
 * body, encoded while it is read, or through sendPieces, where each piece waits for the answer to
 * the one before and PieceSizer fits its size to the link. A TransferOwner ties the requests of
 * one transfer together: it keeps their common key and can stop them.
 */
#include "shell/api_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <cstdlib>

#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include "shell/my_app.h"
#include "platform/device.h"
#include "platform/log.h"
#include "platform/sockets.h"
#include "shell/session_key_store.h"
#include "shell/snack_bar.h"

namespace kv::app {

namespace {

// How long a transfer waits before it asks again for a piece its source does not hold yet.
constexpr int kPieceWaitMs = 5;

// A variable that is set but empty counts as unset, so the fallback stands.
QString envOr(const char* name, const QString& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? QString::fromUtf8(value) : fallback;
}

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Reads a required text, a required integer, or an optional one of each.
std::string requiredText(const Json& map, const char* key) {
  auto it = map.find(key);
  // A JSON null is refused here like a missing key, while the optional readers below take null as
  // absent. A wrong type throws in either case, so a malformed answer stops at the reader instead
  // of passing on as a default.
  if (it == map.end() || !it->is_string())
    throw std::runtime_error(std::string("The server's answer has no text \"") + key + "\"");
  return it->get<std::string>();
}
std::optional<std::string> optionalText(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error(std::string("The server's answer has a wrong \"") + key + "\"");
  return it->get<std::string>();
}
std::optional<std::int64_t> optionalInteger(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_number_integer()) throw std::runtime_error(std::string("The server's answer has a wrong \"") + key + "\"");
  return it->get<std::int64_t>();
}
std::optional<bool> optionalBool(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw std::runtime_error(std::string("The server's answer has a wrong \"") + key + "\"");
  return it->get<bool>();
}
void requireObject(const Json& map) {
  if (!map.is_object()) throw std::runtime_error("The server's answer could not be read");
}

}  // namespace

// Aims for pieces that are answered within a quarter of the time-out: 60000 ms gives a target of
// 15000 ms, so a piece that takes up to four times as long as planned still fits. A time-out below
// 4 counts as 4, which keeps the target at 1 ms or more.
PieceSizer::PieceSizer(int timeoutMs, TransferPieces pieces)
    : targetMs_(std::max(timeoutMs, 4) / 4), pieces_(pieces), next_(0) {
  // The order matters: smallest is raised to 1 first, then largest to at least smallest, because
  // std::clamp in bounded is undefined when its lower limit exceeds its upper one.
  pieces_.smallest = std::max<std::size_t>(pieces_.smallest, 1);
  pieces_.largest = std::max(pieces_.largest, pieces_.smallest);
  // The bytes that the slowest assumed link moves within the target. The first piece is no larger
  // than that unless smallest demands it, since no pace has been measured yet.
  const double slowest = static_cast<double>(kSlowestLinkBytesPerSecond) * static_cast<double>(targetMs_) / 1000;
  next_ = bounded(std::min(static_cast<double>(pieces_.first), slowest));
}

std::size_t PieceSizer::bounded(double bytes) const {
  return static_cast<std::size_t>(std::clamp(bytes, static_cast<double>(pieces_.smallest), static_cast<double>(pieces_.largest)));
}

// Sizes the next piece from the pace of the last one, before bounded applies its limits. With a
// target of 15000 ms and 100000 bytes answered in 1000 ms, the pace alone would allow 1500000
// bytes, but growth is 7.5, so the next piece gets 750000, due in half the target. Had the answer
// taken 10000 ms, growth would be 2 and the pace would decide: 150000 bytes. An elapsed time of 0
// counts as 1 ms, which avoids a division by zero.
void PieceSizer::answered(std::size_t bytes, std::int64_t elapsedMs) {
  const double took = static_cast<double>(std::max<std::int64_t>(elapsedMs, 1));
  const double paced = static_cast<double>(bytes) * static_cast<double>(targetMs_) / took;
  // Twice as much as the last piece; more, up to eight times, when its answer came back so soon
  // that the next one, at the same pace, still takes less than half the target.
  const double growth = std::clamp(static_cast<double>(targetMs_) / (2 * took), 2.0, 8.0);
  next_ = bounded(std::min(paced, growth * static_cast<double>(std::max(bytes, pieces_.smallest))));
}

// Counts from the bytes that were sent, which can differ from next() because a body carries more
// than the data asked for. Repeated failures shrink the piece to a quarter, then a sixteenth,
// until smallest stops them.
void PieceSizer::failed(std::size_t bytes) { next_ = bounded(static_cast<double>(bytes) / 4); }

ApiSettings ApiSettings::fromEnvironment() {
  ApiSettings s;
  s.baseUrl = envOr("KV_SERVER_URL", s.baseUrl);
  s.reachabilityHost = envOr("KV_REACHABILITY_HOST", s.reachabilityHost);
  bool ok = false;
  // Unset, unreadable, zero and negative values leave the built-in time-out, as toInt reports
  // failure for an empty text.
  const int timeout = envOr("KV_REQUEST_TIMEOUT_MS", QString()).toInt(&ok);
  if (ok && timeout > 0) s.timeoutMs = timeout;
  while (s.baseUrl.endsWith(QLatin1Char('/'))) s.baseUrl.chop(1);
  return s;
}

namespace {
// The transfers begun and not yet gone (user-interface thread).
std::vector<std::weak_ptr<TransferOwner>>& transfersUnderWay() {
  static std::vector<std::weak_ptr<TransferOwner>> under;
  return under;
}
}  // namespace

std::shared_ptr<TransferOwner> TransferOwner::begin() {
  std::shared_ptr<TransferOwner> owner(new TransferOwner);
  auto& under = transfersUnderWay();
  // The list holds weak pointers and so keeps no transfer alive. Entries whose transfer has gone
  // are dropped at each begin, or the list would grow with every transfer.
  std::erase_if(under, [](const std::weak_ptr<TransferOwner>& t) { return t.expired(); });
  under.push_back(owner);
  return owner;
}

// Binds the given key at once, even when it is nullopt: bound_ tells "no key" from "not asked
// yet", so key() will not turn to the session store later.
std::shared_ptr<TransferOwner> TransferOwner::begin(std::optional<std::string> key) {
  auto owner = begin();
  owner->key_ = std::move(key);
  owner->bound_ = true;
  return owner;
}

// The first call fixes the key for the rest of the transfer. Later calls return the same value
// even if the session's key has changed since, so the pieces of one transfer do not go out under
// two keys.
std::optional<std::string> TransferOwner::key() {
  if (!bound_) {
    key_ = authKeyHeader();
    bound_ = true;
  }
  return key_;
}

void TransferOwner::stop() {
  if (stopped_) return;
  // Set before the abort, because abort() makes the reply emit finished within the call, and that
  // handler in send reads stopped() to tell a stopped transfer from a network error. Between two
  // requests there may be no reply to abort; then the flag alone keeps the next one from going
  // out.
  stopped_ = true;
  if (auto* reply = qobject_cast<QNetworkReply*>(request_.data())) reply->abort();
}

void stopAllTransfers() {
  // Copied first: an aborted request's failure may begin or end transfers.
  const auto under = transfersUnderWay();
  for (const auto& t : under)
    if (auto owner = t.lock()) owner->stop();
}

std::string errorText(const ApiError& error) {
  return std::visit([](const auto& e) { return e.message; }, error);
}

// An empty key counts as no key, so send leaves the x-auth-key header out instead of sending it
// blank.
std::optional<std::string> authKeyHeader() {
  auto key = sessionKeyStore().sessionKey();
  if (!key || key->empty()) return std::nullopt;
  return key;
}

std::string deviceIdHeader() {
  std::string id = trimmed(kv::platform::deviceIdentifier().value_or(""));
  // On Windows the identifier is kept up to its first blank; without a blank, find returns npos
  // and substr keeps the whole text.
  if (kv::platform::runsOnWindows()) id = id.substr(0, id.find(' '));
  // A header value cannot carry line breaks or other control characters.
  std::string out;
  for (char c : id)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  return out;
}

ApiInterceptors::ApiInterceptors(QString reachabilityHost, Check check)
    : host_(std::move(reachabilityHost)), check_(std::move(check)) {
  if (!check_) {
    // Without a check passed in, being online means that the reachability host's name resolves to
    // an address. The host is copied into the lambda, which therefore needs nothing from this
    // object later, and Qt drops the lookup's result if context is destroyed first.
    check_ = [host = host_](QObject* context, std::function<void(bool)> done) {
      QHostInfo::lookupHost(host, context, [done = std::move(done)](const QHostInfo& info) {
        const auto addresses = info.addresses();
        done(info.error() == QHostInfo::NoError && !addresses.isEmpty() && !addresses.first().isNull());
      });
    };
  }
}

void ApiInterceptors::onRequest(QObject* context, std::function<void()> proceed,
                                std::function<void(const TransportError&)> fail) const {
  // Either proceed or fail follows the check's answer, possibly long after onRequest has returned,
  // so both are moved into the callback. Status 0 marks an error that came without an HTTP answer.
  check_(context, [proceed = std::move(proceed), fail = std::move(fail)](bool online) {
    if (online) {
      proceed();
      return;
    }
    showSnackBar(rootContext(), QString::fromLatin1(kOfflineMessage), SnackBarTypes::error);
    fail(TransportError{kOfflineMessage, 0});
  });
}

// interceptors_ takes its host from settings_, as the parameter has been moved from by then. This
// needs settings_ to be declared before interceptors_, since members are initialised in the order
// of their declaration.
ApiService::ApiService(ApiSettings settings, ApiInterceptors::Check check, QObject* parent)
    : QObject(parent),
      settings_(std::move(settings)),
      interceptors_(settings_.reachabilityHost, std::move(check)),
      network_(new QNetworkAccessManager(this)) {}

ApiService::~ApiService() = default;

// Runs one request from the online check to the answer. All of it is asynchronous, so context and
// service are held by QPointer: once context is gone, neither answer nor failed is called, and if
// the service goes before the request starts, the request is dropped without a callback.
void ApiService::send(const QByteArray& verb, const QString& path, const Body& payload, QObject* context,
                      std::function<void(const Json& envelope)> answer, OnError failed) {
  QPointer<QObject> guard(context);
  QPointer<ApiService> self(this);
  auto fail = [guard, failed](const ApiError& e) {
    if (guard && failed) failed(e);
  };
  interceptors_.onRequest(
      this,
      [self, guard, verb, path, payload, answer = std::move(answer), fail]() mutable {
        if (!self) return;
        // A store locked at start-up is asked again now that the server needs the key.
        sessionKeyStore().ensureKey(self, [self, guard, verb, path, payload, answer, fail] {
        if (!self) return;
        // Asked here because the online check and the key store may take a while, and a transfer
        // stopped in that time has no reply yet that stop() could abort.
        if (payload.owner && payload.owner->stopped()) {
          fail(TransportError{kTransferStopped, 0});
          return;
        }
        QNetworkRequest request(QUrl(self->settings_.baseUrl + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Accept", "*/*");
        // Both per-request values are read afresh for every request, but a transfer's key, which
        // is its own from its first request to its last.
        if (auto key = payload.owner ? payload.owner->key() : authKeyHeader())
          request.setRawHeader("x-auth-key", QByteArray::fromStdString(*key));
        request.setRawHeader("x-device-id", QByteArray::fromStdString(deviceIdHeader()));
        for (const auto& [name, value] : payload.headers) request.setRawHeader(name, value);
        QNetworkReply* reply = nullptr;
        if (payload.stream) {
          std::unique_ptr<QIODevice> device = payload.stream();
          request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
          reply = self->network_->sendCustomRequest(request, verb, device.get());
          device.release()->setParent(reply);  // read while the request goes, gone with it
        } else {
          reply = self->network_->sendCustomRequest(request, verb, payload.bytes);
        }
        if (payload.owner) payload.owner->carry(reply);
        // Shared by the timer and the finished handler. It is set before abort(), since finished
        // is emitted within that call and the handler must tell a time-out from other network
        // errors. The timer is a child of the reply and so cannot fire after it.
        auto timedOut = std::make_shared<bool>(false);
        auto* timer = new QTimer(reply);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
          *timedOut = true;
          reply->abort();
        });
        // The time-out counts silence, not the whole exchange: every move of the upload or the
        // download starts it again, so a large book on a slow link goes through while it moves.
        const int silence = self->settings_.timeoutMs;
        timer->start(silence);
        auto moved = [timer, silence](qint64 done, qint64) {
          // A report of zero bytes is no movement and leaves the countdown running.
          if (done > 0) timer->start(silence);
        };
        QObject::connect(reply, &QNetworkReply::uploadProgress, timer, moved);
        // Once the body moves, its connection is open: its last bytes go without waiting for
        // the server's acknowledgement of the ones before (see platform/sockets.h).
        auto atOnce = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [atOnce](qint64 done, qint64) {
          if (done <= 0 || *atOnce) return;
          *atOnce = true;
          kv::platform::sendAtOnceOnOpenConnections();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, timer, moved);
        // For a piece these signals would show one piece's bytes as if they were the whole;
        // sendPieces emits uploadProgress itself, measured against the total.
        if (!payload.piece) {
          QObject::connect(reply, &QNetworkReply::uploadProgress, self.data(), &ApiService::uploadProgress);
          QObject::connect(reply, &QNetworkReply::downloadProgress, self.data(), &ApiService::downloadProgress);
        }
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timedOut, guard, answer, fail, path,
                                                                  owner = payload.owner] {
          reply->deleteLater();
          // The order of the checks below decides the message. An aborted reply also carries a
          // network error, so a stop and a time-out are asked for first; Qt reports HTTP error
          // codes as network errors too, so the code is looked at before error(). http is 0 when
          // no HTTP answer arrived.
          const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
          if (owner && owner->stopped()) {
            fail(TransportError{kTransferStopped, 0});
            return;
          }
          if (*timedOut) {
            fail(TransportError{"The server did not answer in time. Please try again.", 0});
            return;
          }
          if (http != 0 && (http < 200 || http > 299)) {
            fail(TransportError{"The server could not handle the request (HTTP " + std::to_string(http) + ")", http});
            return;
          }
          if (reply->error() != QNetworkReply::NoError) {
            // The network library's words go to the log; the user reads plain ones.
            kv::platform::debugLog("Request failed: " + reply->errorString().toStdString());
            fail(TransportError{"Cannot reach the server. Please check the connection and try again.", http});
            return;
          }
          // Read within the bound of nesting: a hostile answer is refused, never followed down.
          Json envelope = kv::parseJson(reply->readAll().toStdString());
          if (!envelope.is_object()) {
            fail(TransportError{"The server's answer could not be read", http});
            return;
          }
          if (guard && answer) answer(envelope);
        });
        });
      },
      [fail](const TransportError& e) { fail(e); });
}

namespace {
// Turns an envelope into data.user or ArdenoError.
void unwrap(const Json& envelope, const OnData& done, const OnError& failed) {
  // Success depends on the status inside the envelope, apart from the HTTP code, which send has
  // already checked. Comparing as a double takes 200 and 200.0 alike. A refusal without a readable
  // message or an integer status still becomes an ArdenoError, with an empty message or status 0.
  const auto status = envelope.find("status");
  const bool ok = status != envelope.end() && status->is_number() && status->get<double>() == 200;
  if (!ok) {
    const auto message = envelope.find("message");
    failed(ArdenoError{message != envelope.end() && message->is_string() ? message->get<std::string>() : std::string(),
                       status != envelope.end() && status->is_number_integer() ? status->get<int>() : 0});
    return;
  }
  // Stays null when data is missing or is no object. done is called all the same, and the fromMap
  // functions then refuse the null through requireObject.
  Json user;
  if (auto data = envelope.find("data"); data != envelope.end() && data->is_object()) user = data->value("user", Json());
  done(user);
}
}  // namespace

void ApiService::makePostRequest(const QString& path, const Json& body, QObject* context, OnData done, OnError failed) {
  makePostRequestText(path, body.dump(), context, std::move(done), std::move(failed));
}

void ApiService::makePostRequestText(const QString& path, const std::string& json, QObject* context, OnData done,
                                     OnError failed) {
  send("POST", path, QByteArray::fromStdString(json), context,
       [done, failed](const Json& envelope) { unwrap(envelope, done, failed); }, failed);
}

// The same transfer as sendPieces, with up to kPieceAttempts tries for each piece and the closing
// envelope unwrapped. Answers to the pieces before it reach the caller only as progress.
void ApiService::postInPieces(const QString& path, PieceSource source, std::int64_t total, QObject* context,
                              PieceProgress progress, OnData done, OnError failed,
                              std::shared_ptr<TransferOwner> owner) {
  sendPieces(path, std::move(source), total, context, std::move(progress),
             [done, failed](const Json& envelope) { unwrap(envelope, done, failed); }, failed, kPieceAttempts,
             std::move(owner));
}

// Sends the pieces strictly one after another: source makes the piece that starts at
// transfer->from, send posts it, and an accepted answer moves the transfer on and starts the next
// piece at attempt 1. The values of from, next and done are the source's own units and must match
// those of total. A caller without an owner gets a new one, so stopAllTransfers reaches this
// transfer too.
void ApiService::sendPieces(const QString& path, PieceSource source, std::int64_t total, QObject* context,
                            PieceProgress progress, std::function<void(const Json&)> answer, OnError failed,
                            int attempts, std::shared_ptr<TransferOwner> owner) {
  QPointer<QObject> guard(context);
  QPointer<ApiService> self(this);
  if (!owner) owner = TransferOwner::begin();
  // Where the transfer stands: the piece under way, where it starts, how the pieces are sized.
  struct Transfer {
    // Stays the same for all pieces and attempts of the transfer; a piece that is sent again also
    // keeps its index.
    QByteArray id = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    int index = 0;
    std::int64_t from = 0;
    PieceSizer sizer;
  };
  auto transfer = std::make_shared<Transfer>(Transfer{.sizer = PieceSizer(settings_.timeoutMs, settings_.pieces)});
  // Sends the piece under way, attempt `attempt` (from 1).
  auto send = std::make_shared<std::function<void(int)>>();
  *send = [=, weak = std::weak_ptr<std::function<void(int)>>(send)](int attempt) {
    // The function holds just a weak pointer to itself, because a strong one stored inside it
    // would form a cycle that is never freed. The lock gives a strong pointer for this step, which
    // the callbacks and timers below copy.
    auto again = weak.lock();
    if (!self || !guard || !again) return;
    // Stopped while a piece waited for its source or for its next attempt: nothing more goes.
    if (owner->stopped()) {
      if (failed) failed(TransportError{kTransferStopped, 0});
      return;
    }
    Piece piece;
    try {
      // The source is asked anew at each attempt, so a retry starts at the same place but may be
      // cut smaller, as failed() has lowered next() in the meantime. A source must therefore be
      // able to give the same range twice.
      piece = source(transfer->from, transfer->sizer.next());
    } catch (const std::exception& e) {
      kv::platform::debugLog(std::string("A piece of the transfer could not be made: ") + e.what());
      if (failed) failed(TransportError{"The data to send could not be read. Please try again.", 0});
      return;
    }
    if (!piece.ready) {
      // Waiting for the source is no failure: the attempt number stays as it is, and the timer
      // lets the event loop go on meanwhile.
      QTimer::singleShot(kPieceWaitMs, self, [again, attempt] { (*again)(attempt); });
      return;
    }
    Body body = std::move(piece.body);
    body.piece = true;
    body.owner = owner;
    body.headers.emplace_back("x-transfer-id", transfer->id);
    body.headers.emplace_back("x-transfer-piece", QByteArray::number(transfer->index));
    body.headers.emplace_back("x-transfer-last", piece.last ? "1" : "0");
    const std::size_t bytes = static_cast<std::size_t>(body.bytes.size());
    const std::int64_t next = piece.next, done = piece.done;
    const bool last = piece.last;
    // Started before send, so the measured time includes the online check and the key store as
    // well as the exchange itself.
    QElapsedTimer took;
    took.start();
    self->send(
        "POST", path, body, guard,
        [=](const Json& envelope) {
          const auto status = envelope.find("status");
          const bool accepted = status != envelope.end() && status->is_number() && status->get<double>() == 200;
          if (accepted) {
            transfer->sizer.answered(bytes, took.elapsed());
            if (self) emit self->uploadProgress(done, total);
            if (progress) progress(done, total, transfer->index + 1);
          }
          // A refusal, or the last piece's answer, ends the transfer.
          if (!accepted || last) {
            if (answer) answer(envelope);
            return;
          }
          // Moved on only once the piece is accepted; until then a retry finds the same index and
          // start.
          ++transfer->index;
          transfer->from = next;
          (*again)(1);
        },
        [=](const ApiError& error) {
          // attempt counts from 1: with attempts at 3 the third failure is final, and with 1 there
          // is no retry. A stopped transfer ends here too, whatever attempts remain.
          if (isArdenoError(error) || attempt >= attempts || !self || owner->stopped()) {
            if (failed) failed(error);
            return;
          }
          transfer->sizer.failed(bytes);
          kv::platform::debugLog("Piece " + std::to_string(transfer->index + 1) + " (" + std::to_string(bytes) +
                                 " bytes) failed (" + errorText(error) + "); it is sent again");
          // The pause grows with the attempts: retryPauseMs_ after the first failure, twice that
          // after the second.
          QTimer::singleShot(self->retryPauseMs_ * attempt, self, [again, attempt] { (*again)(attempt + 1); });
        });
  };
  // Each step's request (or its pause) holds the chain until the next step takes it over.
  (*send)(1);
}

void ApiService::makePostRequestBody(const QString& path, const Body& body, QObject* context, OnData done,
                                     OnError failed) {
  send("POST", path, body, context, [done, failed](const Json& envelope) { unwrap(envelope, done, failed); }, failed);
}

void ApiService::makeGetRequest(const QString& path, QObject* context, OnData done, OnError failed) {
  send("GET", path, QByteArray(), context,
       [done, failed](const Json& envelope) { unwrap(envelope, done, failed); }, failed);
}

LoginService::LoginService(ApiSettings settings, ApiInterceptors::Check check, QObject* parent)
    : QObject(parent), client_(std::move(settings), std::move(check), this) {}

// The length of padded Base64, where each started group of three bytes takes four characters: 0
// bytes give 0, 1 to 3 give 4, and 4 give 8.
std::int64_t base64Length(std::int64_t bytes) { return (bytes + 2) / 3 * 4; }

namespace {
// The database exchange body as its JSON is written, before and after the text of "dataString"
// (Base64 needs no escapes, so the text goes between them as it is).
std::pair<QByteArray, QByteArray> databaseExchangeAround(const std::string& mobile, const std::string& businessUuid) {
  // The body is written once without data and cut between the two quotes of dataString, so head
  // and tail follow whatever order of keys dump() produces.
  const std::string empty = databaseExchange(mobile, businessUuid, "").dump();
  // The key as written, never a text inside a value (its quotes would be escaped there).
  const auto place = empty.rfind("\"dataString\":\"\"");
  if (place == std::string::npos) throw std::runtime_error("The exchange's body has no place for the data");
  const std::size_t open = place + std::string_view("\"dataString\":\"").size();
  return {QByteArray(empty.data(), static_cast<qsizetype>(open)),
          QByteArray(empty.data() + open, static_cast<qsizetype>(empty.size() - open))};
}
}  // namespace

// The piece size is rounded down to a multiple of three, but not below 3 (100 becomes 99). Such
// pieces encode without padding, so their texts can be joined into one Base64 text; padding can
// appear only where the book itself ends.
DatabaseExchangeBody::DatabaseExchangeBody(const std::string& mobile, const std::string& businessUuid,
                                           std::shared_ptr<const BackupBytes> book, std::int64_t pieceBytes)
    : book_(std::move(book)), pieceBytes_(std::max<std::int64_t>(3, pieceBytes / 3 * 3)) {
  std::tie(head_, tail_) = databaseExchangeAround(mobile, businessUuid);
  text_ = base64Length(book_->size());
  size_ = head_.size() + text_ + tail_.size();
  // Unbuffered keeps QIODevice from reading ahead into a buffer of its own; readData takes its
  // place from pos() and holds the current piece itself.
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// Fills the buffer from the head, the encoded book and the tail in turn, and goes on across their
// borders while there is room, so one call may return parts of all three.
qint64 DatabaseExchangeBody::readData(char* data, qint64 maxSize) {
  qint64 at = pos();
  qint64 done = 0;
  // Copies what `from` holds from `offset` on, as much as fits.
  const auto copy = [&](const QByteArray& from, qint64 offset) {
    const qint64 n = std::min<qint64>(maxSize - done, from.size() - offset);
    std::memcpy(data + done, from.constData() + offset, static_cast<std::size_t>(n));
    done += n;
    at += n;
  };
  const qint64 textFrom = head_.size(), tailFrom = head_.size() + text_;
  while (done < maxSize && at < size_) {
    if (at < textFrom) {
      copy(head_, at);
    } else if (at < tailFrom) {
      const std::int64_t t = at - textFrom;
      // piece_ keeps the encoded text around t, so small reads do not go back to the book each
      // time. With pieceBytes_ at 3000 a piece has 4000 characters: t = 9001 gives from = 8000 and
      // bytesAt = 6000, and the copy below starts at 1001 within the piece.
      if (pieceFrom_ < 0 || t < pieceFrom_ || t >= pieceFrom_ + piece_.size()) {
        const std::int64_t pieceText = pieceBytes_ / 3 * 4;
        const std::int64_t from = t / pieceText * pieceText;
        const std::int64_t bytesAt = from / 4 * 3;
        const std::int64_t length = std::min(pieceBytes_, book_->size() - bytesAt);
        try {
          const QByteArray raw = book_->read(bytesAt, length);
          if (raw.size() != length) throw std::runtime_error("The book ended before its size");
          piece_ = raw.toBase64();
          pieceFrom_ = from;
        } catch (const std::exception& e) {
          kv::platform::debugLog(std::string("The body of the request could not be read: ") + e.what());
          piece_.clear();
          pieceFrom_ = -1;
          setErrorString(QStringLiteral("The data to send could not be read"));
          // Bytes already copied are handed over first. As the cache has been emptied, the next
          // call tries the same piece again and returns -1 if that fails too.
          return done > 0 ? done : -1;
        }
      }
      copy(piece_, t - pieceFrom_);
    } else {
      copy(tail_, at - tailFrom);
    }
  }
  return done;
}

void ApiService::postDatabaseExchange(const QString& path, const std::string& mobile, const std::string& businessUuid,
                                      std::shared_ptr<const BackupBytes> book, QObject* context, OnData done,
                                      OnError failed) {
  Body body;
  // The device is made when the request is really sent, and the lambda shares ownership of the
  // book until then. The Base64 text comes into being piece by piece as the network reads.
  body.stream = [mobile, businessUuid, book = std::move(book)]() -> std::unique_ptr<QIODevice> {
    return std::make_unique<DatabaseExchangeBody>(mobile, businessUuid, book);
  };
  send("POST", path, body, context, [done, failed](const Json& envelope) { unwrap(envelope, done, failed); }, failed);
}

// Cuts one request body out of the backup; from, next and done count Base64 characters, not bytes
// of the book. Take a book of 11 bytes, from = 8 and bytes = 10: that is two groups starting at
// byte 6, length is min(6, 5) = 5, the text has 8 characters and next is 16, the full length, so
// last is set. An empty book gives a single piece without data that is also the last.
ApiService::Piece backupPiece(const std::string& mobile, const BackupBytes& book, std::int64_t from, std::size_t bytes) {
  const std::int64_t size = book.size();
  const std::int64_t text = base64Length(size);
  // Only at a multiple of four does a character position fall on a whole byte of the book, which
  // the conversion from / 4 * 3 relies on.
  if (from < 0 || from % 4 != 0 || from > text) throw std::runtime_error("A piece of the backup starts where none can");
  // Whole groups of four characters, each three bytes of the book.
  const std::int64_t groups = static_cast<std::int64_t>(std::max<std::size_t>(4, bytes / 4 * 4)) / 4;
  const std::int64_t at = from / 4 * 3;
  const std::int64_t length = std::min(groups * 3, size - at);
  const QByteArray raw = length > 0 ? book.read(at, length) : QByteArray();
  // A short read would put padding into the middle of the text and shift the pieces after it.
  // sendPieces catches the exception and reports it through failed.
  if (raw.size() != length) throw std::runtime_error("The book ended before its size");
  const auto [head, tail] = databaseExchangeAround(mobile, "");
  const QByteArray encoded = raw.toBase64();
  QByteArray body;
  body.reserve(head.size() + encoded.size() + tail.size());
  body.append(head);
  body.append(encoded);
  body.append(tail);
  ApiService::Piece piece;
  piece.body = ApiService::Body(std::move(body));
  piece.next = piece.done = from + encoded.size();
  piece.last = piece.next >= text;
  return piece;
}

// Makes sure of the session key before anything is read, then sends the book through sendPieces.
// With attempts at 1, a piece that fails ends the backup. answer receives the raw envelope,
// refusals included, which is the form BackupConflict::fromEnvelope reads.
void LoginService::sendDbToStorage(const std::string& mobile, std::shared_ptr<const BackupBytes> book, QObject* context,
                                   std::function<void(const Json& envelope)> answer, OnError failed,
                                   std::optional<std::string> base) {
  QPointer<QObject> guard(context);
  sessionKeyStore().ensureKey(this, [this, guard, mobile, book, answer = std::move(answer), failed, base]() mutable {
    if (!guard) return;
    if (!authKeyHeader()) {
      const char* why = sessionKeyStore().locked() ? kKeyringStillLockedMessage
                                                   : "This computer holds no session key. Please sign in again.";
      // Reported from the event loop, so failed does not run inside the key store's callback;
      // guard is asked again because context may go in between.
      QTimer::singleShot(0, this, [guard, failed, why] {
        if (guard && failed) failed(TransportError{why, 0});
      });
      return;
    }
    // In pieces of whole Base64 groups, each answered before the next: the time-out counts the
    // server's silence, however much the buffers on the way hold. Each piece reads only its own
    // bytes of the book.
    client_.sendPieces(
        QStringLiteral("/user/business/backup"),
        [mobile, book, base](std::int64_t from, std::size_t bytes) {
          ApiService::Piece piece = backupPiece(mobile, *book, from, bytes);
          // The base goes with each piece of the transfer, not just with the first.
          if (base) piece.body.headers.emplace_back("x-backup-base", QByteArray::fromStdString(*base));
          return piece;
        },
        base64Length(book->size()), guard, {}, std::move(answer), std::move(failed), /*attempts=*/1);
  });
}

Json LoginModel::toMap() const {
  return Json{{"mobile", mobile}, {"ipAddress", ipAddress}, {"source", "MOBILE_APP"}, {"deviceId", deviceId},
              {"version", "KV-1.0"}};
}

Json OtpModel::toMap() const {
  return Json{{"mobile", mobile}, {"ipAddress", ipAddress}, {"otp", otp},         {"source", "MOBILE_APP"},
              {"version", "KV-1.0"}, {"deviceId", deviceId}};
}

// The mobile number fills both businessPhone and mobile. businessAddress goes out blank, and the
// address travels in address1, pincode and the city, state and country names.
Json SetupBusinessModel::toMap() const {
  return Json{{"businessName", businessName},
              {"businessDescription", ""},
              {"constitutionId", constitutionId},
              {"industryId", industryId},
              {"pan", pan},
              {"businessPhone", mobile},
              {"gstinRegistered", true},
              {"gstin", gstin},
              {"mobile", mobile},
              {"businessAddress", ""},
              {"address1", address1},
              {"pincode", pincode},
              {"cityName", cityName},
              {"logo", logo},
              {"stateName", stateName},
              {"countryName", countryName},
              {"booksStartDate", booksStartDate},
              {"financialYearStartFrom", financialYearStartFrom},
              {"ipAddress", ipAddress},
              {"source", "MOBILE_APP"},
              {"deviceId", deviceId},
              {"version", "KV-1.0"}};
}

// Looks for 409 in the envelope, not in the HTTP code, since send passes on only answers with a
// 2xx code. nullopt means that the answer is no conflict or carries no usable backupId; a missing
// business name becomes an empty text.
std::optional<BackupConflict> BackupConflict::fromEnvelope(const Json& envelope) {
  const auto status = envelope.find("status");
  if (!envelope.is_object() || status == envelope.end() || !status->is_number() || status->get<double>() != 409)
    return std::nullopt;
  const auto data = envelope.find("data");
  if (data == envelope.end() || !data->is_object()) return std::nullopt;
  const Json user = data->value("user", Json());
  if (!user.is_object()) return std::nullopt;
  BackupConflict conflict;
  conflict.backupId = kv::asText(user.value("backupId", Json())).value_or("");
  if (conflict.backupId.empty()) return std::nullopt;
  conflict.backedUpAt = kv::asInteger(user.value("dbLastTimestamp", Json()));
  conflict.businessName = kv::asText(user.value("businessName", Json())).value_or("");
  return conflict;
}

Json databaseExchange(const std::string& mobile, const std::string& businessUuid, const std::string& dataString) {
  return Json{{"mobile", mobile}, {"businessUUID", businessUuid}, {"dataString", dataString}};
}

SentOtpResponse SentOtpResponse::fromMap(const Json& user) {
  requireObject(user);
  return SentOtpResponse{requiredText(user, "mobile"), requiredText(user, "ipAddress")};
}

VerifyOtpResponse VerifyOtpResponse::fromMap(const Json& user) {
  requireObject(user);
  // Each field may be missing or null, but one field of a wrong type throws and so refuses the
  // whole answer.
  VerifyOtpResponse r;
  r.id = optionalInteger(user, "id");
  r.name = optionalText(user, "name");
  r.uuid = optionalText(user, "uuid");
  r.userAccountNo = optionalText(user, "userAccountNo");
  r.email = optionalText(user, "email");
  r.mobile = optionalText(user, "mobile");
  r.dbName = optionalText(user, "dbName");
  r.defaultBusiness = optionalText(user, "defaultBusiness");
  r.sessionKey = optionalText(user, "sessionKey");
  r.setupFlag = optionalBool(user, "setupFlag");
  r.active = optionalBool(user, "active");
  r.version = optionalText(user, "version");
  r.deviceId = optionalText(user, "deviceId");
  r.source = optionalText(user, "source");
  r.dbLastTimestamp = optionalInteger(user, "dbLastTimestamp");
  return r;
}

BusinessResponseModel BusinessResponseModel::fromMap(const Json& user) {
  requireObject(user);
  BusinessResponseModel r;
  r.dbVersion = optionalText(user, "dbVersion");
  r.sqliteData = optionalText(user, "sqliteData");
  r.backupId = optionalText(user, "backupId");
  r.financialYearStartFrom = requiredText(user, "financialYearStartFrom");
  r.booksStartDate = requiredText(user, "booksStartDate");
  // A text that is present but names no day of the calendar, such as 2023-02-29, refuses the whole
  // answer.
  if (!parsesAsDate(r.financialYearStartFrom) || !parsesAsDate(r.booksStartDate))
    throw std::runtime_error("The server's answer has a date that cannot be read");
  return r;
}

DatabaseAnswer DatabaseAnswer::fromMap(const Json& user) {
  requireObject(user);
  return DatabaseAnswer{requiredText(user, "dataString"), requiredText(user, "dbVersion")};
}

Constitution Constitution::fromMap(const Json& item) {
  requireObject(item);
  return Constitution{optionalInteger(item, "constitutionId"), optionalText(item, "name")};
}

Industry Industry::fromMap(const Json& item) {
  requireObject(item);
  return Industry{optionalInteger(item, "industryId"), optionalText(item, "name"), optionalText(item, "code")};
}

std::string isoDate(int year, int month, int day) {
  char buf[16];
  // The zero padding makes 2024, 4, 1 into 2024-04-01. The parts are not checked here, and
  // snprintf cuts whatever would not fit the buffer.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

bool parsesAsDate(const std::string& text) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The %c catches anything after the day: 2024-04-01T00:00 converts four values and is refused,
  // as is 2024-04 with two. Leading zeros are not required, so 2024-4-1 passes.
  if (std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3) return false;
  if (m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // For 2024-02-29 the limit is 28 + 1, so it passes; 1900 divides by 100 but not by 400, so its
  // 29 February is refused. The month check above must come first, as it keeps the index within
  // the table.
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace kv::app
