// Pictures of the cash and bank screens as a user reaches them, at desktop and phone sizes:
//   kv_cashbank_shots <folder>
// A business made by the server's builder gets accounts, parties, open bills, vouchers and
// contra entries; each screen is opened through the application's own routes and grabbed.
#include <QApplication>
#include <QDir>
#include <QTimer>

#include "shell/ardeno_app.h"
#include "cashbank/cash_and_banks_bloc.h"
#include "cashbank/voucher_form.h"
#include "shell/database_worker.h"
#include "support/business_session.h"
#include "data/party_services.h"
#include "ledger/account_service.h"
#include "ledger/receipt_payment.h"
#include "shell/metadata_bloc.h"
#include "platform/uuid.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "app/app_quiet.h"

using namespace kv;
using namespace kv::app;

namespace {

// Until the application is quiet (app_quiet.h), the pages' sliding transitions ended too.
void settle() { kv::test::settleQuiet(); }

// The service's result is not checked. The row is read back by name, so each name should be used
// once.
db::Cash_bank_account account(const std::string& type, const std::string& name, const std::string& code, double opening,
                              const std::string& number, const std::string& accountType) {
  Json map = {{"name", name}, {"ledger_code", code}, {"type", type}, {"opening_balance", opening},
              {"date", 1'711'909'800'000}, {"provider_uuid", "HDFC"}, {"account_type_uuid", accountType}};
  // Cash has no bank details. For the others, the account type decides whether the number is
  // stored as a card number ("CCACC") or as an account number.
  if (type != "CASH")
    map["bank_details"] = {{"bank_name", name}, {"account_holder_name", "Asha Rao"},
                           {accountType == "CCACC" ? "card_number" : "account_number", number}, {"ifsc_code", "HDFC0001234"}};
  ledger::AccountService::addCashBankLiability(map);
  return db::Cash_bank_account().select().name().equals(name).toSingleOrDefault();
}

// The caller supplies the party code, which should differ for each party. The type sets exactly
// one of the customer and vendor flags.
db::Party party(const std::string& name, const std::string& type, const std::string& code) {
  Json map = {{"name", name}, {"party_code", code}, {"primary_type", type}, {"customer", type == "Customer"},
              {"vendor", type == "Vendor"}, {"gst_type", "NA"}, {"opening_balance", 0.0}, {"invoice_type", "NA"},
              {"address_detail", {{"address1", "4 Station Road"}, {"city", "Pune"}, {"state", "Maharashtra"},
                                  {"country", "India"}, {"pincode", 411001}}}};
  data::PartyServices::addParty(map);
  return db::Party().select().name().equals(name).toSingleOrDefault();
}

// Writes the journal row directly, with the whole amount still due. The returned record carries
// the uuid that `voucher` needs to settle it.
db::Txn_common_journal bill(const std::string& business, const db::Party& p, const std::string& module, const std::string& number,
                            double amount, std::int64_t date, std::int64_t due) {
  db::Txn_common_journal j;
  j.txn_uuid = platform::uuidV1();
  j.txn_number = number;
  j.base_txn_number = 1;
  j.txn_date = date;
  j.due_date = due;
  j.module_type = module;
  j.party_uuid = p.uuid;
  j.txn_amount = amount;
  j.balance_due = amount;
  j.txn_status = "TRAP";
  j.business_uuid = business;
  j.is_deleted = 0;
  data::executeMultipleWrites({data::getInsertQuery(db::Txn_common_journal::kTableName, j.toMap())});
  return j;
}

// Each bill in `settled` is entered at its full amount, so the voucher's amount should match their
// sum: 18500 for INV-101 alone. With no bills the voucher stands on its own. `through` must be a
// stored account, as its uuid is dereferenced, and `number` must start with digits, or
// `std::stoll` throws.
void voucher(const db::Cash_bank_account& through, const db::Party& p, const std::string& module, const std::string& kind,
             const std::string& number, double amount, std::vector<db::Txn_common_journal> settled = {}) {
  cashbank::TxnReceiptPaymentDetail v;
  for (auto& b : settled) v.receiptsPayments.push_back({b, b.txn_amount.value_or(0.0), true});
  v.moduleType = module;
  v.txnDate = QDateTime::currentMSecsSinceEpoch();
  v.txnNumber = number;
  v.txnAmount = amount;
  v.bankDetailsUuid = *through.uuid;
  v.bankLedgerUuid = through.ledger_uuid;
  v.partyUuid = p.uuid;
  v.moduleSubType = kind;
  v.baseTxnNumber = std::stoll(number);
  ledger::ReceiptPaymentService().generatePaymentReceipt(v.toMap());
}

}  // namespace

