#include "rest/transfer_reception.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <vector>

#include <simdjson.h>

#include "data/data_sync.h"
#include "platform/compression.h"

namespace kv::server {

namespace fs = std::filesystem;

namespace {

const TransferRefusal kNotAnObject{400, "The request is not a JSON object"};
const TransferRefusal kNotAList{400, "A group of the change set is not a list"};
const TransferRefusal kNotAMark{400, "The change set's whole-book mark is not true or false"};
const TransferRefusal kOutOfTurn{409, "Some of the data did not arrive. Please try again."};

// The shape of a change set's text, checked whole by simdjson (every string, number and nesting
// of it, as any JSON parser would) without building a tree of its own: the top object's members
// in order, and whether the whole-book mark said true. A member that is not a list (but the mark,
// which is true or false), or a text that is not an object, refuses the piece.
struct PieceShape {
  std::vector<std::string> groups;
  bool wholeBook = false;
};

// A parser with its document and a copy for texts that are not padded, taken by one piece at a
// time. A few are kept after use for the pieces that follow (whoever sends them); pieces of
// different users are checked at once, each with a parser of its own.
struct PieceParser {
  simdjson::dom::parser parser;
  simdjson::dom::document document;
  std::string copy;
};
class PieceParsers {
 public:
  std::unique_ptr<PieceParser> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto parser = std::move(idle_.back());
        idle_.pop_back();
        return parser;
      }
    }
    return std::make_unique<PieceParser>();
  }
  void give(std::unique_ptr<PieceParser> parser) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kKept) idle_.push_back(std::move(parser));
  }

 private:
  static constexpr std::size_t kKept = 2;
  std::mutex mutex_;
  std::vector<std::unique_ptr<PieceParser>> idle_;
};
PieceParsers& pieceParsers() {
  static PieceParsers parsers;
  return parsers;
}

// The names of owners in the change set's text are few among many rows: each is kept once.
constexpr std::string_view kBusinessKey = "business_uuid";
constexpr std::string_view kAuditsGroup = "audits";

void addName(std::set<std::string, std::less<>>& names, std::string_view name) {
  if (name.empty()) return;
  if (names.find(name) == names.end()) names.emplace(name);
}

// The businesses named at any depth of an element.
void namedBusinesses(const simdjson::dom::element& element, NamedOwners& owners) {
  simdjson::dom::array items;
  if (element.get_array().get(items) == simdjson::SUCCESS) {
    for (const simdjson::dom::element item : items) namedBusinesses(item, owners);
    return;
  }
  simdjson::dom::object members;
  if (element.get_object().get(members) != simdjson::SUCCESS) return;
  for (const simdjson::dom::key_value_pair member : members) {
    if (member.key == kBusinessKey) {
      std::string_view name;
      if (member.value.get_string().get(name) == simdjson::SUCCESS) addName(owners.businesses, name);
    } else if (member.value.is_array() || member.value.is_object()) {
      namedBusinesses(member.value, owners);
    }
  }
}

// The users an audit row names.
void auditUsers(const simdjson::dom::element& row, NamedOwners& owners) {
  if (!row.is_object()) return;
  for (const char* key : {"updated_by", "created_by"}) {
    std::string_view name;
    if (row[key].get_string().get(name) == simdjson::SUCCESS) addName(owners.users, name);
  }
}

