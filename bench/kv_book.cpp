// kv_book: writes a generated book, or prints the statements of a book, for checking the
// ledger from outside.
//
//   kv_book --documents N [--seed S] --out FILE
//       writes a book of one business to FILE: openings that do not balance (parties, cash and
//       liability accounts, ledgers, opening stock), documents of every kind, receipts and
//       payments, contra entries, journals, and some edits, voids and deletes, all through the
//       services the screens use. The documents lie in the three financial years from 1 April
//       2024; the second is the business's current year.
//
//   kv_book --statements FILE --from YYYY-MM-DD --to YYYY-MM-DD
//       opens (a copy of) FILE, selects its user's default business and prints one JSON object
//       with the statements' totals as the screens show them: the trial balance of the period
//       (its debit sections "Assets" and "Expenses" against its credit sections "Equity",
//       "Liabilities" and "Revenue", and its "Difference in Opening Balances" with the side it
//       stands on), the balance sheet as on `to`, the profit and loss account of the period and
//       the balance sheet's "Current year earning". Every figure is rounded to the business's
//       decimal places, as the screens show it.
//
//   kv_book --workbooks DIR --from YYYY-MM-DD --to YYYY-MM-DD FILE
//       opens (a copy of) FILE, selects its user's default business and writes into DIR, as the
//       screens' downloads write them, the workbooks of the period: the trial balance, the profit
//       and loss account and the balance sheet (as on `to`), each "Group Wise" and "Group with
//       Ledger", and the day book. It prints the written files' paths, one a line; a workbook that
//       cannot be written whole is named on the error output and the exit code is 1.
//
//   kv_book --balances FILE
//       opens (a copy of) FILE, selects its user's default business and prints, as on now, one
//       JSON object {"parties": [{"name", "listing", "details", "chart"}], "cashBank": [{"name",
//       "screen", "dashboard", "chart"}]}: each party's balance as the parties' listing, the party
//       details and the chart of accounts give it, each cash, bank and liability account's as the
//       cash and bank screen, the dashboard and the chart of accounts give it, each by the
//       screen's own function, rounded to the business's decimal places. The figures of a row
//       are equal when the screens agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "builder/business_builder.h"
#include "data/codes.h"
#include "data/metadata.h"
#include "data/party_services.h"
#include "data/session.h"
#include "db/database.h"
#include "db/records.h"
#include "ledger/chart_of_accounts_repository.h"
#include "ledger/report_service.h"
#include "platform/clock.h"
#include "platform/cloud_store.h"
#include "platform/log.h"
#include "platform/memory.h"
#include "large_book.h"
#include "support/book_generator.h"
#ifdef KV_BOOK_SCREENS
#include <QDateTime>

#include "cashbank/cash_and_banks_bloc.h"
#include "home/dashboard_bloc.h"
#include "home/dashboard_queries.h"
#include "reports/reports_controller.h"
#include "reports/statement_workbooks.h"
#include "shell/formats.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace kv;

constexpr const char* kMobile = "9876543210";

int usage() {
  std::cerr << "usage: kv_book --documents N [--seed S] --out FILE\n"
               "       kv_book --statements FILE --from YYYY-MM-DD --to YYYY-MM-DD\n"
               "       kv_book --workbooks DIR --from YYYY-MM-DD --to YYYY-MM-DD FILE\n"
               "       kv_book --balances FILE\n";
  return 2;
}

std::optional<std::int64_t> parseDate(const std::string& text) {
  int y = 0, m = 0, d = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &extra) != 3) return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  return bench::midnight(y, m, d);
}

int writeBook(int documents, std::uint32_t seed, const fs::path& out) {
  const fs::path folder = bench::newTempFolder();
  const fs::path file = folder / db::kDatabaseFileName;
  bench::writeSampleBusiness(file);
  db::DatabaseModel::closeAll();
  db::setDatabaseFolder(folder);
  bench::signInOffline(kMobile);
  const auto counts = test::generateBook({documents, seed, bench::midnight(2024, 4, 1), bench::midnight(2027, 4, 1)});
  db::DatabaseModel::closeAll();
  data::resetSession();
  fs::copy_file(file, out, fs::copy_options::overwrite_existing);
  fs::remove_all(folder);
  std::cerr << "wrote " << out.string() << ": " << counts.documents << " documents, " << counts.vouchers
            << " receipts and payments, " << counts.contras << " contra entries, " << counts.journals << " journals; "
            << counts.edited << " edited (" << counts.refused << " edits refused), " << counts.voided << " voided, "
            << counts.deleted << " deleted\n";
  return 0;
}

double sectionTotal(const std::vector<ledger::BalanceSheetModel>& statement, const std::string& name) {
  for (const auto& s : statement)
    if (s.name == name) return s.total;
  return 0;
}

// A figure as the screens show it: at the business's decimal places, never "-0".
Json number(double v) {
  const double r = data::roundToDecimalPlaces(v);
  return r == 0 ? 0.0 : r;
}

