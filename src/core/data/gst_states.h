#pragma once
// The state a GSTIN is registered in and the business's own state. A registered party's state
// is its GSTIN's first two digits (its address's only without a GSTIN); the business's own state
// is its GSTIN's code the same way. States are the m_states rows of the book.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::data {

struct GstState {
  std::int64_t id = 0;  // m_states.id: what a document keeps as its place of supply
  std::string name;
  bool operator==(const GstState&) const = default;
};

// The two digits a GSTIN begins with (blanks around it ignored); none when it does not begin
// with two digits.
std::optional<std::string> gstinStateCode(std::string_view gstin);
// The state whose GSTIN prefix begins the GSTIN; none when no state has it or the text names none.
std::optional<GstState> stateOfGstin(std::string_view gstin);
// The state of that name, ignoring case and blanks around it.
std::optional<GstState> stateNamed(std::string_view name);
// The state of that id.
std::optional<GstState> stateWithId(std::int64_t id);
// The state of a party or address: the GSTIN's when the GSTIN names one, else the address state's
// (by name); none when neither names a state.
std::optional<GstState> stateOfRecipient(const std::optional<std::string>& gstin,
                                         const std::optional<std::string>& addressState);
// The selected business's own state: its GSTIN's, else its address's.
std::optional<GstState> businessGstState();
// Whether the selected business is registered for GST (it holds a GSTIN). A business without one
// charges no GST and claims no input credit.
bool businessIsRegistered();

// The note shown when a GSTIN names another state than the address ("" when they agree, or when
// either names no state).
std::string gstinStateMismatch(const std::optional<std::string>& gstin, const std::optional<std::string>& addressState);
// The same note from the two state names ("" when they are the same, ignoring case, or either is
// empty).
std::string gstinStateMismatchNote(const std::string& gstinState, const std::string& addressState);

}  // namespace kv::data