PieceShape checkedShape(std::string_view text, bool inPlace, NamedOwners* owners = nullptr) {
  auto taken = pieceParsers().take();
  const std::shared_ptr<void> giveBack(nullptr, [&taken](void*) { pieceParsers().give(std::move(taken)); });
  auto& [parser, document, copy] = *taken;
  // Grown by whole steps of 4 MiB (the parser takes several bytes for each byte it may read), so
  // that pieces of about one size never make them grow again.
  constexpr std::size_t kStep = std::size_t{4} << 20;
  const std::size_t room = (text.size() + simdjson::SIMDJSON_PADDING + kStep - 1) / kStep * kStep;
  if (!inPlace && copy.capacity() < text.size() + simdjson::SIMDJSON_PADDING) copy.reserve(room);
  // Nested no deeper than any JSON from outside may be.
  if ((parser.capacity() < text.size() || parser.max_depth() != static_cast<std::size_t>(kv::kMaxJsonDepth)) &&
      parser.allocate(room, kv::kMaxJsonDepth) != simdjson::SUCCESS)
    throw std::bad_alloc();
  if (document.capacity() < text.size() && document.allocate(room) != simdjson::SUCCESS) throw std::bad_alloc();
  // A text whose memory goes on far enough is read where it lies; any other is copied first.
  std::string_view read = text;
  if (!inPlace) {
    copy.assign(text);
    read = copy;
  }
  simdjson::dom::element root;
  if (parser.parse_into_document(document, read.data(), read.size(), /*realloc_if_needed=*/false).get(root) !=
      simdjson::SUCCESS)
    throw kNotAnObject;
  simdjson::dom::object members;
  if (root.get_object().get(members) != simdjson::SUCCESS) throw kNotAnObject;
  PieceShape shape;
  for (const simdjson::dom::key_value_pair member : members) {
    shape.groups.emplace_back(member.key);
    if (member.key == kv::data::kWholeBookKey) {
      bool value = false;
      if (member.value.get_bool().get(value) != simdjson::SUCCESS) throw kNotAMark;
      shape.wholeBook = shape.wholeBook || value;
    } else if (!member.value.is_array()) {
      throw kNotAList;
    } else if (owners) {
      namedBusinesses(member.value, *owners);
      simdjson::dom::array rows;
      if (member.key == kAuditsGroup && member.value.get_array().get(rows) == simdjson::SUCCESS)
        for (const simdjson::dom::element row : rows) auditUsers(row, *owners);
    }
  }
  return shape;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// In checked JSON text, the position after the string that starts at `at` (its opening quote).
std::size_t afterString(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\')
      ++i;
    else if (c == '"')
      return i + 1;
  }
  throw std::logic_error("an unterminated string in checked JSON");
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && blank(text[at])) ++at;
  return at;
}

// In checked JSON text, the position of the bracket that closes the list opened at `at`.
std::size_t closingBracket(std::string_view text, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      i = afterString(text, i) - 1;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return i;
    }
  }
  throw std::logic_error("an unclosed list in checked JSON");
}

kv::Json readState(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return nullptr;
  kv::Json state = kv::Json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!state.is_object()) throw std::runtime_error("A transfer's state cannot be read: " + file.string());
  return state;
}

void writeState(const fs::path& file, const kv::Json& state) {
  const fs::path temp = file.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << state.dump();
    out.flush();
    if (!out) throw std::runtime_error("Cannot write " + temp.string());
  }
  fs::rename(temp, file);
}

// In a checked change set whose last member is a list, the position of the bracket that closes
// it, found from the end: a piece of one group is read without walking through its entries.
std::size_t lastListClose(std::string_view text) {
  std::size_t at = text.size();
  while (at > 0 && blank(text[at - 1])) --at;
  if (at == 0 || text[at - 1] != '}') throw std::logic_error("a checked change set that does not end its object");
  --at;
  while (at > 0 && blank(text[at - 1])) --at;
  if (at == 0 || text[at - 1] != ']') throw std::logic_error("a checked change set whose last member is no list");
  return at - 1;
}

}  // namespace

void NamedOwners::add(const NamedOwners& other) {
  businesses.insert(other.businesses.begin(), other.businesses.end());
  users.insert(other.users.begin(), other.users.end());
}

namespace {
void namedBusinesses(const kv::Json& value, NamedOwners& owners) {
  if (value.is_array()) {
    for (const kv::Json& item : value) namedBusinesses(item, owners);
  } else if (value.is_object()) {
    for (auto member = value.begin(); member != value.end(); ++member) {
      if (member.key() == kBusinessKey) {
        if (member->is_string()) addName(owners.businesses, member->get_ref<const std::string&>());
      } else {
        namedBusinesses(*member, owners);
      }
    }
  }
}
}  // namespace

