#pragma once
// Format checks of identifiers and the error texts of the document editors, keyed by module
// code. The checks look at the text exactly as given (nothing trimmed or case-folded).
#include <string>
#include <string_view>

namespace kv::data {

bool validTxnNumber(const std::string& text);     // letters, digits, "/" and "-" only
bool validatePan(const std::string& text);        // a PAN anywhere in the text
// One of the eight GSTIN shapes, ending in its check character (the fifteenth character, worked
// out from the first fourteen: a mistyped character is found).
bool validateGSTINReg(const std::string& text);
// The check character of a GSTIN's first fourteen characters (letters of either case), or 0 when
// they are fewer or not letters and digits.
char gstinCheckCharacter(std::string_view text);
bool validateEmail(const std::string& text);      // an address at the start of the text
bool validIFSCCode(const std::string& text);      // four capitals, "0", six capitals or digits

// The texts of an empty number, a bad number and a missing party of a module; a code outside
// the module's table raises DataException("Invalid module Code").
std::string txnNumberEmptyErrorMessage(std::string_view moduleCode);
std::string txnNumberValidateErrorMessage(std::string_view moduleCode);
std::string partyErrorMessage(std::string_view moduleCode);

}  // namespace kv::data
