// The format checks and the editors' error texts over any text: no crash, no runaway matching,
// and each check agrees with the plain rules it stands for where those are simple to state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data/errors.h"
#include "data/validations.h"

namespace {

bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  using namespace kv::data;

  const bool number = validTxnNumber(text);
  bool plain = true;
  for (char c : text) plain = plain && (isUpper(c) || (c >= 'a' && c <= 'z') || isDigit(c) || c == '/' || c == '-');
  if (!text.empty() && number != plain) std::abort();

  if (validIFSCCode(text)) {
    // Four capitals, "0", then six capitals or digits: eleven characters in all.
    if (text.size() != 11 || text[4] != '0') std::abort();
    for (int i = 0; i < 4; ++i)
      if (!isUpper(text[i])) std::abort();
  }
  if (validateGSTINReg(text) && text.size() != 15) std::abort();
  validatePan(text);
  validateEmail(text);

  try {
    txnNumberEmptyErrorMessage(text);
    txnNumberValidateErrorMessage(text);
    partyErrorMessage(text);
  } catch (const DataException&) {
    // A code outside the table is refused with its own error.
  }
  return 0;
}
