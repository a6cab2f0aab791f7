#pragma once
// One running copy of the application per data folder: two copies writing one book would each
// take the other's writes for their own. The first start holds a lock file in the data folder
// (one left by a process that was killed is taken over) and listens on a local socket named after
// the folder; a later start finds the lock held, asks the first copy to bring its window forward
// and ends, or, when the first copy does not answer, says that the books are open elsewhere. A
// lock that cannot be taken for another reason (the folder cannot be written, the disk is full)
// is said as that.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace kv::app {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(const std::filesystem::path& dataFolder, QObject* parent = nullptr);
  ~SingleInstance() override;

  enum class Claim {
    first,           // this copy holds the folder's books
    broughtForward,  // another copy holds them and brought its window forward
    openElsewhere,   // another copy holds them and did not answer
    cannotWrite,     // the lock cannot be written: problem() says why
  };
  // Takes the folder's lock, or asks the copy holding it to show itself.
  Claim claim();

  // While this copy holds the lock: `show` runs on the user-interface thread each time a later
  // start asks for the window.
  void onShowRequested(std::function<void()> show);

  // After Claim::cannotWrite: the message for the user, with the folder's name and why.
  const std::string& problem() const { return problem_; }

  // The name of the local socket of a data folder (the same folder gives the same name).
  static QString socketName(const std::filesystem::path& dataFolder);
  // The lock file's path in a data folder.
  static std::filesystem::path lockPath(const std::filesystem::path& dataFolder);

 private:
  void listen();

  std::filesystem::path folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  std::function<void()> show_;
  std::string problem_;
};

// The text shown when the books are open in a copy that cannot be reached.
inline constexpr const char* kBooksOpenElsewhere =
    "Kv Lumo is already open with these books. Close the other Kv Lumo window first, then start it again.";

}  // namespace kv::app