// Fills one business with data, then goes through the same screens once per window size. The data
// is made only once, so both sets of pictures show the same figures.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  initResources();
  applyTheme(application);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("cashbank-shots");
  // Saving an image does not create missing folders, so the path is made first. A folder that
  // already exists is fine.
  QDir().mkpath(folder);

  kv::test::BusinessSession db;
  // This account is not created here: the business already holds it.
  const auto cash = db::Cash_bank_account().select().name().equals("Cash in Hand").toSingleOrDefault();
  const auto hdfc = account("BANK", "HDFC Current Account", "1201", 85000, "50200012345678", "CAACC");
  const auto sbi = account("BANK", "SBI Savings", "1202", 12000, "30012345678", "SBACC");
  const auto card = account("LIABILITY", "HDFC Regalia Card", "2201", 0, "4111222233334444", "CCACC");
  const auto meera = party("Meera Stores", "Customer", "C00001");
  const auto kiran = party("Kiran Steel", "Vendor", "V00001");
  // Dates are counted from the moment of the run, so overdue and upcoming bills keep their
  // relation to today whenever the pictures are taken.
  const std::int64_t day = 86'400'000, now = QDateTime::currentMSecsSinceEpoch();
  // Dated 40 days ago and due 10 days ago, so it is past its due date. Its record is kept because
  // the first receipt settles it.
  const auto i1 = bill(db.businessUuid, meera, "INV", "INV-101", 18500, now - 40 * day, now - 10 * day);
  // No voucher settles this invoice or the next, so their records are not kept. They leave Meera
  // Stores with open invoices for the receipt form at the end.
  bill(db.businessUuid, meera, "INV", "INV-102", 7200, now - 12 * day, now + 18 * day);
  bill(db.businessUuid, meera, "INV", "INV-103", 2360, now - 2 * day, now - 2 * day);
  const auto p1 = bill(db.businessUuid, kiran, "PBL", "PB-7", 42000, now - 20 * day, now + 10 * day);
  bill(db.businessUuid, kiran, "PBL", "PB-9", 15600, now - 5 * day, now + 25 * day);
  voucher(hdfc, meera, "RCP", "RAB", "1", 18500, {i1});
  voucher(sbi, kiran, "PMT", "PAB", "1", 42000, {p1});
  // Neither this payment nor the next settles a bill. Payments are numbered 1 to 3, while the
  // receipt above has its own number 1.
  voucher(cash, kiran, "PMT", "PAC", "2", 2500);
  voucher(card, kiran, "PMT", "PAD", "3", 10000);
  ledger::ContraDetail contra;
  contra.txnNumber = "1";
  contra.txnDate = now;
  contra.amount = 25000;
  contra.paymentAccountUuid = *hdfc.uuid;
  contra.receiptAccountUuid = *cash.uuid;
  contra.baseTxnNumber = 1;
  // The paying bank account is credited and the receiving cash account debited with the same
  // 25000, so the entry balances.
  contra.credit = {25000, *hdfc.ledger_uuid, std::nullopt};
  contra.debit = {25000, *cash.ledger_uuid, std::nullopt};
  ledger::ReceiptPaymentService().addContra(contra);

  struct Size {
    const char* name;
    int width, height;
  } sizes[] = {{"desktop", 1280, 800}, {"phone", 390, 780}};
  for (const auto& size : sizes) {
    // The screen type lives in a singleton that outlasts each window, so it is set again for every
    // size, before the application is built.
    AppService::instance().setDeviceScreenType(deviceScreenTypeFromSize(size.width, size.height));
    // A new application window for each size, destroyed at the end of the round, so no page or
    // state from the desktop pictures carries over to the phone ones.
    ArdenoApp app{nullptr};
    app.resize(size.width, size.height);
    SizeConfig::init(size.width, size.height);
    app.show();
    // The forms take their choices, such as providers and account types, from the metadata, so it
    // is loaded before the first screen opens.
    app.scope().read<MetaDataBloc>().add<FetchMetaData>();
    settle();
    // Opens a route, waits for it and saves a picture named after the screen and the size, such as
    // accounts_desktop.png. Without the wait between the two, the picture could show a page still
    // sliding in or without its data.
    auto shot = [&](const QString& name, const QString& route, const QVariant& arguments = {}) {
      app.navigator().replaceAll(route, arguments);
      settle();
      app.grab().save(folder + QStringLiteral("/%1_%2.png").arg(name, QLatin1String(size.name)));
    };
    shot(QStringLiteral("accounts"), QString::fromLatin1(routes::cashAndBanks));
    // The account's uuid as argument opens the form filled in for editing. The liability form
    // below gets none and opens blank.
    shot(QStringLiteral("bank_form_edit"), QString::fromLatin1(routes::bankForm), QString::fromStdString(*hdfc.uuid));
    shot(QStringLiteral("liability_form"), QString::fromLatin1(routes::liabilityForm));
    shot(QStringLiteral("payments"), QString::fromLatin1(routes::paymentAndReceipt), QStringLiteral("PMT"));
    shot(QStringLiteral("contra"), QString::fromLatin1(routes::contra));
    shot(QStringLiteral("contra_form"), QString::fromLatin1(routes::contraForm));

    // A receipt against invoices, as a user fills it in from an account card.
    app.navigator().replaceAll(QString::fromLatin1(routes::receiptForm),
                               QVariantMap{{QStringLiteral("cashBankUuid"), QString::fromStdString(*hdfc.uuid)},
                                           {QStringLiteral("moduleSubType"), QStringLiteral("RAB")},
                                           {QStringLiteral("partyUuid"), QString::fromStdString(*meera.uuid)}});
    // The form has to be built before it can be looked up among the window's children.
    settle();
    if (auto* form = app.findChild<cashbank::VoucherForm*>()) {
      // 8000 lies between the 7200 of INV-102 and the 9560 that INV-102 and INV-103 make together.
      // If no voucher form is found, this step is skipped and the picture is still saved.
      form->controller()->setAmountText(QStringLiteral("8000"));
      settle();
    }
    app.grab().save(folder + QStringLiteral("/receipt_form_%1.png").arg(QLatin1String(size.name)));
    app.hide();
  }
  // Stopped while `db` and `application` still exist, since both are destroyed only when `main`
  // returns.
  DatabaseWorker::instance().stop();
  return 0;
}
