#pragma once
// The server's copy of a user's books: the change sets the user's machines sent, folded in the
// order they came into one file with the book's tables (copies/<user uuid>/RE_ZARIRARO.db in the
// server's data folder), which any SQLite reader opens.
//
// The rule: per row, the later change wins. An entry of a set (a main row with the rows that go
// with it: a document's lines, postings and details, a party's address, bank details, TDS mapping
// and files, an item's details, opening stock and files, a business's address and its list of
// shipping addresses) replaces what the copy holds for that row only when its change time (the
// updated_at of its audit row, sent in the same set) is at or after the change time the copy holds
// for it; an older entry leaves the copy's row and its rows as they are. Audit rows themselves: the later updated_at wins. A set never removes a main row, a
// whole-book set included: a machine that restored an older backup sends its whole book, and the
// rows other machines synced after that backup was taken stay in the copy. Financial settings carry
// no change time: a set replaces those it carries, but a whole-book set only adds those the copy
// lacks (it may come from a restored older book).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kv::server {

// One user's copy.
class ServerCopy {
 public:
  explicit ServerCopy(std::filesystem::path file);

  // Folds one change set (its JSON text, as it is or in Zstandard frames) into the copy, in one
  // transaction, read as it streams (never held whole). `stop`, when it turns true, abandons the
  // fold (nothing of that set is kept). Throws when the set cannot be read.
  void fold(const std::filesystem::path& changeSet, const std::function<bool()>& stop = {});

  // The names of the change sets folded so far (their file names).
  std::vector<std::string> folded() const;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// The change sets a user's folder holds, in the order they came: "<time>-<n>.json" or
// ".json.zst", by the time and then the number.
std::vector<std::filesystem::path> changeSetsInOrder(const std::filesystem::path& folder);

// What a user's folder of change sets keeps: the newest `sets`, and of those only as many of the
// newest as come to `bytes` (the newest always, however large).
struct MergeBounds {
  std::size_t sets = 20;
  std::uintmax_t bytes = std::uintmax_t{256} << 20;
};
// Removes the change sets of the folder beyond the bounds, but only those named in `folded`: no
// set leaves before the user's copy holds it. (Another call may remove the same sets meanwhile.)
void pruneFoldedSets(const std::filesystem::path& folder, const std::vector<std::string>& folded,
                     MergeBounds bounds);

// Keeps every user's copy up to date: each user's change sets not folded yet are folded, in the
// order they came, by a thread of its own at a low priority after each set is taken, or at once
// when the copy is asked for. Once a user's sets are folded, those beyond the bounds go.
class CopyKeeper {
 public:
  // `merges`: the folder of the users' change sets (one folder per user uuid); `copies`: the
  // folder of the copies.
  CopyKeeper(std::filesystem::path merges, std::filesystem::path copies, MergeBounds bounds = {});
  ~CopyKeeper();
  CopyKeeper(const CopyKeeper&) = delete;
  CopyKeeper& operator=(const CopyKeeper&) = delete;

  // A set was taken for the user: the copy is brought up to date on the keeper's thread.
  void changed(const std::string& userUuid);
  // Brings the user's copy up to date now and gives its file.
  std::filesystem::path upToDate(const std::string& userUuid);
  // The names of the user's sets the copy holds now, read without waiting for a fold under way
  // (none when the copy cannot be read at once).
  std::vector<std::string> foldedSoFar(const std::string& userUuid) const;

  // A change set that comes in pieces is folded as its pieces come, so that the copy holds it soon
  // after its last piece: piece `index` (from 0) of the transfer, its text as the piece came (`padded`:
  // its memory goes on for kParserPadding bytes after it). The pieces go into one transaction,
  // which only `endPieces` commits: until then the copy holds nothing of the set. A piece sent
  // again takes the place of the last one folded. A transfer's first piece ends any other of the
  // user's under way; a piece out of turn, a piece that cannot be folded, a fold of the user's
  // copy meanwhile (`upToDate`) or two minutes without a piece drop the transfer's fold, and the
  // set is then folded whole once it is taken, as any set is. Never throws.
  void foldPiece(const std::string& userUuid, const std::string& transfer, std::int64_t index, std::string_view text,
                 bool padded);
  // After the transfer's last piece was folded and its set kept as `setName` in the user's folder
  // of sets: what was put aside is folded and the set is committed as folded. Gives whether the
  // copy now holds the set (when not, `upToDate` folds it whole). Never throws.
  bool endPieces(const std::string& userUuid, const std::string& transfer, const std::string& setName);
  // Drops the user's fold of the transfer's pieces, when there is one (nothing of it is kept).
  void dropPieces(const std::string& userUuid, const std::string& transfer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv::server
