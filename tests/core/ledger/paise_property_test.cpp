// Postings in the business's own units, over generated books at two and at three decimal places
// (every kind of document with random lines, tax within and across states, cess, reverse charge,
// credit claimed or not, round-off, receipts and payments settling bills, contras, journals, and
// edits, voids and deletes afterwards), checked in plain SQL over the stored rows:
//   - every posting is a whole number of the business's units (paise at two places);
//   - every document's and voucher's debits equal its credits exactly, in units;
//   - each GST ledger receives, from each document, the rounded sum of the tax of the document's
//     lines that go to it: the tax the document shows and prints (CGST and SGST each the rounded
//     half of the lines' GST, IGST and cess their rounded sums).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "data/amounts.h"
#include "data/errors.h"
#include "data/settings_services.h"
#include "ledger/report_service.h"
#include "db/database.h"
#include "ledger/postings.h"
#include "ledger_fixture.h"
#include "statement_tree.h"
#include "support/book_generator.h"

namespace kv::ledger {
namespace {

using test::kYear1;
using test::kYear2;
using test::kYear3;

class PaiseProperties : public test::TwoBusinessTest {
 protected:
  void useDecimalPlaces(const std::string& business, int places) {
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"decimal_limit", places}}, "business_uuid", business,
                                                             "setting_financial")});
    selectBusiness(business);
  }

  static std::int64_t count(const std::string& sql, const std::vector<Json>& args) {
    return asInteger(db::RE_ZARIRAROdb().queryScalar(sql, args)).value_or(-1);
  }

  // The postings of the business's live documents with their document's kind and flags.
  static constexpr const char* kPostings =
      "SELECT p.txn_uuid AS txn_uuid, p.account_uuid AS account_uuid, p.debit_amount AS debit, "
      "p.credit_amount AS credit, j.module_type AS module FROM txn_account_postings AS p JOIN txn_common_journal AS j "
      "ON j.txn_uuid = p.txn_uuid WHERE j.business_uuid = ?1 AND COALESCE(j.is_deleted, 0) = 0";
};

