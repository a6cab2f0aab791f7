#include "editor/item_choices.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "data/session.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "editor/ranked_search.h"
#include "platform/memory.h"

namespace kv::app::editor {

// Each item's own texts one after another in one block, the texts items hold alike (a unit, an
// account, a tax type) kept once each, its numbers in eight bytes each, with the words the search
// looks through: about half of what the texts and numbers take one by one.
struct ItemChoices::Packed {
  // The texts of an item, in the order the statement reads them: the first kOwn its own.
  enum Text {
    uuid, name, code, hsn, unit, cessType, itc,                      // the item and its GST row
    saleDiscountType, saleTaxType, saleAccount,                      // its sales row
    purchaseDiscountType, purchaseTaxType, purchaseAccount, kTexts   // its purchase row
  };
  static constexpr std::size_t kOwn = 4;  // uuid, name, code, HSN
  static constexpr std::size_t kShared = kTexts - kOwn;
  // Its numbers.
  enum Number { active, rate, cess, addCess, itcClaim, salePrice, saleDiscount, purchasePrice, purchaseDiscount, kNumbers };
  std::string texts;
  std::vector<std::uint32_t> starts;  // kOwn per item; a text ends where the next begins
  std::vector<std::uint8_t> present;  // a bit for each own text
  std::vector<std::uint32_t> shared;  // kShared per item: the numbers of its texts held alike
  SharedTexts common;
  std::vector<double> numbers;  // kNumbers per item (packedNumber)
  std::vector<std::uint8_t> parts;  // a bit each: the GST row, the sales row, the purchase row
  RankedWords words;

  std::optional<std::string> text(std::size_t item, Text t) const {
    if (static_cast<std::size_t>(t) >= kOwn) return common.text(shared[item * kShared + (t - kOwn)]);
    if (!((present[item] >> t) & 1u)) return std::nullopt;
    const std::size_t at = item * kOwn + t;
    const std::size_t end = at + 1 < starts.size() ? starts[at + 1] : texts.size();
    return texts.substr(starts[at], end - starts[at]);
  }
  std::optional<double> number(std::size_t item, Number n) const { return unpackedNumber(numbers[item * kNumbers + n]); }

  void add(const std::array<std::optional<std::string_view>, kTexts>& t,
           const std::array<std::optional<double>, kNumbers>& n, std::uint8_t which) {
    std::uint8_t bits = 0;
    for (std::size_t f = 0; f < kOwn; ++f) {
      starts.push_back(static_cast<std::uint32_t>(texts.size()));
      if (!t[f]) continue;
      bits |= static_cast<std::uint8_t>(1u << f);
      texts += *t[f];
    }
    for (std::size_t f = kOwn; f < kTexts; ++f) shared.push_back(common.add(t[f]));
    present.push_back(bits);
    for (const auto& value : n) numbers.push_back(packedNumber(value));
    parts.push_back(which);
    words.add(t[name].value_or(std::string_view()), t[code].value_or(std::string_view()));
  }
  // Every item is in: no room is kept for more.
  void done() {
    texts.shrink_to_fit();
    starts.shrink_to_fit();
    present.shrink_to_fit();
    shared.shrink_to_fit();
    common.done();
    numbers.shrink_to_fit();
    parts.shrink_to_fit();
    words.shrink();
  }

  // A value read over a record's field; a column that was null keeps the record's default, as
  // the record classes read a row.
  template <class T>
  static void fill(std::optional<T>& field, std::optional<T> value) {
    if (value) field = std::move(value);
  }

