#include "rest/transfer_reception.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "data/data_sync.h"

namespace kv::server {

namespace fs = std::filesystem;

namespace {

const TransferRefusal kNotAnObject{400, "The request is not a JSON object"};
const TransferRefusal kNotAList{400, "A group of the change set is not a list"};
const TransferRefusal kNotAMark{400, "The change set's whole-book mark is not true or false"};
const TransferRefusal kOutOfTurn{409, "Some of the data did not arrive. Please try again."};

// Checks the whole text as JSON without building it (a tree of a piece of several megabytes
// costs many times its reading) and notes the top object's members in order; a member that is
// not a list (but the whole-book mark, which is true or false), or a text that is not an object,
// is marked.
class PieceShape : public nlohmann::json_sax<kv::Json> {
 public:
  std::vector<std::string> groups;
  bool notAnObject = false;
  bool notAList = false;
  bool notAMark = false;
  bool wholeBook = false;

  bool null() override { return scalar(); }
  bool boolean(bool value) override {
    if (depth_ == 1 && mark()) {
      wholeBook = wholeBook || value;
      return true;
    }
    return scalar();
  }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (depth_ == 1) (mark() ? notAMark : notAList) = true;
    ++depth_;
    return !notAList && !notAMark;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) groups.push_back(name);
    return true;
  }
  // The member being read is the whole-book mark.
  bool mark() const { return !groups.empty() && groups.back() == kv::data::kWholeBookKey; }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) notAnObject = true;
    if (depth_ == 1 && mark()) notAMark = true;
    ++depth_;
    return !notAnObject && !notAMark;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    notAnObject = true;
    return false;
  }

 private:
  bool scalar() {
    if (depth_ == 0) notAnObject = true;
    if (depth_ == 1) (mark() ? notAMark : notAList) = true;
    return depth_ > 1;
  }
  int depth_ = 0;
};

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

}  // namespace

bool readChangeSetPiece(std::string_view text,
                        const std::function<void(const std::string& group, std::string_view entries)>& each) {
  PieceShape shape;
  const bool read = kv::Json::sax_parse(text.begin(), text.end(), &shape);
  if (shape.notAnObject) throw kNotAnObject;
  if (shape.notAList) throw kNotAList;
  if (shape.notAMark) throw kNotAMark;
  if (!read) throw kNotAnObject;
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
    const std::size_t close = closingBracket(text, at);
    std::string_view entries = text.substr(at + 1, close - at - 1);
    while (!entries.empty() && blank(entries.front())) entries.remove_prefix(1);
    while (!entries.empty() && blank(entries.back())) entries.remove_suffix(1);
    each(group, entries);
    at = close + 1;
  }
  return shape.wholeBook;
}

TransferReception::TransferReception(fs::path folder, Kind kind) : folder_(std::move(folder)), kind_(kind) {}

void TransferReception::add(std::int64_t index, std::string_view piece) {
  // A change set is read before anything of it is written.
  std::vector<std::pair<std::string, std::string_view>> lists;
  bool wholeBook = false;
  if (kind_ == Kind::changeSet)
    wholeBook = readChangeSetPiece(piece, [&lists](const std::string& group, std::string_view entries) {
      lists.emplace_back(group, entries);
    });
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
  kv::Json after;
  if (kind_ == Kind::bytes) {
    after = append(from, piece);
  } else {
    // The lists go on where the whole stands: a group that goes on is not opened again; a group
    // that begins closes the one before, which must never come back.
    std::string text;
    kv::Json fold = from;
    std::string open = fold.value("open", std::string());
    bool filled = fold.value("filled", false);
    std::vector<std::string> closed = fold.value("closed", std::vector<std::string>());
    if (fold.at("length").get<std::int64_t>() == 0) text += '{';
    for (const auto& [group, entries] : lists) {
      if (group != open) {
        if (std::find(closed.begin(), closed.end(), group) != closed.end())
          throw TransferRefusal{400, "The change set's pieces are out of order"};
        if (!open.empty()) {
          text += "],";
          closed.push_back(open);
        }
        text += kv::Json(group).dump();
        text += ":[";
        open = group;
        filled = false;
      }
      if (entries.empty()) continue;
      if (filled) text += ',';
      text += entries;
      filled = true;
    }
    after = append(from, text);
    after["open"] = open;
    after["filled"] = filled;
    after["closed"] = closed;
    // The whole-book mark, in any piece, is said once after the groups.
    after["wholeBook"] = fold.value("wholeBook", false) || wholeBook;
  }
  writeState(stateFile(), kv::Json{{"piece", index}, {"before", from}, {"after", after}});
}

kv::Json TransferReception::append(const kv::Json& from, std::string_view piece) {
  const auto length = from.at("length").get<std::int64_t>();
  if (!fs::exists(dataFile())) std::ofstream(dataFile(), std::ios::binary).flush();
  fs::resize_file(dataFile(), static_cast<std::uintmax_t>(length));
  std::ofstream out(dataFile(), std::ios::binary | std::ios::app);
  out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
  out.flush();
  if (!out) throw std::runtime_error("Cannot write " + dataFile().string());
  return kv::Json{{"length", length + static_cast<std::int64_t>(piece.size())}};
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
    append(after, end);
  }
  return dataFile();
}

}  // namespace kv::server