// Opens a copy of the book and signs its user in, runs `body` and cleans up; returns the exit code.
int withBook(const fs::path& in, const std::function<void()>& body) {
  if (!fs::is_regular_file(in)) {
    std::cerr << "kv_book: no such file: " << in.string() << "\n";
    return 1;
  }
  const fs::path folder = bench::newTempFolder();
  fs::copy_file(in, folder / db::kDatabaseFileName);
  db::DatabaseModel::closeAll();
  db::setDatabaseFolder(folder);
  int rc = 0;
  try {
    const auto user = db::User().select().toSingle();
    if (!user || !user->mobile) throw std::runtime_error("the file has no user");
    bench::signInOffline(*user->mobile);
    if (!data::selectedBusinessUuid()) throw std::runtime_error("the user has no default business");
    body();
  } catch (const std::exception& e) {
    std::cerr << "kv_book: " << e.what() << "\n";
    rc = 1;
  }
  db::DatabaseModel::closeAll();
  data::resetSession();
  fs::remove_all(folder);
  return rc;
}

int printStatements(const fs::path& in, std::int64_t from, std::int64_t to) {
  return withBook(in, [&] {
    ledger::ReportService reports;
    const auto tb = *reports.getTrialBalance(from, to).dataClass;
    const auto bs = *reports.getBalanceSheetWithGroups(to).dataClass;
    const auto pl = *reports.getProfitLossReport(from, to).dataClass;
    const auto difference = ledger::openingDifferenceOf(tb);
    double currentYear = 0;
    for (const auto& s : bs)
      for (const auto& t : s.accountTypes)
        for (const auto& g : t.groups)
          if (g.name == "Current year earning") currentYear = g.total;
    Json out = Json::object();
    out["trialBalance"] = Json{
        {"debit", number(sectionTotal(tb, "Assets") + sectionTotal(tb, "Expenses"))},
        {"credit", number(sectionTotal(tb, "Equity") + sectionTotal(tb, "Liabilities") + sectionTotal(tb, "Revenue"))},
        {"difference", number(difference.amount)},
        {"differenceSide", difference.side}};
    out["balanceSheet"] = Json{{"assets", number(sectionTotal(bs, "Assets"))},
                               {"liabilitiesAndEquity", number(sectionTotal(bs, "Equity & Liabilities"))}};
    out["profitLoss"] = Json{{"result", number(sectionTotal(pl, "Revenue") - sectionTotal(pl, "Expenses"))}};
    out["currentYearEarning"] = number(currentYear);
    std::cout << out.dump() << "\n";
  });
}

#ifdef KV_BOOK_SCREENS
// The statements' workbooks of [from, to] written into `folder` under the names the screens'
// downloads give them ("Trail Balance 01-Apr-2025 to 31-Mar-2026 (Group Wise).xlsx").
int writeWorkbooks(const fs::path& in, const fs::path& folder, std::int64_t from, std::int64_t to) {
  if (!fs::is_directory(folder)) {
    std::cerr << "kv_book: no such folder: " << folder.string() << "\n";
    return 1;
  }
  int failed = 0;
  const int rc = withBook(in, [&] {
    using namespace app::reports;
    ledger::ReportService reports;
    const auto dateText = [](std::int64_t t) {
      return app::formatDateMillis(t, "dd-MMM-yyyy").toStdString();
    };
    const std::string fromText = dateText(from), toText = dateText(to);
    const int places = data::decimalLimit();
    const StatementPage period{WorkbookHeading::ofSelectedBusiness(), fromText, toText, places};
    const StatementPage asOn{WorkbookHeading::ofSelectedBusiness(), toText, {}, places};
    const auto save = [&](const Sheet& sheet, const std::string& name) {
      const fs::path path = folder / name;
      const std::string error = saveWorkbook(sheet, path.string());
      if (!error.empty()) {
        std::cerr << "kv_book: " << path.string() << " was not written: " << error << "\n";
        ++failed;
        return;
      }
      std::cout << path.string() << "\n";
    };
    const auto tb = *reports.getTrialBalanceExport(from, to).dataClass;
    const auto pl = *reports.getProfitLossReport(from, to).dataClass;
    const auto bs = *reports.getBalanceSheetWithGroups(to).dataClass;
    for (const bool ledgers : {false, true}) {
      const std::string layout = ledgers ? " (Group with Ledger).xlsx" : " (Group Wise).xlsx";
      save(trialBalanceSheet(tb, ledgers, period), "Trail Balance " + fromText + " to " + toText + layout);
      save(profitLossSheet(pl, ledgers, period), "Profit and Loss " + fromText + " to " + toText + layout);
      save(balanceSheetSheet(bs, ledgers, asOn), "Balance Sheet " + toText + layout);
    }
    const fs::path dayBook = folder / ("Day Book " + fromText + " to " + toText + ".xlsx");
    const std::string error = writeDayBookWorkbook(
        dayBook.string(), from, to, places, [] { return false; }, [](std::int64_t, std::int64_t) {});
    if (!error.empty()) {
      std::cerr << "kv_book: " << dayBook.string() << " was not written: " << error << "\n";
      ++failed;
    } else {
      std::cout << dayBook.string() << "\n";
    }
  });
  return rc != 0 || failed > 0 ? 1 : 0;
}