  InventoryDetails details(std::size_t i) const {
    InventoryDetails d;
    fill(d.item.uuid, text(i, uuid));
    fill(d.item.name, text(i, name));
    fill(d.item.code, text(i, code));
    fill(d.item.hsn_sac_code, text(i, hsn));
    fill(d.item.primary_unit_uuid, text(i, unit));
    if (const auto a = number(i, active)) d.item.active = static_cast<std::int64_t>(*a);
    if (parts[i] & 1u) {
      db::Inventory_gst_detail g;  // all defaults when the named row is missing
      fill(g.rate, number(i, rate));
      fill(g.cess, number(i, cess));
      fill(g.cess_type, text(i, cessType));
      fill(g.add_cess, number(i, addCess));
      fill(g.itc_eligibility, text(i, itc));
      fill(g.itc_claim, number(i, itcClaim));
      d.gst = g;
    }
    const auto side = [&](Number price, Number discount, Text discountType, Text taxType, Text account) {
      db::Inventory_sales_purchase_detail s;
      fill(s.unit_price, number(i, price));
      fill(s.discount, number(i, discount));
      fill(s.discount_type, text(i, discountType));
      fill(s.tax_type, text(i, taxType));
      fill(s.account_uuid, text(i, account));
      return s;
    };
    if (parts[i] & 2u) d.sales = side(salePrice, saleDiscount, saleDiscountType, saleTaxType, saleAccount);
    if (parts[i] & 4u) d.purchase = side(purchasePrice, purchaseDiscount, purchaseDiscountType, purchaseTaxType, purchaseAccount);
    return d;
  }
};

ItemChoices::ItemChoices(const std::vector<InventoryDetails>& items) {
  auto packed = std::make_shared<Packed>();
  const auto view = [](const std::optional<std::string>& t) {
    return t ? std::optional<std::string_view>(*t) : std::nullopt;
  };
  for (const auto& d : items) {
    using P = Packed;
    std::array<std::optional<std::string_view>, P::kTexts> t{};
    std::array<std::optional<double>, P::kNumbers> n{};
    t[P::uuid] = view(d.item.uuid);
    t[P::name] = view(d.item.name);
    t[P::code] = view(d.item.code);
    t[P::hsn] = view(d.item.hsn_sac_code);
    t[P::unit] = view(d.item.primary_unit_uuid);
    if (d.item.active) n[P::active] = static_cast<double>(*d.item.active);
    std::uint8_t which = 0;
    if (d.gst) {
      which |= 1u;
      n[P::rate] = d.gst->rate, n[P::cess] = d.gst->cess, n[P::addCess] = d.gst->add_cess, n[P::itcClaim] = d.gst->itc_claim;
      t[P::cessType] = view(d.gst->cess_type), t[P::itc] = view(d.gst->itc_eligibility);
    }
    if (d.sales) {
      which |= 2u;
      n[P::salePrice] = d.sales->unit_price, n[P::saleDiscount] = d.sales->discount;
      t[P::saleDiscountType] = view(d.sales->discount_type), t[P::saleTaxType] = view(d.sales->tax_type);
      t[P::saleAccount] = view(d.sales->account_uuid);
    }
    if (d.purchase) {
      which |= 4u;
      n[P::purchasePrice] = d.purchase->unit_price, n[P::purchaseDiscount] = d.purchase->discount;
      t[P::purchaseDiscountType] = view(d.purchase->discount_type), t[P::purchaseTaxType] = view(d.purchase->tax_type);
      t[P::purchaseAccount] = view(d.purchase->account_uuid);
    }
    packed->add(t, n, which);
  }
  packed->done();
  packed_ = std::move(packed);
}

ItemChoices ItemChoices::read() {
  auto packed = std::make_shared<Packed>();
  using P = Packed;
  // Every item with its three detail rows, in one statement read by position.
  db::forEachRow(
      db::RE_ZARIRAROdb(),
      "SELECT i.uuid, i.name, i.code, i.hsn_sac_code, i.primary_unit_uuid, g.cess_type, g.itc_eligibility,"
      " s.discount_type, s.tax_type, s.account_uuid, b.discount_type, b.tax_type, b.account_uuid,"
      " i.active, g.rate, g.cess, g.add_cess, g.itc_claim, s.unit_price, s.discount, b.unit_price, b.discount,"
      " i.gst_details_uuid IS NOT NULL, s.uuid IS NOT NULL, b.uuid IS NOT NULL"
      " FROM inventory AS i"
      " LEFT JOIN inventory_gst_details AS g ON g.uuid = i.gst_details_uuid"
      " LEFT JOIN inventory_sales_purchase_details AS s ON s.uuid = i.sales_details_uuid"
      " LEFT JOIN inventory_sales_purchase_details AS b ON b.uuid = i.purchase_details_uuid"
      " WHERE " + db::liveInBusinessSql("i") + " ORDER BY i.rowid",
      {data::businessScope()}, [&](const db::RowCursor& row) {
        std::array<std::optional<std::string_view>, P::kTexts> t{};
        for (int f = 0; f < P::kTexts; ++f)
          if (!row.isNull(f)) t[static_cast<std::size_t>(f)] = row.textView(f);
        std::array<std::optional<double>, P::kNumbers> n{};
        for (int k = 0; k < P::kNumbers; ++k) n[static_cast<std::size_t>(k)] = row.fieldReal(P::kTexts + k);
        const std::uint8_t which = static_cast<std::uint8_t>((row.integer(22) ? 1u : 0u) | (row.integer(23) ? 2u : 0u) |
                                                             (row.integer(24) ? 4u : 0u));
        packed->add(t, n, which);
      });
  packed->done();
  // The list grew to its size through smaller copies of itself, now freed.
  platform::returnFreedPages();
  ItemChoices choices;
  choices.packed_ = std::move(packed);
  return choices;
}

std::size_t ItemChoices::size() const { return packed_ ? packed_->present.size() : 0; }

InventoryDetails ItemChoices::operator[](std::size_t i) const { return packed_->details(i); }

std::vector<InventoryDetails> ItemChoices::matching(const QString& text, std::size_t limit) const {
  std::vector<InventoryDetails> out;
  if (!packed_) return out;
  const Packed& p = *packed_;
  // An item without an active flag counts as active; one marked inactive is not offered.
  const auto offered = [&p](std::uint32_t i) {
    const auto a = p.number(i, Packed::active);
    return !a || *a == 1;
  };
  for (std::uint32_t i : p.words.matching(text, limit, offered)) out.push_back(p.details(i));
  return out;
}

}  // namespace kv::app::editor