NamedOwners namedOwners(const kv::Json& changeSet) {
  NamedOwners owners;
  if (!changeSet.is_object()) return owners;
  for (auto group = changeSet.begin(); group != changeSet.end(); ++group) {
    if (!group->is_array()) continue;
    namedBusinesses(*group, owners);
    if (group.key() == kAuditsGroup)
      for (const kv::Json& row : *group)
        if (row.is_object())
          for (const char* key : {"updated_by", "created_by"})
            if (auto user = row.find(key); user != row.end() && user->is_string())
              addName(owners.users, user->get_ref<const std::string&>());
  }
  return owners;
}

bool readChangeSetPiece(std::string_view text,
                        const std::function<void(const std::string& group, std::string_view entries)>& each,
                        bool padded, NamedOwners* owners) {
  static_assert(kParserPadding >= simdjson::SIMDJSON_PADDING);
  const PieceShape shape = checkedShape(text, padded, owners);
  // Checked: each member is a name, a colon and a list (or the mark's true or false), separated
  // by commas.
  std::size_t at = skipBlanks(text, 0) + 1;  // after the opening brace
  for (const std::string& group : shape.groups) {
    at = skipBlanks(text, at);
    if (text[at] == ',') at = skipBlanks(text, at + 1);
    at = skipBlanks(text, afterString(text, at));
    at = skipBlanks(text, at + 1);  // after the colon, at the list's bracket
    if (group == kv::data::kWholeBookKey) {
      while (at < text.size() && text[at] >= 'a' && text[at] <= 'z') ++at;  // true or false
      continue;
    }
    const bool lastMember = &group == &shape.groups.back();
    const std::size_t close = lastMember ? lastListClose(text) : closingBracket(text, at);
    std::string_view entries = text.substr(at + 1, close - at - 1);
    while (!entries.empty() && blank(entries.front())) entries.remove_prefix(1);
    while (!entries.empty() && blank(entries.back())) entries.remove_suffix(1);
    each(group, entries);
    at = close + 1;
  }
  return shape.wholeBook;
}

TransferReception::TransferReception(fs::path folder, Kind kind) : folder_(std::move(folder)), kind_(kind) {}

TransferReception::Checked TransferReception::check(std::string_view piece, bool padded) const {
  Checked checked;
  checked.bytes = piece;
  if (kind_ == Kind::changeSet)
    checked.wholeBook = readChangeSetPiece(
        piece,
        [&checked](const std::string& group, std::string_view entries) { checked.lists.emplace_back(group, entries); },
        padded, &checked.owners);
  return checked;
}

