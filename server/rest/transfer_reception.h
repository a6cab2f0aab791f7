#pragma once
// A transfer in pieces as the stand-in server receives it. Each piece is added to one file as it
// comes (a backup's bytes as they are; a change set's lists group by group, compressed), so the
// last piece ends the transfer without reading the pieces before it again, and no piece is kept
// beside the whole. A piece sent again (its answer was lost, or it was cut off on the way) takes
// the place of the last one added; any other piece out of turn is refused, and so is a change set
// whose groups come back after another group began.
//
// The transfer's folder holds the whole so far ("data") and where it stood before and after the
// last piece ("state"), each written before the transfer's next piece is added (a piece may be
// answered while it is still being written).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/compression.h"
#include "platform/json.h"

namespace kv::server {

// A piece the transfer cannot take: the answer's status and message.
struct TransferRefusal {
  int status;
  std::string message;
};

// Whose rows a change set holds, as its rows name them: every business ("business_uuid", at any
// depth of any entry) and every user of its audit rows ("updated_by", "created_by" of the
// "audits" group's rows). Empty and missing values name nobody.
struct NamedOwners {
  std::set<std::string, std::less<>> businesses;
  std::set<std::string, std::less<>> users;
  void add(const NamedOwners& other);
};
// The same, read from a change set already parsed.
NamedOwners namedOwners(const kv::Json& changeSet);

class TransferReception {
 public:
  enum class Kind { bytes, changeSet };
  TransferReception(std::filesystem::path folder, Kind kind);

  // A piece read and checked (a change set's lists, or the bytes), before it is added.
  // `frames`: the Zstandard frames the piece's text came in, if it came compressed (their
  // texts one after the other are the piece's); a list whose entries are one frame's whole text
  // goes to the file as that frame, as it came.
  struct Checked {
    std::vector<std::pair<std::string, std::string_view>> lists;
    bool wholeBook = false;
    std::string_view bytes;
    std::vector<kv::platform::ZstdFrame> frames;
    NamedOwners owners;  // a change set's
  };
  // Reads and checks a piece: the bytes themselves, or a change set's JSON text; a refusal is
  // thrown now, and the transfer is not touched. `padded`: the piece's memory goes on for
  // kParserPadding bytes after it, so it is read where it lies.
  Checked check(std::string_view piece, bool padded = false) const;
  // Adds a checked piece as piece `index` (from 0) of the transfer (one out of turn is refused
  // now); the function it gives writes it to the whole and notes where the transfer stands, and
  // must run before the transfer is touched again. The piece's memory must live until it has run.
  std::function<void()> addLater(std::int64_t index, const Checked& piece);
  // Ends the transfer after its last piece: the file that holds the whole (in the transfer's
  // folder; the caller moves it away before the folder goes). A change set's whole is its JSON
  // text compressed (Zstandard frames, one after the other); a backup's, its bytes.
  std::filesystem::path finish();

 private:
  // What goes to the file: bytes as they are, or a change set's text, which goes as Zstandard
  // frames (a frame that came with the piece as it came, the other text compressed here).
  struct Part {
    std::string_view bytes;
    bool frame = false;
  };
  std::filesystem::path dataFile() const { return folder_ / "data"; }
  std::filesystem::path stateFile() const { return folder_ / "state"; }
  // Appends the parts of a piece, in order, to the file from `from` on; gives the file's length
  // after them.
  std::int64_t append(const kv::Json& from, const std::vector<Part>& parts);

  std::filesystem::path folder_;
  Kind kind_;
};

// Reads a change set's text: a JSON object whose every member is a list, but the whole-book mark
// (kv::data::kWholeBookKey), true or false. `each` gets each list's name and the text between its
// brackets, in order; gives whether the mark is there and true. Refuses (400) anything else.
// `owners`, when given, gets whose rows the piece names.
bool readChangeSetPiece(std::string_view text,
                        const std::function<void(const std::string& group, std::string_view entries)>& each,
                        bool padded = false, NamedOwners* owners = nullptr);

// The most text one piece of a change set may hold: the application's largest piece (16 MiB of
// entries) with its head and end. A compressed body is never decompressed past it.
inline constexpr std::size_t kLargestPieceText = (std::size_t{16} << 20) + (std::size_t{64} << 10);

// The bytes a text's memory must go on for after it to be read where it lies (simdjson's padding).
inline constexpr std::size_t kParserPadding = 64;

}  // namespace kv::server
