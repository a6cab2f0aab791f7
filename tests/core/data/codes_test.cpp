/*
 * Pins the text forms of the stored codes, the rounding of amounts to decimal text, the format
 * checks on document numbers and tax identifiers, and how a service failure is told to the user.
 * Many of the cases sit in tables of input and expected result that one loop runs through, with
 * the input named on failure. The decimal places come from a session shared by the process, so the
 * test that changes them resets it before and after. The last test sends bodies through runGuarded
 * and examines the Result that comes back.
 */
#include "data/codes.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "data/errors.h"
#include "data/result.h"
#include "db/database.h"
#include "data/session.h"
#include "data/validations.h"

namespace kv::data {
namespace {

TEST(Codes, TxnTypesInOrderWithCodesTitlesAndSaleKinds) {
  std::string codes;
  // A plus sign marks a sale type, so one string pins the order, the codes and the sale flag
  // together: the first six types are sales, the other nine are not.
  for (TxnType t : kAllTxnTypes) codes += std::string(dbKey(t)) + (isSaleType(t) ? "+ " : " ");
  EXPECT_EQ(codes, "INV+ SOR+ SQU+ SDC+ SCN+ SDN+ PBL POR PDN PCN EXP RCP PMT CTR MJL ");
  EXPECT_EQ(title(TxnType::manualJournal), "Journal");
  EXPECT_EQ(title(TxnType::saleDelivery), "Sales Delivery Challan");
  EXPECT_EQ(getTxnTypeFromModuleCode("PCN"), TxnType::purchaseCreditNote);
  EXPECT_EQ(getTxnTypeFromModuleCode("PDN"), TxnType::purchaseDebitNote);
  // The lookup is exact. Lower case, an empty text and OPBL, which stock movements carry as a
  // module type although it is no transaction type, throw instead of falling back to some type.
  for (const char* bad : {"inv", "", "OPBL"}) EXPECT_THROW(getTxnTypeFromModuleCode(bad), StateError) << bad;
  EXPECT_EQ(toString(TxnType::saleInvoice), "TxnType.saleInvoice");
  EXPECT_EQ(toString(ItcClaimedOptions::blockedCredit), "ItcClaimedOptions.blockedCredit");
}

TEST(Codes, ReadersOfStoredTexts) {
  // An empty optional means that the reader must not recognise the text. Each text goes through
  // both readers, so a row also proves that a discount word is not taken for a tax type, or the
  // reverse. Letter case counts: FLAT and Flat are read, flat is not.
  struct {
    const char* text;
    std::optional<FlatPercentageOptions> flat;
    std::optional<TaxType> tax;
  } cases[] = {
      {"FLAT", FlatPercentageOptions::flat, {}},
      {"Flat", FlatPercentageOptions::flat, {}},
      {"flat", {}, {}},
      {"PCT", FlatPercentageOptions::percentage, {}},
      {"Percent", FlatPercentageOptions::percentage, {}},
      {"Percentage(%)", FlatPercentageOptions::percentage, {}},
      {"ITAX", {}, TaxType::withTax},
      {"With Tax", {}, TaxType::withTax},
      {"Without Tax", {}, TaxType::withOutTax},
      {"NTAX", {}, {}},
      {"itax", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getFlatPercentEnumValue(c.text), c.flat) << c.text;
    EXPECT_EQ(getTaxTypeEnumValue(c.text), c.tax) << c.text;
  }
  EXPECT_EQ(getITCEnumValue("Blocked Credit 17(5)"), ItcClaimedOptions::blockedCredit);
  // Blocked credit is a recognised option that claims nothing, so having a value is not the same
  // as having a claim; claimsInputTaxCredit has to be asked.
  EXPECT_FALSE(claimsInputTaxCredit(ItcClaimedOptions::blockedCredit));
  EXPECT_TRUE(claimsInputTaxCredit(ItcClaimedOptions::capitalGoods));
  EXPECT_FALSE(getITCEnumValue(""));
  EXPECT_EQ(ProductSpendTypes::fromDBValue("service"), ProductSpendType::Service);
  EXPECT_EQ(ProductSpendTypes::fromDBValue("ACCOUNT"), ProductSpendType::Account);
  // Unlike the readers above, which return an empty optional for an unknown text, this one throws.
  EXPECT_THROW(ProductSpendTypes::fromDBValue("Asset"), StateError);
}

TEST(Codes, DoubleStringRoundsTheDecimalValueWithTiesAwayFromZero) {
  // The expected texts follow the decimal value a person reads, not the binary one: 1.005 is held
  // slightly below 1.005 and still gives 1.01. Ties go away from zero, so 2.5 gives 3 and -2.5
  // gives -3. A result of zero loses its sign: -0.004 gives 0.00, while -0.005 gives -0.01.
  struct {
    double amount;
    int places;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.13"},    {1.005, 2, "1.01"},  {2.5, 0, "3"},       {-2.5, 0, "-3"},      {2.0, 3, "2.000"},
      {10.0, 2, "10.00"},    {-0.125, 2, "-0.13"}, {-0.001, 2, "0.00"}, {999.995, 2, "1000.00"}, {9.995, 2, "10.00"},
      {1e15 + 0.5, 0, "1000000000000001"}, {123456.789, 0, "123457"}, {-0.004, 2, "0.00"}, {-0.0, 2, "0.00"},
      {-0.4, 0, "0"},        {-0.005, 2, "-0.01"},  {0.005, 2, "0.01"},  {1.00499999999999, 2, "1.00"},
      // The noise of binary arithmetic in the last of 17 digits is no part of the decimal.
      {1.0049999999999997, 2, "1.01"}, {1.15 * 3, 1, "3.5"}, {0.1 + 0.2, 16, "0.3000000000000000"},
      {-1.005, 2, "-1.01"},  {123.4565, 3, "123.457"}, {500.4, 0, "500"}, {0.3 * 3, 1, "0.9"}, {1.0, 0, "1"},
      {1e-300, 2, "0.00"},   {1e22, 2, "10000000000000000000000.00"},
  };
  // Two rows mark the border between noise and value: 1.0049999999999997 counts as 1.005 and gives
  // 1.01, but 1.00499999999999 is a real amount below the tie and gives 1.00.
  for (const auto& c : cases) EXPECT_EQ(doubleString(c.amount, c.places), c.text) << c.amount << " " << c.places;
  // The largest double is written whole, all of its 309 digits.
  const std::string largest = doubleString(1.7976931348623157e308, 0);
  EXPECT_EQ(largest.size(), 309u);
  // A search with rfind from position 0 can only match at the start, so this asserts a prefix of
  // 17 digits; the other 292 are not compared.
  EXPECT_EQ(largest.rfind("17976931348623157", 0), 0u);
  // Nothing rounds to a negative zero, shown or stored.
  EXPECT_EQ(roundToDecimalPlaces(100.0 - 100.001, 2), 0.0);
  // 0.0 and -0.0 compare equal, so the line above cannot see a wrong sign and signbit has to. The
  // difference is about -0.001, which rounds to zero at two places.
  EXPECT_FALSE(std::signbit(roundToDecimalPlaces(100.0 - 100.001, 2)));
}

TEST(Codes, DoubleStringUsesTheBusinessDecimalPlaces) {
  resetSession();
  EXPECT_EQ(doubleString(10.0), "10.00");
  SessionValues s = SessionValues::initial();
  s.financialSettings.decimal_limit = 3;
  replaceSession(s);
  EXPECT_EQ(doubleString(2.0), "2.000");
  // With the limit unset the default of two places applies again, as it does after a reset.
  s.financialSettings.decimal_limit.reset();
  replaceSession(s);
  EXPECT_EQ(doubleString(2.0), "2.00");
  resetSession();
}

TEST(Validations, FormatChecks) {
  // The checks differ in how much of the text they cover. validatePan accepts the pattern inside a
  // longer text, as in XABCDE1234FX, and validateEmail lets words follow the address, whereas
  // validIFSCCode refuses one digit too many and validTxnNumber a trailing newline.
  struct {
    bool (*check)(const std::string&);
    const char* text;
    bool ok;
  } cases[] = {
      {validTxnNumber, "INV/2023-24/001", true},
      {validTxnNumber, "INV 2023", false},
      {validTxnNumber, "INV_2023", false},
      {validTxnNumber, "", false},
      {validTxnNumber, "INV1\n", false},
      {validatePan, "ABCDE1234F", true},
      {validatePan, "abcde1234f", false},
      {validatePan, "XABCDE1234FX", true},
      {validIFSCCode, "ABCD0123456", true},
      {validIFSCCode, "ABCD1123456", false},
      {validIFSCCode, "abcd0123456", false},
      {validIFSCCode, "ABCD01234567", false},
      {validateGSTINReg, "27ABCDE1234F1Z0", true},
      {validateGSTINReg, "27AAPFU0939F1ZV", true},
      {validateGSTINReg, "29AAGCB7383J1Z4", true},
      {validateGSTINReg, "27abcde1234f1z0", false},  // pattern 1 wants capitals
      {validateGSTINReg, "27ABCDE1234F1Z", false},
      {validateGSTINReg, "0717USA12345NRO", true},   // pattern 4
      {validateGSTINReg, "9917USA12345OS8", true},   // pattern 7
      // Of the right shape, but the check character is not the one the first fourteen give: a
      // character mistyped anywhere, or two swapped.
      {validateGSTINReg, "27ABCDE1234F1Z5", false},
      {validateGSTINReg, "29ABCDE1234F1Z5", false},  // its check character is W
      {validateGSTINReg, "27AAPFU0939F1ZW", false},
      {validateGSTINReg, "27AAPFU0993F1ZV", false},
      {validateGSTINReg, "72AAPFU0939F1ZV", false},
      {validateGSTINReg, "0717USA12345NRF", false},
      {validateEmail, "a.b@mail.co.in", true},
      {validateEmail, "a@my-mail.com", false},
      {validateEmail, "amail.com", false},
      {validateEmail, "a@mail.com and more", true},
      {validateEmail, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.text), c.ok) << c.text;
  // The check character is worked out from the first fourteen characters, in either letter case.
  // This is why the table refuses 29ABCDE1234F1Z5: those fourteen give W, not 5.
  EXPECT_EQ(gstinCheckCharacter("29ABCDE1234F1Z"), 'W');
  EXPECT_EQ(gstinCheckCharacter("27aapfu0939f1z"), 'V');
  // Thirteen characters, or a sign that is neither letter nor digit, give the number 0. That
  // differs from the character '0', a genuine check character, as in 27ABCDE1234F1Z0.
  EXPECT_EQ(gstinCheckCharacter("27AAPFU0939F1"), 0);
  EXPECT_EQ(gstinCheckCharacter("27AAPFU0939F1-"), 0);
}

TEST(Validations, ErrorTextsByModuleCode) {
  EXPECT_EQ(txnNumberEmptyErrorMessage("PBL"), "Please enter Invoice no");
  EXPECT_EQ(txnNumberEmptyErrorMessage("INV"), "Please enter Sales Invoice no");
  EXPECT_EQ(txnNumberValidateErrorMessage("PCN"), txnNumberValidateErrorMessage("SCN"));
  EXPECT_EQ(txnNumberValidateErrorMessage("MJL"), "Only / and - are allowed in Journal");
  EXPECT_EQ(partyErrorMessage("SDC"), "Please select a consignee");
  EXPECT_EQ(partyErrorMessage("EXP"), "Please select a party");
  EXPECT_FALSE(txnNumberEmptyErrorMessage("EXP").empty());  // the expense editor asks too
  for (const char* bad : {"inv", "RCP", ""}) {
    try {
      txnNumberEmptyErrorMessage(bad);
      // Reached only when nothing was thrown. An exception of another type passes the catch below
      // and fails the test as well.
      FAIL() << bad;
    } catch (const DataException& e) {
      EXPECT_STREQ(e.what(), "Exception: Invalid module Code");
    }
  }
  // A journal has a text for a badly formed number, but none for a missing number or party, so
  // these two calls refuse its code.
  EXPECT_THROW(txnNumberEmptyErrorMessage("MJL"), DataException);
  EXPECT_THROW(partyErrorMessage("MJL"), DataException);
}

// Only a DataException (or a refusal made from one) carries a text meant for the user; any other
// error escaping a service is the engine's, and its failure is marked internal.
TEST(Results, AFailureIsInternalUnlessItsTextWasWrittenForTheUser) {
  // Stands for a refusal class derived from DataException: it has to be recognised through its
  // base, not by its exact type.
  struct Refusal : DataException {
    using DataException::DataException;
  };
  // An empty message leaves the text unchecked, because the standard does not fix the wording of
  // the exception thrown by vector::at.
  struct Case {
    const char* what;
    std::function<void()> body;
    std::string message;
    bool internal;
  } cases[] = {
      {"a data exception", [] { throw DataException("No business is selected"); }, "Exception: No business is selected",
       false},
      {"a refusal", [] { throw Refusal("Transaction not found"); }, "Exception: Transaction not found", false},
      {"a reader's type error", [] { throw TypeError("The line's item_name must be a text"); },
       "The line's item_name must be a text", true},
      {"a database error", [] { throw db::DatabaseError("UNIQUE constraint failed: party.uuid"); },
       "UNIQUE constraint failed: party.uuid", true},
      // A text without any tell-tale word is still the engine's when no service wrote it.
      {"a plain library error", [] { throw std::runtime_error("Stock is locked"); }, "Stock is locked", true},
      {"a lookup that found nothing", [] { (void)std::vector<int>().at(3); }, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // runGuarded turns whatever the body throws into a failed Result. The message keeps the full
    // text even for an internal failure; only shownMessage puts the fallback in its place.
    const Result<> r = runGuarded("Saved", [&](Result<>&) { c.body(); });
    EXPECT_FALSE(r.isSuccess);
    EXPECT_EQ(r.internal, c.internal);
    if (!c.message.empty()) { EXPECT_EQ(r.message, c.message); }
    EXPECT_EQ(r.shownMessage("Could not save"), c.internal ? "Could not save" : r.message);
  }
  // A refusal written by the service itself, and a success, are shown as they are.
  const Result<> refused = runGuarded("Saved", [](Result<>& r) { r.fail("Party already exists with same code"); });
  EXPECT_FALSE(refused.internal);
  EXPECT_EQ(refused.shownMessage("Could not save"), "Party already exists with same code");
  const Result<> saved = runGuarded("Saved", [](Result<>&) {});
  EXPECT_TRUE(saved.isSuccess);
  EXPECT_FALSE(saved.internal);
  EXPECT_EQ(Result<>::internalFailure("no such table: x").shownMessage("Could not save"), "Could not save");
}

}  // namespace
}  // namespace kv::data
