#include "editor/party_choices.h"

#include <array>
#include <string_view>

#include "data/session.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "editor/ranked_search.h"
#include "platform/memory.h"

namespace kv::app::editor {

// Each party's own texts one after another in one block, where each begins, which are present,
// the texts parties hold alike (a discount type, a state) kept once each, its discount in eight
// bytes, and the words the search looks through.
struct PartyChoices::Packed {
  enum Field { uuid, name, partyCode, addressUuid, mobile, gstin, pan, discountType, placeOfSupply, kFields };
  static constexpr std::size_t kOwn = 7;  // up to the PAN; the discount type and the state are held alike
  static constexpr std::size_t kShared = kFields - kOwn;
  std::string texts;
  std::vector<std::uint32_t> starts;  // kOwn per party; a field ends where the next begins
  std::vector<std::uint8_t> present;  // a bit for each own field
  std::vector<std::uint32_t> shared;  // kShared per party
  SharedTexts common;
  std::vector<double> discounts;  // packedNumber
  RankedWords words;

  void add(const std::array<std::optional<std::string_view>, kFields>& fields, std::optional<double> discount) {
    std::uint8_t bits = 0;
    for (std::size_t f = 0; f < kOwn; ++f) {
      starts.push_back(static_cast<std::uint32_t>(texts.size()));
      if (!fields[f]) continue;
      bits |= static_cast<std::uint8_t>(1u << f);
      texts += *fields[f];
    }
    for (std::size_t f = kOwn; f < kFields; ++f) shared.push_back(common.add(fields[f]));
    present.push_back(bits);
    discounts.push_back(packedNumber(discount));
    words.add(fields[name].value_or(std::string_view()), fields[partyCode].value_or(std::string_view()));
  }
  // Every party is in: no room is kept for more.
  void done() {
    texts.shrink_to_fit();
    starts.shrink_to_fit();
    present.shrink_to_fit();
    shared.shrink_to_fit();
    common.done();
    discounts.shrink_to_fit();
    words.shrink();
  }
  std::optional<std::string_view> view(std::size_t row, Field f) const {
    if (!((present[row] >> f) & 1u)) return std::nullopt;
    const std::size_t at = row * kOwn + f;
    const std::size_t end = at + 1 < starts.size() ? starts[at + 1] : texts.size();
    return std::string_view(texts).substr(starts[at], end - starts[at]);
  }
  std::optional<std::string> field(std::size_t row, Field f) const {
    if (static_cast<std::size_t>(f) >= kOwn) return common.text(shared[row * kShared + (f - kOwn)]);
    const auto v = view(row, f);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
  PartyDropDownModel model(std::size_t row) const {
    PartyDropDownModel p;
    p.uuid = field(row, uuid);
    p.name = field(row, name);
    p.party_code = field(row, partyCode);
    p.address_uuid = field(row, addressUuid);
    p.mobile = field(row, mobile);
    p.gstin = field(row, gstin);
    p.pan = field(row, pan);
    p.discount_value = unpackedNumber(discounts[row]);
    p.discount_type = field(row, discountType);
    p.place_of_supply = field(row, placeOfSupply);
    return p;
  }
};

PartyChoices::PartyChoices(const std::vector<PartyDropDownModel>& parties) {
  auto packed = std::make_shared<Packed>();
  const auto view = [](const std::optional<std::string>& t) {
    return t ? std::optional<std::string_view>(*t) : std::nullopt;
  };
  for (const auto& p : parties)
    packed->add({view(p.uuid), view(p.name), view(p.party_code), view(p.address_uuid), view(p.mobile), view(p.gstin),
                 view(p.pan), view(p.discount_type), view(p.place_of_supply)},
                p.discount_value);
  packed->done();
  packed_ = std::move(packed);
}

PartyChoices PartyChoices::read() {
  auto packed = std::make_shared<Packed>();
  // Each party with its state: a registered party's is its GSTIN's (the state whose GSTIN prefix
  // its first two digits are), else its address's (the first row of that uuid); in one statement
  // read by position.
  db::forEachRow(
      db::RE_ZARIRAROdb(),
      "SELECT p.uuid, p.name, p.party_code, p.address_uuid, p.mobile, p.gstin, p.pan, p.discount_type, "
      "COALESCE((SELECT s.name FROM m_states AS s WHERE trim(p.gstin) GLOB '[0-9][0-9]*' "
      "AND s.gstin_prefix = substr(trim(p.gstin), 1, 2) ORDER BY s.id LIMIT 1), "
      "(SELECT a.state FROM address_details AS a WHERE a.uuid = COALESCE(p.address_uuid, '') LIMIT 1)), "
      "p.discount_value FROM party AS p WHERE " + db::activeInBusinessSql("p"),
      {data::businessScope()}, [&](const db::RowCursor& row) {
        std::array<std::optional<std::string_view>, Packed::kFields> fields;
        for (int f = 0; f < Packed::kFields; ++f)
          if (!row.isNull(f)) fields[static_cast<std::size_t>(f)] = row.textView(f);
        packed->add(fields, row.fieldReal(Packed::kFields));
      });
  packed->done();
  // The list grew to its size through smaller copies of itself, now freed.
  platform::returnFreedPages();
  PartyChoices choices;
  choices.packed_ = std::move(packed);
  return choices;
}

std::size_t PartyChoices::size() const { return packed_ ? packed_->present.size() : 0; }

PartyDropDownModel PartyChoices::operator[](std::size_t i) const { return packed_->model(i); }

std::optional<std::size_t> PartyChoices::positionOf(const std::string& uuid) const {
  for (std::size_t i = 0; i < size(); ++i)
    if (packed_->view(i, Packed::uuid) == std::string_view(uuid)) return i;
  return std::nullopt;
}

std::optional<PartyDropDownModel> PartyChoices::byUuid(const std::string& uuid) const {
  const auto at = positionOf(uuid);
  return at ? std::optional<PartyDropDownModel>(packed_->model(*at)) : std::nullopt;
}

std::optional<std::string> PartyChoices::nameAt(std::size_t i) const { return packed_->field(i, Packed::name); }

std::optional<PartyDropDownModel> PartyChoices::byLoweredName(std::string_view name) const {
  for (std::uint32_t i = 0; i < size(); ++i)
    if (packed_->words.name(i) == name) return packed_->model(i);
  return std::nullopt;
}

std::vector<PartyDropDownModel> PartyChoices::matching(const QString& text, std::size_t limit) const {
  std::vector<PartyDropDownModel> out;
  for (std::size_t i : matchingPositions(text, limit)) out.push_back(packed_->model(i));
  return out;
}

std::vector<std::size_t> PartyChoices::matchingPositions(const QString& text, std::size_t limit) const {
  std::vector<std::size_t> out;
  if (!packed_) return out;
  for (std::uint32_t i : packed_->words.matching(text, limit)) out.push_back(i);
  return out;
}

}  // namespace kv::app::editor
