/*
 * Finds m_states rows by GSTIN prefix, name or id, and builds on those lookups the choice between
 * a GSTIN's state and an address's. Input that names no state gives an empty result, not an error,
 * which is what lets a caller fall through from the GSTIN to the address. The business functions
 * start from the session's selected business.
 */
#include "data/gst_states.h"

#include <cctype>

#include "data/session.h"
#include "db/database.h"
#include "db/row_cursor.h"

namespace kv::data {
namespace {

// The result is a view into the caller's text, so it must not outlive it. The casts matter because
// isspace is undefined for negative char values.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Keeps the first row whose id is not null and ignores later ones. A null name still counts as a
// state, with an empty name.
std::optional<GstState> firstState(const std::string& sql, const Json& key) {
  std::optional<GstState> found;
  db::forEachRow(db::RE_ZARIRAROdb(), sql, {key}, [&](const db::RowCursor& row) {
    if (found || row.isNull(0)) return;
    found = GstState{row.fieldInteger(0).value_or(0), row.fieldText(1).value_or("")};
  });
  return found;
}

}  // namespace

std::optional<std::string> gstinStateCode(std::string_view gstin) {
  gstin = trimmed(gstin);
  // Only the length and the first two characters are checked: "27ABC" gives "27", while "2" and
  // "2A7" give none.
  if (gstin.size() < 2 || !std::isdigit(static_cast<unsigned char>(gstin[0])) ||
      !std::isdigit(static_cast<unsigned char>(gstin[1])))
    return std::nullopt;
  return std::string(gstin.substr(0, 2));
}

std::optional<GstState> stateOfGstin(std::string_view gstin) {
  const auto code = gstinStateCode(gstin);
  if (!code) return std::nullopt;
  static const std::string sql = "SELECT id, name FROM m_states WHERE gstin_prefix = ? ORDER BY id LIMIT 1";
  return firstState(sql, *code);
}

std::optional<GstState> stateNamed(std::string_view name) {
  name = trimmed(name);
  if (name.empty()) return std::nullopt;
  static const std::string sql = "SELECT id, name FROM m_states WHERE lower(trim(name)) = lower(?) ORDER BY id LIMIT 1";
  return firstState(sql, std::string(name));
}

std::optional<GstState> stateWithId(std::int64_t id) {
  static const std::string sql = "SELECT id, name FROM m_states WHERE id = ? LIMIT 1";
  return firstState(sql, id);
}

std::optional<GstState> stateOfRecipient(const std::optional<std::string>& gstin,
                                         const std::optional<std::string>& addressState) {
  // A GSTIN whose prefix matches no state does not end the search: the address is tried next.
  if (gstin)
    if (auto state = stateOfGstin(*gstin)) return state;
  if (addressState) return stateNamed(*addressState);
  return std::nullopt;
}

std::optional<GstState> businessGstState() {
  const db::User_busines business = selectedBusiness();
  if (business.gstin)
    if (auto state = stateOfGstin(*business.gstin)) return state;
  // The address as stored (the session's copy may be older than Company Settings' last save).
  std::optional<std::string> addressState;
  static const std::string sql = "SELECT state FROM address_details WHERE uuid = ? LIMIT 1";
  // A business without an address binds an empty uuid; with no row found, or a null state,
  // addressState stays unset.
  db::forEachRow(db::RE_ZARIRAROdb(), sql, {business.address_uuid.value_or("")},
                 [&](const db::RowCursor& row) { addressState = row.fieldText(0); });
  if (!addressState) return std::nullopt;
  return stateNamed(*addressState);
}

bool businessIsRegistered() {
  const auto gstin = selectedBusiness().gstin;
  // Any text but blanks counts, even one with no known state prefix, so a registered business may
  // still take its state from its address.
  return gstin && !trimmed(*gstin).empty();
}

std::string gstinStateMismatch(const std::optional<std::string>& gstin, const std::optional<std::string>& addressState) {
  if (!gstin || !addressState) return "";
  // Both sides are looked up first, so the note compares and shows the names as m_states stores
  // them.
  const auto registered = stateOfGstin(*gstin);
  const auto address = stateNamed(*addressState);
  if (!registered || !address) return "";
  return gstinStateMismatchNote(registered->name, address->name);
}

std::string gstinStateMismatchNote(const std::string& gstinState, const std::string& addressState) {
  // Used for comparing only: " goa" and "Goa" agree and give no note, while the note itself keeps
  // the original case, trimmed.
  const auto lower = [](std::string_view s) {
    std::string out(trimmed(s));
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  if (lower(gstinState).empty() || lower(addressState).empty() || lower(gstinState) == lower(addressState)) return "";
  return "The GSTIN is of " + std::string(trimmed(gstinState)) + " but the address is in " +
         std::string(trimmed(addressState)) + ": the place of supply is " + std::string(trimmed(gstinState));
}

}  // namespace kv::data