TEST_F(PaiseProperties, EveryPostingIsWholeUnitsEveryDocumentBalancesAndTheGstLedgersHoldTheShownTax) {
  struct Book {
    std::string business;
    int places;
    int documents;
    std::uint32_t seed;
  };
  const Book books[] = {{db_.businessUuid, 2, 220, 5}, {db_.secondBusinessUuid, 3, 160, 31}};
  for (const Book& b : books) {
    SCOPED_TRACE(std::to_string(b.places) + " places");
    useDecimalPlaces(b.business, b.places);
    const auto counts = kv::test::generateBook({b.documents, b.seed, kYear1, kYear3});
    EXPECT_GT(counts.voided + counts.deleted + counts.edited, 0);
    const double scale = std::pow(10.0, b.places);
    const std::vector<Json> args{b.business, scale};

    // Whole units: each amount is its own rounding to the places.
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM (") + kPostings +
                        ") WHERE debit <> ROUND(debit, ?2) OR credit <> ROUND(credit, ?2)",
                    {b.business, b.places}),
              0);
    // Debits equal credits, counted in units, for every document and voucher.
    const std::string unitsByDocument =
        std::string("SELECT txn_uuid, module, SUM(CAST(ROUND(debit * ?2) AS INTEGER)) AS d, "
                    "SUM(CAST(ROUND(credit * ?2) AS INTEGER)) AS c FROM (") +
        kPostings + ") GROUP BY txn_uuid";
    EXPECT_EQ(count("SELECT COUNT(*) FROM (" + unitsByDocument + ") WHERE d <> c", args), 0);
    const std::int64_t documents = count("SELECT COUNT(*) FROM (" + unitsByDocument + ")", args);
    EXPECT_GT(documents, b.documents / 2);
    for (const char* module : {"INV", "PBL", "RCP", "PMT", "CTR", "MJL"})
      EXPECT_GT(count("SELECT COUNT(*) FROM (" + unitsByDocument + ") WHERE module = ?3",
                      {b.business, scale, module}),
                0)
          << module;

    // The GST ledgers, document by document. Which lines go to which ledger: a sale without
    // reverse charge posts every line's tax to the output ledgers; a purchase, expense or note of
    // the purchase side posts the tax of the lines that claim the credit to the input ledgers
    // (the reverse-charge ones under reverse charge), and under reverse charge the tax of every
    // line to the reverse-charge payable ledgers: as the bill shows it, the tax of the lines that
    // claim the credit and of those that do not each rounded on its own.
    struct Slot {
      const char* role;
      const char* kinds;      // module codes, SQL list
      const char* charge;     // the document's reverse-charge condition
      const char* lines;      // which lines' tax
      const char* igst;       // the document's IGST condition
      const char* tax;        // the tax of a line
      const char* half;       // "/ 2.0" for CGST and SGST
      const char* more = nullptr;  // the lines whose tax is rounded apart and added
    };
    const char* const sales = "('INV', 'SDN', 'SCN')";
    const char* const purchases = "('PBL', 'PCN', 'PDN', 'EXP')";
    const Slot slots[] = {
        {"cgstOutput", sales, "= 0", "1", "= 0", "gst_amount", "/ 2.0"},
        {"sgstOutput", sales, "= 0", "1", "= 0", "gst_amount", "/ 2.0"},
        {"igstOutput", sales, "= 0", "1", "<> 0", "gst_amount", ""},
        {"cessOutput", sales, "= 0", "1", "IS NOT NULL", "total_cess_amount", ""},
        {"cgstinput", purchases, "= 0", "COALESCE(l.itc_claim_value, 0) <> 0", "= 0", "gst_amount", "/ 2.0"},
        {"igstinput", purchases, "= 0", "COALESCE(l.itc_claim_value, 0) <> 0", "<> 0", "gst_amount", ""},
        {"cessinput", purchases, "= 0", "COALESCE(l.itc_claim_value, 0) <> 0", "IS NOT NULL", "total_cess_amount", ""},
        {"rvchSgstInput", purchases, "= 1", "COALESCE(l.itc_claim_value, 0) <> 0", "= 0", "gst_amount", "/ 2.0"},
        {"rvchIgstInput", purchases, "= 1", "COALESCE(l.itc_claim_value, 0) <> 0", "<> 0", "gst_amount", ""},
        {"rvchCgstOutput", purchases, "= 1", "COALESCE(l.itc_claim_value, 0) <> 0", "= 0", "gst_amount", "/ 2.0",
         "COALESCE(l.itc_claim_value, 0) = 0"},
        {"rvchIgstOutput", purchases, "= 1", "COALESCE(l.itc_claim_value, 0) <> 0", "<> 0", "gst_amount", "",
         "COALESCE(l.itc_claim_value, 0) = 0"},
    };
    std::int64_t compared = 0;
    for (const Slot& s : slots) {
      SCOPED_TRACE(s.role);
      // Each document's postings to the role's ledger against its lines' rounded tax; the ledger
      // is that of the role in the document's own module.
      std::map<std::string, std::string> ledgerOf;  // module code → the role's ledger
      for (const std::string module : {"INV", "SDN", "SCN", "PBL", "PCN", "PDN", "EXP"})
        if (const std::string* account = AccountRoles::load(module).accountIfSet(s.role)) ledgerOf[module] = *account;
      for (const auto& [module, ledger] : ledgerOf) {
        const auto rounded = [&](const char* lines) {
          return std::string("ROUND((SELECT TOTAL(l.") + s.tax + ") FROM txn_common_line_items AS l WHERE l.txn_uuid = " +
                 "j.txn_uuid AND l." + s.tax + " > 0 AND " + lines + ") " + s.half + ", ?2)";
        };
        const std::string shown = s.more ? rounded(s.lines) + " + " + rounded(s.more) : rounded(s.lines);
        const std::string sql =
            "SELECT j.txn_uuid AS uuid, " + shown +
            " AS shown, (SELECT TOTAL(p.debit_amount + p.credit_amount) FROM txn_account_postings "
            "AS p WHERE p.txn_uuid = j.txn_uuid AND p.account_uuid = ?4) AS posted FROM txn_common_journal AS j WHERE "
            "j.business_uuid = ?1 AND COALESCE(j.is_deleted, 0) = 0 AND j.txn_status <> 'TRVD' AND j.module_type = ?3 "
            "AND j.module_type IN " + s.kinds + " AND COALESCE(j.is_reverse_charge, 0) " + s.charge +
            " AND COALESCE(j.is_igst, 0) " + s.igst;
        for (const Json& row : db::RE_ZARIRAROdb().queryRows(sql, {b.business, b.places, module, ledger})) {
          const double shown = asReal(row["shown"]).value_or(0), posted = asReal(row["posted"]).value_or(0);
          EXPECT_EQ(std::llround(posted * scale), std::llround(shown * scale))
              << module << " " << asText(row["uuid"]).value_or("") << " posted " << posted << ", shown " << shown;
          if (shown != 0) ++compared;
        }
      }
    }
    EXPECT_GT(compared, b.documents / 4);
  }
}

