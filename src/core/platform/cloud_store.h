#pragma once
// The cloud document store as the core uses it: anonymous sign-in, writing a whole document
// to a path, and listening to a collection. Paths are lists of segments, collection and
// document names alternating ("users", <user uuid>, "transactions", <txn uuid>).
//
// LocalCloudDocumentStore is the stand-in of this build: it keeps each document as a JSON
// file under a folder of the application's data folder and tells listeners of this process
// about writes. FailingCloudDocumentStore refuses everything (tests of the offline paths).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/json.h"

namespace kv::platform {

using DocumentPath = std::vector<std::string>;

class CloudError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DocumentChange {
  enum class Kind { Added, Modified, Removed };
  Kind kind = Kind::Added;
  std::string id;  // the document's name in its collection
  Json data;
};

using CollectionListener = std::function<void(const std::vector<DocumentChange>& changes)>;

class CloudDocumentStore {
 public:
  virtual ~CloudDocumentStore() = default;
  // Signs in without an account; raises CloudError when it cannot.
  virtual void signInAnonymously() = 0;
  virtual bool isSignedIn() const = 0;
  // Writes the whole document (replacing one that is there); raises CloudError on failure.
  virtual void setDocument(const DocumentPath& documentPath, const Json& data) = 0;
  // Listens to a collection: the listener hears the documents already there, then every
  // later change. Returns the subscription's id; raises CloudError on failure.
  virtual std::uint64_t listen(const DocumentPath& collectionPath, CollectionListener listener) = 0;
  virtual void cancel(std::uint64_t subscription) = 0;
};

// Refuses a path with an empty, "." or ".." segment or one holding a path separator or a
// control character, and a path of the wrong length kind (documents have an even number of
// segments, collections an odd one).
void checkDocumentPath(const DocumentPath& path);
void checkCollectionPath(const DocumentPath& path);

class LocalCloudDocumentStore : public CloudDocumentStore {
 public:
  explicit LocalCloudDocumentStore(std::filesystem::path folder);

  void signInAnonymously() override;
  bool isSignedIn() const override;
  void setDocument(const DocumentPath& documentPath, const Json& data) override;
  std::uint64_t listen(const DocumentPath& collectionPath, CollectionListener listener) override;
  void cancel(std::uint64_t subscription) override;

  // Reads a stored document (tests, tools); none when absent.
  std::optional<Json> document(const DocumentPath& documentPath) const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path fileOf(const DocumentPath& documentPath) const;

  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  bool signedIn_ = false;
  std::uint64_t nextSubscription_ = 1;
  std::map<std::uint64_t, std::pair<DocumentPath, CollectionListener>> listeners_;
};

class FailingCloudDocumentStore : public CloudDocumentStore {
 public:
  explicit FailingCloudDocumentStore(std::string message = "The cloud store cannot be reached",
                                     bool signInWorks = false)
      : message_(std::move(message)), signInWorks_(signInWorks) {}
  void signInAnonymously() override;
  bool isSignedIn() const override { return signedIn_; }
  void setDocument(const DocumentPath&, const Json&) override;
  std::uint64_t listen(const DocumentPath&, CollectionListener) override;
  void cancel(std::uint64_t) override {}
  int attempts() const { return attempts_; }

 private:
  std::string message_;
  bool signInWorks_;
  bool signedIn_ = false;
  int attempts_ = 0;
};

}  // namespace kv::platform
