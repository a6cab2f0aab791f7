/*
 * Checks the form of document numbers, PAN, IFSC, email and GSTIN texts, and supplies the messages
 * an editor shows for a document's number and party. The checks run a text through patterns
 * compiled once, and a GSTIN must also end in the check character computed from its first
 * fourteen. The messages come from one table by module code, where a code or text that is not
 * there raises DataException.
 */
#include "data/validations.h"

#include <cctype>
#include <regex>
#include <vector>

#include "data/errors.h"

namespace kv::data {
namespace {

// An empty text fails before any pattern is tried. The search accepts a match anywhere, so a
// pattern that must cover the whole text needs its own ^ and $.
bool search(const std::string& text, const std::regex& re) { return !text.empty() && std::regex_search(text, re); }

// Compiled on first use and kept, as building a std::regex costs far more than using it. The last
// - in the brackets stands for itself: "A/24-1" passes, "A 24" fails on the blank.
const std::regex& txnNumberPattern() {
  static const std::regex re("^[a-zA-Z0-9/-]+$");
  return re;
}
const std::regex& panPattern() {
  static const std::regex re("[A-Z]{5}[0-9]{4}[A-Z]{1}");
  return re;
}
const std::regex& ifscPattern() {
  static const std::regex re("^[A-Z]{4}0[A-Z0-9]{6}$");
  return re;
}
const std::regex& emailPattern() {
  static const std::regex re("^[a-zA-Z0-9.a-zA-Z0-9.!#$%&'*+-/=?^_`{|}~]+@[a-zA-Z0-9]+\\.[a-zA-Z]+");
  return re;
}
// Alternative shapes, each fifteen characters long. One match is enough, so their order does not
// affect the result.
const std::vector<std::regex>& gstinPatterns() {
  static const std::vector<std::regex> patterns = {
      std::regex("^[0-9]{2}[A-Z]{5}[0-9]{4}[A-Z]{1}[A-Z0-9]{1}[Z]{1}[A-Z0-9]{1}$"),
      std::regex("^[0-9]{4}[A-Z]{3}[0-9]{5}[UO]{1}[N][A-Z0-9]{1}$"),
      std::regex("^[0-9]{2}[a-zA-Z]{4}[0-9]{5}[a-zA-Z]{1}[0-9]{1}[Z]{1}[0-9]{1}$"),
      std::regex("^[0-9]{4}[a-zA-Z]{3}[0-9]{5}[N][R][0-9a-zA-Z]{1}$"),
      std::regex("^[0-9]{2}[a-zA-Z]{4}[a-zA-Z0-9]{1}[0-9]{4}[a-zA-Z]{1}[1-9A-Za-z]{1}[D]{1}[0-9a-zA-Z]{1}$"),
      std::regex("^[0-9]{2}[a-zA-Z]{5}[0-9]{4}[a-zA-Z]{1}[0-9]{3}$"),
      std::regex("^[9][9][0-9]{2}[a-zA-Z]{3}[0-9]{5}[O][S][0-9a-zA-Z]{1}$"),
      std::regex("^[0-9]{2}[a-zA-Z]{5}[0-9]{4}[a-zA-Z]{1}[1-9A-Za-z]{1}[C]{1}[0-9a-zA-Z]{1}$"),
  };
  return patterns;
}

struct ModuleTexts {
  const char* code;
  const char* empty;     // nullptr: not in the table
  const char* invalid;
  const char* party;
};

// The expense editor checks its number through the header check as well, so "EXP" has texts
// for both number checks.
constexpr ModuleTexts kTexts[] = {
    {"INV", "Please enter Sales Invoice no", "Only / and - are allowed in sales invoice no", "Please select a customer"},
    {"SOR", "Please enter Sale Order no", "Only / and - are allowed in sale order no", "Please select a customer"},
    {"SQU", "Please enter Quotation no", "Only / and - are allowed in quotation no", "Please select a customer"},
    {"SDC", "Please enter Challan no", "Only / and - are allowed in challan no", "Please select a consignee"},
    {"POR", "Please enter Purchase Order no", "Only / and - are allowed in purchase order no", "Please select a vendor"},
    {"SCN", "Please enter Credit Note no", "Only / and - are allowed in credit note no", "Please select a customer"},
    {"SDN", "Please enter Debit Note no", "Only / and - are allowed in debit note no", "Please select a customer"},
    {"PBL", "Please enter Invoice no", "Only / and - are allowed in purchase invoice no", "Please select a vendor"},
    {"PCN", "Please enter Credit Note no", "Only / and - are allowed in credit note no", "Please select a vendor"},
    {"PDN", "Please enter Debit Note no", "Only / and - are allowed in debit note no", "Please select a vendor"},
    {"EXP", "Please enter Expense no", "Only / and - are allowed in expense no", "Please select a party"},
    {"MJL", nullptr, "Only / and - are allowed in Journal", nullptr},
};

// The member pointer picks the column. A null text counts as not found, so "MJL" has an
// invalid-number message but raises for the other two.
std::string lookup(std::string_view code, const char* ModuleTexts::*field) {
  for (const auto& t : kTexts)
    if (code == t.code && t.*field) return t.*field;
  throw DataException("Invalid module Code");
}

}  // namespace

bool validTxnNumber(const std::string& text) { return search(text, txnNumberPattern()); }
bool validatePan(const std::string& text) { return search(text, panPattern()); }
bool validIFSCCode(const std::string& text) { return search(text, ifscPattern()); }
bool validateEmail(const std::string& text) {
  return !text.empty() && std::regex_search(text, emailPattern(), std::regex_constants::match_continuous);
}
// Uses the first fourteen characters, in either case, and ignores the rest. Returns the character
// with code 0, not the digit '0', when the text is shorter or holds anything but letters and
// digits.
char gstinCheckCharacter(std::string_view text) {
  static constexpr std::string_view kCharacters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (text.size() < 14) return 0;
  int sum = 0;
  for (std::size_t i = 0; i < 14; ++i) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    const auto value = kCharacters.find(c);
    if (value == std::string_view::npos) return 0;
    const int product = static_cast<int>(value) * (i % 2 == 0 ? 1 : 2);
    // Adds the two base-36 digits of the product: Z in an even place is 35 * 2 = 70, which gives 1
    // + 34 = 35.
    sum += product / 36 + product % 36;
  }
  // A sum of 40 gives 36 - 4 = 32, the letter W. The outer remainder turns 36 into 0 when the sum
  // divides evenly, which would otherwise index past the table.
  return kCharacters[(36 - sum % 36) % 36];
}

bool validateGSTINReg(const std::string& text) {
  // The length is settled first because text[14] is read below.
  if (text.size() != 15) return false;
  bool shaped = false;
  for (const auto& re : gstinPatterns())
    if (std::regex_search(text, re)) {
      shaped = true;
      break;
    }
  // Both sides are upper case, so small letters pass where a shape allows them.
  return shaped && gstinCheckCharacter(text) == std::toupper(static_cast<unsigned char>(text[14]));
}

std::string txnNumberEmptyErrorMessage(std::string_view code) { return lookup(code, &ModuleTexts::empty); }
std::string txnNumberValidateErrorMessage(std::string_view code) { return lookup(code, &ModuleTexts::invalid); }
std::string partyErrorMessage(std::string_view code) { return lookup(code, &ModuleTexts::party); }

}  // namespace kv::data