// The header of every document says what its postings hold, document by document: its amount is
// the party's posting, its round-off what the round-off ledger gets (and there only where the
// total was rounded to whole rupees), its tax what the GST ledgers get (a sale's output tax; the
// credit a purchase claims), all at the business's places, and the figures add up to the amount.
TEST_F(PaiseProperties, EveryHeaderSaysWhatItsPostingsHold) {
  struct Book {
    std::string business;
    int places;
    int documents;
    std::uint32_t seed;
  };
  const Book books[] = {{db_.businessUuid, 2, 200, 11}, {db_.secondBusinessUuid, 3, 150, 47}};
  for (const Book& b : books) {
    SCOPED_TRACE(std::to_string(b.places) + " places");
    useDecimalPlaces(b.business, b.places);
    kv::test::generateBook({b.documents, b.seed, kYear1, kYear3});
    const double scale = std::pow(10.0, b.places);
    const auto units = [scale](const Json& v) { return std::llround(asReal(v).value_or(0) * scale); };
    std::int64_t compared = 0, roundedOff = 0, taxed = 0;
    for (const std::string module : {"INV", "SCN", "SDN", "PBL", "PCN", "PDN", "EXP"}) {
      SCOPED_TRACE(module);
      const AccountRoles roles = AccountRoles::load(module);
      const bool sale = module == "INV" || module == "SCN" || module == "SDN";
      // The party is debited on invoices and debit notes of sales and on purchase debit notes.
      const bool partyDebited = module == "INV" || module == "SDN" || module == "PDN";
      const std::string taxRoles = sale ? "'cgstOutput', 'sgstOutput', 'igstOutput', 'cessOutput'"
                                        : "'cgstinput', 'sgstinput', 'igstinput', 'cessinput'";
      std::string taxList = "''";
      for (const char* role : {"cgstOutput", "sgstOutput", "igstOutput", "cessOutput", "cgstinput", "sgstinput",
                               "igstinput", "cessinput"}) {
        if (taxRoles.find(std::string("'") + role + "'") == std::string::npos) continue;
        if (const std::string* account = roles.accountIfSet(role)) taxList += ", '" + *account + "'";
      }
      const std::string* roundOffLedger = roles.accountIfSet("roundOffAc");
      ASSERT_NE(roundOffLedger, nullptr);
      const std::string sql =
          std::string("SELECT j.txn_uuid AS uuid, j.txn_number AS number, j.txn_amount AS amount, j.round_off AS "
                      "round_off, j.total_tax_amount AS tax, j.total_itc_claimed AS claimed, "
                      "j.total_taxable_amount AS taxable, j.other_charge AS charge, j.txn_discount_amount AS "
                      "discount, COALESCE(j.is_reverse_charge, 0) AS reverse, "
                      "(SELECT TOTAL(p.debit_amount + p.credit_amount) FROM txn_account_postings AS p JOIN party AS "
                      "y ON y.uuid = j.party_uuid WHERE p.txn_uuid = j.txn_uuid AND p.account_uuid = y.ledger_uuid) "
                      "AS party_posted, "
                      "(SELECT TOTAL(") +
          (partyDebited ? "p.credit_amount - p.debit_amount" : "p.debit_amount - p.credit_amount") +
          ") FROM txn_account_postings AS p WHERE p.txn_uuid = j.txn_uuid AND p.account_uuid = ?3) AS "
          "round_off_posted, (SELECT TOTAL(p.debit_amount + p.credit_amount) FROM txn_account_postings AS p WHERE "
          "p.txn_uuid = j.txn_uuid AND p.account_uuid IN (" +
          taxList +
          ")) AS tax_posted FROM txn_common_journal AS j WHERE j.business_uuid = ?1 AND j.module_type = ?2 AND "
          "COALESCE(j.is_deleted, 0) = 0 AND j.txn_status <> 'TRVD'";
      for (const Json& row : db::RE_ZARIRAROdb().queryRows(sql, {b.business, module, *roundOffLedger})) {
        const std::string which = asText(row["number"]).value_or("") + " " + asText(row["uuid"]).value_or("");
        SCOPED_TRACE(which);
        // Every figure of the header at the business's places.
        for (const char* column : {"amount", "round_off", "tax", "claimed", "taxable", "discount"}) {
          const double v = asReal(row[column]).value_or(0);
          EXPECT_EQ(v, data::amountOfUnits(units(row[column]), b.places)) << column;
        }
        EXPECT_EQ(units(row["amount"]), units(row["party_posted"]));
        EXPECT_EQ(units(row["round_off"]), units(row["round_off_posted"]));
        // A round-off only where the total was rounded to whole rupees.
        if (units(row["round_off"]) != 0) {
          EXPECT_EQ(units(row["amount"]) % std::llround(scale), 0) << "a round-off nobody asked for";
          ++roundedOff;
        }
        const bool reverse = asInteger(row["reverse"]).value_or(0) != 0;
        if (reverse) continue;
        EXPECT_EQ(units(sale ? row["tax"] : row["claimed"]), units(row["tax_posted"]));
        if (units(row["tax_posted"]) != 0) ++taxed;
        EXPECT_EQ(units(row["amount"]), units(row["taxable"]) + units(row["charge"]) + units(row["tax"]) -
                                            units(row["discount"]) + units(row["round_off"]));
        ++compared;
      }
    }
    EXPECT_GT(compared, b.documents / 4);
    EXPECT_GT(roundedOff, 0);
    EXPECT_GT(taxed, b.documents / 8);
  }
}