std::function<void()> TransferReception::addLater(std::int64_t index, const Checked& checked) {
  const auto& lists = checked.lists;
  const bool wholeBook = checked.wholeBook;
  const std::string_view piece = checked.bytes;
  fs::create_directories(folder_);
  const kv::Json kept = readState(stateFile());
  const std::int64_t last = kept.is_null() ? -1 : kept.at("piece").get<std::int64_t>();
  kv::Json from;
  if (index == last + 1)
    from = kept.is_null() ? kv::Json{{"length", 0}} : kept.at("after");
  else if (index == last)
    from = kept.at("before");  // sent again: it takes the place of the last one
  else
    throw kOutOfTurn;
  // What goes to the file: the piece, or its lists' entries between the few bytes that join them.
  struct Writing {
    std::vector<Part> parts;
    std::deque<std::string> joints;  // the joining bytes and the frames the parts point into
  };
  auto writing = std::make_shared<Writing>();
  auto& parts = writing->parts;
  kv::Json after;
  if (kind_ == Kind::bytes) {
    parts.push_back({piece});
  } else {
    // The lists go on where the whole stands: a group that goes on is not opened again; a group
    // that begins closes the one before, which must never come back. The entries go to the file
    // from the piece itself, between the few bytes that join them.
    std::deque<std::string>& joints = writing->joints;
    kv::Json fold = from;
    std::string open = fold.value("open", std::string());
    bool filled = fold.value("filled", false);
    std::vector<std::string> closed = fold.value("closed", std::vector<std::string>());
    if (fold.at("length").get<std::int64_t>() == 0) parts.push_back({"{"});
    // A list whose entries are the whole text of a frame they came in goes as that frame (kept
    // here: the body it lies in goes with the request).
    const auto asItCame = [&](std::string_view entries) -> std::optional<std::string_view> {
      const auto from = static_cast<std::size_t>(entries.data() - piece.data());
      for (const kv::platform::ZstdFrame& frame : checked.frames)
        if (frame.textFrom == from && frame.textSize == entries.size())
          return writing->joints.emplace_back(frame.compressed);
      return std::nullopt;
    };
    for (const auto& [group, entries] : lists) {
      if (group != open) {
        if (std::find(closed.begin(), closed.end(), group) != closed.end())
          throw TransferRefusal{400, "The change set's pieces are out of order"};
        std::string& joint = joints.emplace_back();
        if (!open.empty()) {
          joint += "],";
          closed.push_back(open);
        }
        joint += kv::Json(group).dump();
        joint += ":[";
        parts.push_back({joint});
        open = group;
        filled = false;
      }
      if (entries.empty()) continue;
      if (filled) parts.push_back({","});
      if (const auto frame = asItCame(entries))
        parts.push_back({*frame, true});
      else
        parts.push_back({entries});
      filled = true;
    }
    after["open"] = open;
    after["filled"] = filled;
    after["closed"] = closed;
    // The whole-book mark, in any piece, is said once after the groups.
    after["wholeBook"] = fold.value("wholeBook", false) || wholeBook;
  }
  // Where the transfer stands is written only after the piece: a piece cut off by a stop is sent
  // again over the whole as it stood.
  return [self = *this, writing, index, from = std::move(from), after = std::move(after)]() mutable {
    after["length"] = self.append(from, writing->parts);
    writeState(self.stateFile(), kv::Json{{"piece", index}, {"before", from}, {"after", after}});
  };
}

std::int64_t TransferReception::append(const kv::Json& from, const std::vector<Part>& parts) {
  const auto length = from.at("length").get<std::int64_t>();
  if (!fs::exists(dataFile())) std::ofstream(dataFile(), std::ios::binary).flush();
  fs::resize_file(dataFile(), static_cast<std::uintmax_t>(length));
  std::ofstream out(dataFile(), std::ios::binary | std::ios::app);
  std::int64_t added = 0;
  const auto write = [&](std::string_view bytes) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    added += static_cast<std::int64_t>(bytes.size());
  };
  // A change set's text between frames that came as they are is compressed here, in one frame
  // made from its parts where they lie.
  std::string compressed;
  for (auto part = parts.begin(); part != parts.end();) {
    if (kind_ == Kind::bytes || part->frame) {
      write(part->bytes);
      ++part;
      continue;
    }
    const auto text = std::find_if(part, parts.end(), [](const Part& p) { return p.frame; });
    std::size_t size = 0;
    for (auto p = part; p != text; ++p) size += p->bytes.size();
    compressed.clear();
    kv::platform::ZstdFrameWriter frame(size, compressed);
    for (; part != text; ++part) frame.add(part->bytes);
    frame.finish();
    write(compressed);
  }
  out.flush();
  if (!out) throw std::runtime_error("Cannot write " + dataFile().string());
  return length + added;
}

fs::path TransferReception::finish() {
  if (kind_ == Kind::changeSet) {
    const kv::Json kept = readState(stateFile());
    if (kept.is_null()) throw kOutOfTurn;
    const kv::Json& after = kept.at("after");
    std::string end;
    if (after.at("length").get<std::int64_t>() == 0) end += '{';
    const bool groups = !after.value("open", std::string()).empty();
    if (groups) end += ']';
    if (after.value("wholeBook", false)) {
      if (groups) end += ',';
      end += kv::Json(kv::data::kWholeBookKey).dump();
      end += ":true";
    }
    end += '}';
    append(after, {{end}});
  }
  return dataFile();
}

}  // namespace kv::server
