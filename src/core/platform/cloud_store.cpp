/*
 * Keeps cloud documents as JSON files whose folders mirror the path segments, and passes each
 * write on to the listeners of the document's collection. A write or a new subscription checks its
 * path, requires an earlier sign-in, and does its file and listener work under one mutex.
 * Callbacks run on the calling thread after that mutex is released. The failing store at the end
 * touches no files and counts the attempts it is asked to make.
 */
#include "platform/cloud_store.h"

#include "platform/files.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/json.h"
#include "platform/uuid.h"

namespace kv::platform {
namespace {
// Segments become folder and file names, so separators and dot names are refused to keep every
// path under the store's folder. The bytes are read as unsigned so that UTF-8 letters, at 0x80 and
// above, do not compare as negative and fall below 0x20.
void checkSegments(const DocumentPath& path) {
  if (path.empty()) throw CloudError("Invalid cloud path: it is empty");
  for (const auto& s : path) {
    bool bad = s.empty() || s == "." || s == "..";
    for (unsigned char c : s)
      if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) bad = true;
    if (bad) throw CloudError("Invalid cloud path segment: \"" + s + "\"");
  }
}
}  // namespace

void checkDocumentPath(const DocumentPath& path) {
  checkSegments(path);
  if (path.size() % 2 != 0) throw CloudError("A document path needs an even number of segments");
}

void checkCollectionPath(const DocumentPath& path) {
  checkSegments(path);
  if (path.size() % 2 != 1) throw CloudError("A collection path needs an odd number of segments");
}

LocalCloudDocumentStore::LocalCloudDocumentStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

void LocalCloudDocumentStore::signInAnonymously() {
  std::lock_guard lock(mutex_);
  signedIn_ = true;
}

bool LocalCloudDocumentStore::isSignedIn() const {
  std::lock_guard lock(mutex_);
  return signedIn_;
}

// Maps users, u1, transactions, t1 to users/u1/transactions/t1.json under the store's folder. The
// path must not be empty, since back() is read; callers run checkDocumentPath first.
std::filesystem::path LocalCloudDocumentStore::fileOf(const DocumentPath& documentPath) const {
  std::filesystem::path p = folder_;
  for (std::size_t i = 0; i + 1 < documentPath.size(); ++i) p /= documentPath[i];
  return p / (documentPath.back() + ".json");
}

void LocalCloudDocumentStore::setDocument(const DocumentPath& documentPath, const Json& data) {
  checkDocumentPath(documentPath);
  // Filled under the lock and called after it, because the mutex is not recursive: a listener that
  // calls back into the store would otherwise deadlock.
  std::vector<CollectionListener> toTell;
  DocumentChange change;
  {
    std::lock_guard lock(mutex_);
    if (!signedIn_) throw CloudError("Not signed in to the cloud store");
    const auto file = fileOf(documentPath);
    std::error_code ec;
    try {
      makePrivateFolder(file.parent_path());
    } catch (const std::filesystem::filesystem_error& e) {
      throw CloudError(std::string("Cannot write the cloud document: ") + e.code().message());
    }
    // Must be asked before the rename, which creates the file and would make every write look like
    // a modification.
    const bool existed = std::filesystem::exists(file);
    // The temporary file sits in the target's own folder so that the rename stays within one file
    // system. The UUID keeps names apart, and the .tmp ending keeps listen from taking a leftover
    // for a document.
    const auto temp = file.parent_path() / (file.filename().string() + "." + uuidV1() + ".tmp");
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << data.dump();
      out.flush();
      if (!out) {
        std::filesystem::remove(temp, ec);
        throw CloudError("Cannot write the cloud document " + file.string());
      }
    }
    std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    // Replaces the old document in one step, so a reader finds either the old text or the new one,
    // not half of it.
    std::filesystem::rename(temp, file, ec);
    if (ec) {
      std::filesystem::remove(temp, ec);
      throw CloudError("Cannot write the cloud document: " + ec.message());
    }
    change.kind = existed ? DocumentChange::Kind::Modified : DocumentChange::Kind::Added;
    change.id = documentPath.back();
    change.data = data;
    // Dropping the last segment gives the collection. The match is exact, so a listener on users
    // hears nothing of a write to users, u1, transactions, t1.
    const DocumentPath collection(documentPath.begin(), documentPath.end() - 1);
    for (const auto& [id, entry] : listeners_)
      if (entry.first == collection) toTell.push_back(entry.second);
  }
  for (const auto& listener : toTell) listener({change});
}

// Takes no lock and needs no sign-in; it relies on setDocument replacing files by rename.
std::optional<Json> LocalCloudDocumentStore::document(const DocumentPath& documentPath) const {
  checkDocumentPath(documentPath);
  std::ifstream in(fileOf(documentPath), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return parseJson(ss.str());
}

std::uint64_t LocalCloudDocumentStore::listen(const DocumentPath& collectionPath, CollectionListener listener) {
  checkCollectionPath(collectionPath);
  std::vector<DocumentChange> existing;
  std::uint64_t id;
  {
    // Reading the stored documents and registering the listener share one lock, so no write
    // through this store falls between the two and goes unheard.
    std::lock_guard lock(mutex_);
    if (!signedIn_) throw CloudError("Not signed in to the cloud store");
    std::filesystem::path dir = folder_;
    for (const auto& s : collectionPath) dir /= s;
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
      // Directory iteration has no fixed order; sorting makes the first batch come in path order.
      std::sort(files.begin(), files.end());
      for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        Json data = parseJson(ss.str());
        // A file that does not parse as JSON is left out and the others are still delivered.
        if (data.is_discarded()) continue;
        // Only the last extension is removed, so a document named a.b, stored as a.b.json, gets
        // its id back whole.
        existing.push_back({DocumentChange::Kind::Added, f.stem().string(), std::move(data)});
      }
    }
    id = nextSubscription_++;
    listeners_[id] = {collectionPath, listener};
  }
  // The stored documents come in a single call, before listen returns the id. An empty or absent
  // collection causes no call.
  if (!existing.empty()) listener(existing);
  return id;
}

void LocalCloudDocumentStore::cancel(std::uint64_t subscription) {
  std::lock_guard lock(mutex_);
  // Erasing an unknown or already cancelled id does nothing.
  listeners_.erase(subscription);
}

// Counted before the outcome is decided, so successful sign-ins add to attempts() too.
void FailingCloudDocumentStore::signInAnonymously() {
  ++attempts_;
  if (!signInWorks_) throw CloudError(message_);
  signedIn_ = true;
}

// Throws whatever the sign-in state, so a test can let sign-in work and still have every write
// fail.
void FailingCloudDocumentStore::setDocument(const DocumentPath&, const Json&) {
  ++attempts_;
  throw CloudError(message_);
}

std::uint64_t FailingCloudDocumentStore::listen(const DocumentPath&, CollectionListener) {
  ++attempts_;
  throw CloudError(message_);
}

}  // namespace kv::platform