// The Decimal Limit goes down only as far as the places the stored books use: a book kept at
// three places whose amounts use the third refuses two (and so never shows a trial balance whose
// rounded figures differ from its day book's); a book whose every amount is in paise, kept at
// three places, takes two, and then its trial balance's debits and credits are the day book's:
// the sums of its postings each shown at two places. The places in use are counted here from
// every stored amount's printed digits, apart from the program's own reading.
TEST_F(PaiseProperties, TheDecimalLimitGoesDownOnlyToThePlacesTheBooksUse) {
  const auto placesWritten = [](double amount, int shown) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", shown, amount);
    std::string digits(text);
    int places = shown;
    while (places > 0 && digits.back() == '0') {
      digits.pop_back();
      --places;
    }
    return places;
  };
  // Every amount the books hold, as another program reads them.
  const auto mostPlacesInSql = [&](const std::string& business, int shown) {
    const char* const sql =
        "SELECT p.debit_amount AS a FROM txn_account_postings AS p JOIN txn_common_journal AS j ON j.txn_uuid = "
        "p.txn_uuid WHERE j.business_uuid = ?1 UNION ALL SELECT p.credit_amount FROM txn_account_postings AS p JOIN "
        "txn_common_journal AS j ON j.txn_uuid = p.txn_uuid WHERE j.business_uuid = ?1 UNION ALL "
        "SELECT txn_amount FROM txn_common_journal WHERE business_uuid = ?1 UNION ALL "
        "SELECT other_charge FROM txn_common_journal WHERE business_uuid = ?1 UNION ALL "
        "SELECT txn_discount_amount FROM txn_common_journal WHERE business_uuid = ?1 UNION ALL "
        "SELECT round_off FROM txn_common_journal WHERE business_uuid = ?1 UNION ALL "
        "SELECT total_tax_amount FROM txn_common_journal WHERE business_uuid = ?1 UNION ALL "
        "SELECT balance_due FROM txn_common_journal WHERE business_uuid = ?1 UNION ALL "
        "SELECT l.pay_amount FROM txn_bank_payment_receipt_line AS l JOIN txn_common_journal AS j ON j.txn_uuid = "
        "l.pay_txn_uuid WHERE j.business_uuid = ?1 UNION ALL "
        "SELECT opening_balance FROM chart_of_accounts WHERE business_uuid = ?1 UNION ALL "
        "SELECT opening_balance FROM party WHERE business_uuid = ?1";
    int most = 0;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows(sql, {business}))
      most = std::max(most, placesWritten(asReal(row["a"]).value_or(0), shown));
    return most;
  };

  // Kept at three places, amounts in thousandths.
  useDecimalPlaces(db_.businessUuid, 3);
  kv::test::generateBook({90, 17, kYear1, kYear3});
  const int inUse = mostPlacesInSql(db_.businessUuid, 3);
  EXPECT_EQ(inUse, 3);
  EXPECT_EQ(data::decimalPlacesInUse(db_.businessUuid, 3), inUse);
  for (int places = 0; places < 3; ++places) {
    try {
      data::requireDecimalLimitKeepsTheBooks(db_.businessUuid, 3, places);
      ADD_FAILURE() << "lowered to " << places;
    } catch (const data::Refusal& e) {
      EXPECT_STREQ(e.what(), "Decimal digit can't be less than 3, the books hold amounts with 3 decimal digits");
    }
  }
  EXPECT_NO_THROW(data::requireDecimalLimitKeepsTheBooks(db_.businessUuid, 3, 4));

  // Kept in paise, then raised to three places: back to two is taken, one is not.
  useDecimalPlaces(db_.secondBusinessUuid, 2);
  kv::test::generateBook({90, 23, kYear1, kYear3});
  useDecimalPlaces(db_.secondBusinessUuid, 3);
  EXPECT_EQ(mostPlacesInSql(db_.secondBusinessUuid, 3), 2);
  EXPECT_EQ(data::decimalPlacesInUse(db_.secondBusinessUuid, 3), 2);
  EXPECT_NO_THROW(data::requireDecimalLimitKeepsTheBooks(db_.secondBusinessUuid, 3, 2));
  EXPECT_THROW(data::requireDecimalLimitKeepsTheBooks(db_.secondBusinessUuid, 3, 1), data::Refusal);
  useDecimalPlaces(db_.secondBusinessUuid, 2);

  // The trial balance's period debits and credits of each ledger are the day book's: its postings
  // each shown at two places, summed in paise (ledgers with an opening balance, which the trial
  // balance counts in too, left aside).
  const std::int64_t from = kYear2, to = kYear3 + 400LL * 86400000;  // after the openings
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> dayBook;
  for (const Json& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT a.name AS name, SUM(CAST(ROUND(ROUND(p.debit_amount, 2) * 100) AS INTEGER)) AS d, "
           "SUM(CAST(ROUND(ROUND(p.credit_amount, 2) * 100) AS INTEGER)) AS c FROM txn_account_postings AS p "
           "JOIN txn_common_journal AS j ON j.txn_uuid = p.txn_uuid JOIN chart_of_accounts AS a ON a.uuid = "
           "p.account_uuid WHERE j.business_uuid = ?1 AND COALESCE(j.is_deleted, 0) = 0 AND p.txn_date BETWEEN ?2 "
           "AND ?3 AND COALESCE(a.opening_balance, 0) = 0 AND a.uuid NOT IN (SELECT ledger_uuid FROM party WHERE "
           "COALESCE(opening_balance, 0) <> 0 AND ledger_uuid IS NOT NULL) AND a.uuid NOT IN (SELECT ledger_uuid FROM "
           "cash_bank_accounts WHERE COALESCE(opening_balance, 0) <> 0 AND ledger_uuid IS NOT NULL) GROUP BY a.name",
           {db_.secondBusinessUuid, from, to}))
    dayBook[asText(row["name"]).value_or("")] = {asInteger(row["d"]).value_or(0), asInteger(row["c"]).value_or(0)};
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> trial;
  const auto take = [&](const ExportCOADetail& a) {
    trial[a.name].first += std::llround(a.debit * 100);
    trial[a.name].second += std::llround(a.credit * 100);
  };
  const auto exported = *ReportService().getTrialBalanceExport(from, to).dataClass;
  for (const auto& section : exported)
    for (const auto& t : section.types) {
      for (const auto& a : t.accounts) take(a);
      for (const auto& g : t.groups) {
        for (const auto& a : g.accounts) take(a);
        for (const auto& sub : g.subGroups)
          for (const auto& a : sub.accounts) take(a);
      }
    }
  EXPECT_GT(dayBook.size(), 10u);
  for (const auto& [name, sides] : dayBook) {
    EXPECT_EQ(trial[name].first, sides.first) << name << " debits";
    EXPECT_EQ(trial[name].second, sides.second) << name << " credits";
  }
}

}  // namespace
}  // namespace kv::ledger