int printBalances(const fs::path& in) {
  return withBook(in, [&] {
    // The chart of accounts, as its screen reads it.
    std::vector<data::COAType> types;
    for (const Json& row : db::RE_ZARIRAROdb().queryRows("SELECT * FROM chart_of_accounts_types"))
      types.push_back(data::COAType::fromMap(row));
    std::unordered_map<std::string, double> chart;
    for (const auto& a : ledger::AccountDao().getAccountsAndGroups(types).accounts)
      if (a.account.uuid) chart[*a.account.uuid] = a.balance;
    const auto inChart = [&](const std::string& ledger) {
      const auto it = chart.find(ledger);
      return it == chart.end() ? Json() : number(it->second);
    };

    Json parties = Json::array();
    const auto listing = data::PartyServices::getPartyListing();
    if (!listing.isSuccess) throw std::runtime_error(listing.message);
    for (const Json& row : listing.data["data"]) {
      const std::string uuid = asText(row["uuid"]).value_or("");
      parties.push_back(Json{{"name", row["name"]},
                             {"listing", number(asReal(row["total_balance"]).value_or(0))},
                             {"details", number(data::PartyServices::partyBalance(uuid))},
                             {"chart", inChart(asText(row["ledger_uuid"]).value_or(""))}});
    }

    // The dashboard's cash and bank card lists its accounts by name, in the ledgers' order.
    const std::int64_t now = platform::nowMillis();
    const auto year = app::home::financialYearOf(now);
    auto dashboard = app::home::cashBankFigures(app::home::ledgerSums(year.first, now)).accounts;
    Json cashBank = Json::array();
    for (const auto& account : app::cashbank::fetchCashOfBanks()) {
      const std::string name = account.account.name.value_or("");
      Json shown;
      for (auto it = dashboard.begin(); it != dashboard.end(); ++it)
        if (it->name == account.chartOfAccount.name.value_or("")) {
          shown = number(it->balance);
          dashboard.erase(it);
          break;
        }
      cashBank.push_back(Json{{"name", name},
                              {"screen", number(account.balance)},
                              {"dashboard", shown},
                              {"chart", inChart(account.chartOfAccount.uuid.value_or(""))}});
    }
    std::cout << Json{{"parties", parties}, {"cashBank", cashBank}}.dump() << "\n";
  });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  platform::useIndiaTime();  // the book's dates are India's, whatever the machine's zone
  platform::keepFreedHeapTop();
  static platform::LogSink quiet = platform::setLogSink([](std::string_view) {});
  (void)quiet;
  std::map<std::string, std::string> args;
  std::string book;  // the one argument without an option: the book of --workbooks
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key.rfind("--", 0) != 0) {
      if (!book.empty()) return usage();
      book = key;
      continue;
    }
    if (i + 1 >= argc) return usage();
    args[key] = argv[++i];
  }
  if (!book.empty() && !args.count("--workbooks")) return usage();
  try {
    if (args.count("--documents")) {
      if (!args.count("--out")) return usage();
      const int documents = std::atoi(args["--documents"].c_str());
      const auto seed = static_cast<std::uint32_t>(std::strtoul(args.count("--seed") ? args["--seed"].c_str() : "1", nullptr, 10));
      if (documents < 1) return usage();
      return writeBook(documents, seed, args["--out"]);
    }
    if (args.count("--balances")) {
#ifdef KV_BOOK_SCREENS
      return printBalances(args["--balances"]);
#else
      std::cerr << "kv_book: --balances needs the application's screens (a build with the application)\n";
      return 1;
#endif
    }
    if (args.count("--workbooks")) {
      const auto from = args.count("--from") ? parseDate(args["--from"]) : std::nullopt;
      const auto to = args.count("--to") ? parseDate(args["--to"]) : std::nullopt;
      if (!from || !to || book.empty()) return usage();
#ifdef KV_BOOK_SCREENS
      return writeWorkbooks(book, args["--workbooks"], *from, *to + 86'400'000 - 1);
#else
      std::cerr << "kv_book: --workbooks needs the application's screens (a build with the application)\n";
      return 1;
#endif
    }
    if (args.count("--statements")) {
      const auto from = args.count("--from") ? parseDate(args["--from"]) : std::nullopt;
      const auto to = args.count("--to") ? parseDate(args["--to"]) : std::nullopt;
      if (!from || !to) return usage();
      // The period takes in the whole of its last day.
      return printStatements(args["--statements"], *from, *to + 86'400'000 - 1);
    }
  } catch (const std::exception& e) {
    std::cerr << "kv_book: " << e.what() << "\n";
    return 1;
  }
  return usage();
}
