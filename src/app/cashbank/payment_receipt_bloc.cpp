/*
 * Keeps the vouchers behind a payments or receipts list and turns a stored voucher into a print
 * model and a PDF. Events that need the database run their work on DatabaseWorker; its callbacks
 * fill the bloc's fields and emit a FetchedState for the screen. The unfiltered rows stay in rows_
 * and narrowed lists are derived from them, so changing the filter needs no query. A fetch has to
 * come first, because it sets the module code that later events use in messages, file names and
 * reloads.
 */
#include "cashbank/payment_receipt_bloc.h"

#include <QDateTime>
#include <QFile>

#include "data/codes.h"
#include "data/session.h"
#include "db/database.h"
#include "db/row_cursor.h"
#include "shell/database_worker.h"
#include "editor/editor_support.h"
#include "shell/formats.h"
#include "ledger/account_service.h"
#include "ledger/receipt_payment.h"
#include "number_words.h"
#include "platform/log.h"
#include "invoice_controller.h"
#include "pdf_share.h"
#include "print_generator.h"
#include "shell/snack_bar.h"
#include "shell/user_text.h"

namespace kv::app::cashbank {

using namespace vouchers;

namespace vouchers {

QString FetchedState::partyName(const std::optional<std::string>& uuid) const {
  if (!uuid || !partyNames) return {};
  const auto found = partyNames->find(*uuid);
  return found == partyNames->end() ? QString() : QString::fromStdString(found->second);
}

PartyNames voucherPartyNames(const std::string& moduleCode) {
  // Only the parties the vouchers name: a book of many parties and few vouchers reads a few.
  PartyNames names;
  const std::string business = data::businessScope();
  // Three values are bound: the first fills the placeholder inside activeInBusinessSql, the other
  // two the module type and business of the subquery. Their order has to follow the question marks
  // in the joined text.
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT p.uuid, p.name FROM party AS p WHERE " + db::activeInBusinessSql("p") +
                     " AND p.uuid IN (SELECT j.party_uuid FROM txn_common_journal AS j WHERE j.module_type = ?"
                 " AND j.business_uuid = ? AND j.party_uuid IS NOT NULL)",
                 {business, moduleCode, business}, [&](const db::RowCursor& row) {
                   if (!row.isNull(0)) names[row.text(0)] = row.isNull(1) ? std::string() : row.text(1);
                 });
  return names;
}

}  // namespace vouchers

// Narrows in three passes: kind, account, then text; an empty choice lets everything pass. The
// outer loops run over the chosen kinds and accounts, so the order of choice sets the order of the
// result: rows A1, B1, A2 with kinds B, A come out as B1, A1, A2. A kind or account present twice
// in a choice would list its vouchers twice.
std::vector<PaymentReceiptDetail> filterVouchers(const std::vector<PaymentReceiptDetail>& rows,
                                                 const std::vector<db::Cash_bank_account>& accounts,
                                                 const QString& searchText, const std::vector<data::GlobalData>& kinds,
                                                 const std::vector<db::Cash_bank_account>& selectedAccounts) {
  std::vector<PaymentReceiptDetail> byKind;
  if (kinds.empty()) byKind = rows;
  for (const auto& k : kinds)
    for (const auto& r : rows)
      if (r.journal.module_sub_type == k.code) byKind.push_back(r);
  std::vector<PaymentReceiptDetail> byAccount;
  if (selectedAccounts.empty()) byAccount = std::move(byKind);
  for (const auto& a : selectedAccounts)
    for (const auto& r : byKind)
      if (r.journal.bank_details_uuid == a.uuid) byAccount.push_back(r);
  if (searchText.isEmpty()) return byAccount;
  std::vector<PaymentReceiptDetail> out;
  for (const auto& r : byAccount) {
    // The tests run from number to account name to amount, and one hit is enough. The amount is
    // compared in plainDecimal's form, not in the grouped form the cards show.
    bool match = QString::fromStdString(r.journal.txn_number.value_or("")).contains(searchText, Qt::CaseInsensitive);
    if (!match)
      for (const auto& a : accounts)
        if (a.uuid && a.uuid == r.paymentDetail.bank_account_uuid &&
            QString::fromStdString(a.name.value_or("")).contains(searchText, Qt::CaseInsensitive))
          match = true;
    if (!match) match = editor::plainDecimal(r.journal.txn_amount.value_or(0.0)).contains(searchText);
    if (match) out.push_back(r);
  }
  return out;
}

QString voucherFileName(const PaymentReceiptDetail& voucher, const QString& moduleCode) {
  const auto& j = voucher.journal;
  return print::documentFileName(
      moduleCode == QLatin1String("RCP") ? QStringLiteral("Receipt Voucher") : QStringLiteral("Payment Voucher"),
      QString::fromStdString(j.txn_number.value_or("")), j.txn_date ? formatDateMillis(*j.txn_date, dateFormat) : QString());
}

// Gathers the voucher's own fields and the results of several queries into ReceiptModelFields. The
// kind decides who is named, what receivedAs says and what the line items refer to. It waits on
// the database, so ShareInvoices calls it on the worker.
print::ReceiptModel voucherPrintModel(const PaymentReceiptDetail& voucher, const QString& moduleCode, int places) {
  using namespace print;
  const auto& j = voucher.journal;
  const auto& detail = voucher.paymentDetail;
  const VoucherKind kind = voucherKind(j.module_sub_type);
  auto money = [places](double v) { return print::groupedAmount(v, places); };
  auto longDate = [](std::int64_t millis) { return formatDateMillis(millis, dateFormatMonth); };

  ReceiptModelFields f;
  f.voucherTitle = (moduleCode == QLatin1String("RCP") ? QStringLiteral("Receipt") : QStringLiteral("Payment")) +
                   QStringLiteral(" Voucher");
  f.isPayment = moduleCode != QLatin1String("RCP");
  f.voucherNumber = QString::fromStdString(j.txn_number.value_or(""));
  f.subTypeCode = QString::fromStdString(j.module_sub_type.value_or(""));
  // The voucher's own date, never the day it is printed.
  f.printedDate = j.txn_date ? longDate(*j.txn_date) : QString();
  const auto business = data::selectedBusiness();
  const print::BusinessLogo logo = print::readLogo(business.logo);
  f.logoBytes = logo.bytes;
  f.logoLeftOut = logo.leftOut;
  // The voucher names its issuer, under the GSTIN it stored when it was made.
  f.issuer = print::issuerOf(business, j.company_gstin);

  const auto party = db::Party().select().uuid().equals(j.party_uuid.value_or("")).toSingle();
  const QString partyName = party ? QString::fromStdString(party->name.value_or("")) : QString();
  // A voucher of kind other names no party and prints no address, even when its journal has a
  // party uuid.
  f.partyBlock.customerName = kind == VoucherKind::other ? QString() : partyName;
  if (party && kind != VoucherKind::other) {
    const auto address = db::Address_detail().select().uuid().equals(party->address_uuid.value_or("")).toSingle();
    // Whatever is known of the address is printed: its lines, city and state, and its PIN.
    if (address) {
      const std::optional<QString> whole = print::wholeAddress(*address);
      // A missing or non-positive PIN is held as 0. An address with only a PIN is still printed;
      // one with neither text nor PIN leaves both address blocks unset.
      const qint64 pin = address->pincode && *address->pincode > 0 ? *address->pincode : 0;
      if (whole || pin != 0) {
        ReceiptAddressModel a{whole, pin};
        f.partyBlock.billingAddress = a;
        f.partyBlock.customerAddress = a;
      }
    }
  }
  // Gives the account and the bank behind it. The second half stays empty when the account is not
  // found, has no bank_details_uuid, or names a bank that has no row, and the code below then
  // falls back to "Cash" or to the account's own name.
  auto accountWithBank = [](const std::optional<std::string>& uuid) {
    std::pair<std::optional<db::Cash_bank_account>, std::optional<db::Global_bank_detail>> out;
    out.first = db::Cash_bank_account().select().uuid().equals(uuid.value_or("")).toSingle();
    if (out.first && out.first->bank_details_uuid && !out.first->bank_details_uuid->empty())
      out.second = db::Global_bank_detail().select().uuid().equals(*out.first->bank_details_uuid).toSingle();
    return out;
  };
  const auto paidThrough = accountWithBank(j.bank_details_uuid);
  const bool hasBankName = paidThrough.second && paidThrough.second->bank_name && !paidThrough.second->bank_name->empty();
  f.partyBlock.bankAccount = ReceiptBankAccountModel{hasBankName ? QString::fromStdString(*paidThrough.second->bank_name)
                                                                 : QStringLiteral("Cash")};
  const auto through = accountWithBank(detail.bank_account_uuid);
  if (through.second) {
    f.transactionBlock.throughText = QString::fromStdString(through.second->bank_name.value_or(""));
    f.transactionBlock.ifsc = QString::fromStdString(through.second->ifsc_code.value_or(""));
  } else if (through.first) {
    f.transactionBlock.throughText = QString::fromStdString(through.first->name.value_or(""));
  }
  f.transactionBlock.transactionDate = longDate(j.txn_date.value_or(0));

  // These texts are set once by kind and reused for each line item. On-account and advance lines
  // carry the party's name; settling lines take number and date from the settled document instead.
  QString reference, dateText, gstText;
  if (kind == VoucherKind::onAccount) {
    f.transactionBlock.receivedAs = QStringLiteral("On Account");
    reference = partyName;
  } else if (kind == VoucherKind::advance) {
    f.transactionBlock.receivedAs = QStringLiteral("Advance");
    reference = partyName;
    // An advance without GST prints no tax line, no rate and no reverse-charge line.
    if (detail.is_gst == 1) {
      f.reverseChargeFlag = detail.is_reverse_charge == 1;
      f.taxLabel = QStringLiteral("GST");
      f.taxAmount = QStringLiteral("₹ ") + money(detail.gst_amount.value_or(0.0));
      gstText = QStringLiteral("GST (") + money(detail.gst_rate.value_or(0.0)) + QStringLiteral("%)");
    }
  } else {
    // A payment settles bills, a receipt invoices.
    f.transactionBlock.receivedAs = f.isPayment ? QStringLiteral("Against Bill") : QStringLiteral("Against Invoice");
    // Exactly 0, or a missing value, leaves unadjustedAmount unset; any other amount is printed, a
    // negative one included.
    if (const double unadjusted = detail.adjustment_amount.value_or(0.0); unadjusted != 0)
      f.unadjustedAmount = QStringLiteral("₹ ") + money(unadjusted);
    // A voucher that settles nothing has no invoice or bill to name: the column stays empty
    // rather than holding the voucher's own number.
    dateText = longDate(j.txn_date.value_or(0));
  }
  const double total = j.txn_amount.value_or(0.0);
  f.voucherTotalText = QStringLiteral("₹ ") + money(total);
  f.amountInWords = rupeesInWords(total);
  const bool againstInvoice = kind != VoucherKind::onAccount && kind != VoucherKind::advance;
  if (voucher.lines.empty()) {
    f.lineItems.push_back({1, reference, dateText, gstText, QStringLiteral("₹ ") + money(total)});
  } else {
    int serial = 1;
    for (const auto& line : voucher.lines) {
      // A settled document is printed with its own number and its own date (the line keeps the
      // voucher's date).
      QString lineDate = dateText;
      if (againstInvoice) {
        // One query per line. If the settled document is not found or has no date, the line's date
        // stays blank and does not fall back to the voucher's.
        const auto settled = db::Txn_common_journal().select().txn_uuid().equals(line.aganist_txn_uuid.value_or("")).toSingle();
        lineDate = settled && settled->txn_date ? longDate(*settled->txn_date) : QString();
      }
      f.lineItems.push_back({serial++, againstInvoice ? QString::fromStdString(line.number.value_or("")) : reference,
                             lineDate, gstText, QStringLiteral("₹ ") + money(line.pay_amount.value_or(0.0))});
    }
  }
  return ReceiptModel(std::move(f));
}

// Registers one handler per event type. A handler that emits LoadingState must end in a
// FetchedState on success and on failure alike, or the screen would stay on its busy pane.
PaymentReceiptBloc::PaymentReceiptBloc(QObject* parent) : BlocBase(std::make_shared<const UninitializedState>(), parent) {
  // Shows the rows just read without applying the kept filter, which this event leaves as it was.
  // The screen's openForm resets the filter before it fetches again, so the two agree.
  on<FetchPaymentReceiptData>([this](const FetchPaymentReceiptData& e) {
    emitState<LoadingState>();
    moduleCode_ = e.moduleCode;
    load([this] { emitState<vouchers::FetchedState>(rows_, accounts_, partyNames_); });
  });
  on<FilterList>([this](const FilterList& e) {
    searchText_ = e.searchText;
    selectedKinds_ = e.kinds;
    selectedAccounts_ = e.accounts;
    emitFiltered();
  });
  // The work runs later on the worker, so the row map and the text are built now and captured by
  // value. The map carries the voided status that the screen set on its copy of the journal.
  on<CancelPaymentReceipt>([this](const CancelPaymentReceipt& e) {
    emitState<LoadingState>();
    const QString done = moduleCode_ + QStringLiteral(" No : ") + QString::fromStdString(e.journal.txn_number.value_or("")) +
                         QStringLiteral(" is voided successfully");
    changeStored([row = e.journal.toMap()] { return ledger::ReceiptPaymentService().voidReceiptPayment(row); },
                 done, QStringLiteral("Unable to void at this time"));
  });
  on<DeletePaymentReceipt>([this](const DeletePaymentReceipt& e) {
    emitState<LoadingState>();
    const QString done = moduleCode_ + QStringLiteral(" No : ") + QString::fromStdString(e.journal.txn_number.value_or("")) +
                         QStringLiteral(" is deleted successfully");
    changeStored([uuid = e.journal.txn_uuid.value_or("")] { return ledger::ReceiptPaymentService().deleteReceiptPayment(uuid); },
                 done, QStringLiteral("Unable to delete at this time"));
  });
  on<ShareInvoices>([this](const ShareInvoices& e) {
    emitState<LoadingState>();
    const QString fileName = voucherFileName(e.detail, moduleCode_);
    DatabaseWorker::instance().run<print::ReceiptModel>(
        this, [detail = e.detail, module = moduleCode_, places = decimalPlaces] { return voucherPrintModel(detail, module, places); },
        [this, fileName](print::ReceiptModel model) {
          QByteArray bytes;
          QString failure;
          // An exception from the generator becomes a message here, so that the lines below still
          // run and take the list out of its loading state.
          try {
            bytes = print::PrintGenerator::instance().generateEReceipt(model);
          } catch (const std::exception& ex) {
            // The renderer's text stays in the debug log.
            platform::debugLog(std::string("Voucher not printed: ") + ex.what());
            failure = print::documentNotPrepared();
          }
          emitFiltered();
          if (failure.isEmpty())
            emit previewReady(bytes, fileName, model.logoLeftOut ? print::logoLeftOutNotice() : QString());
          else message(failure, true);
        },
        [this](const std::string& error) {
          platform::debugLog("Voucher not printed: " + error);
          emitFiltered();
          message(print::documentNotPrepared(), true);
        });
  });
}

// Reads into a local Loaded on the worker and moves it into the fields only in the success
// callback, so rows, names and accounts change together. `then` runs after that and only on
// success; a failure shows a message and emits the previous rows again.
void PaymentReceiptBloc::load(std::function<void()> then) {
  struct Loaded {
    std::vector<PaymentReceiptDetail> rows;
    vouchers::PartyNames partyNames;
    std::vector<db::Cash_bank_account> accounts;
  };
  DatabaseWorker::instance().run<Loaded>(
      this,
      [module = moduleCode_.toStdString()] {
        Loaded l;
        for (auto& j : ledger::JournalDao().getPaymentReceiptJournalsByModuleType(module)) {
          PaymentReceiptDetail d;
          const std::string uuid = j.txn_uuid.value_or("");
          d.lines = db::Txn_bank_payment_receipt_line().select().pay_txn_uuid().equals(uuid).toList();
          // A voucher without a detail row gets a default one, so it is still listed.
          d.paymentDetail = db::Txn_bank_payment_receipt().select().txn_uuid().equals(uuid).toSingleOrDefault();
          d.journal = std::move(j);
          l.rows.push_back(std::move(d));
        }
        l.partyNames = voucherPartyNames(module);
        l.accounts = ledger::CashBankDao::getAllEntries(false);
        return l;
      },
      [this, then](Loaded l) {
        rows_ = std::move(l.rows);
        // A new map is made for each load and the old one is left alone, because states already
        // emitted share it through their pointer.
        partyNames_ = std::make_shared<const vouchers::PartyNames>(std::move(l.partyNames));
        accounts_ = std::move(l.accounts);
        then();
      },
      [this](const std::string& error) {
        message(workerFailure(error, QStringLiteral("The vouchers could not be read")), true);
        emitFiltered();
      });
}

// A refused result and an error from the worker end the same way: the caller's failure text, then
// the old rows.
void PaymentReceiptBloc::changeStored(std::function<data::Result<>()> work, QString done, QString failure) {
  DatabaseWorker::instance().run<data::Result<>>(
      this, std::move(work),
      [this, done, failure](data::Result<> r) {
        if (!r.isSuccess) {
          message(failure, true);
          emitFiltered();
          return;
        }
        // Success is announced only after the reload, so the message and the updated list come
        // together. If the reload fails, load reports that and `done` is not shown.
        load([this, done] {
          message(done, false);
          emitFiltered();
        });
      },
      [this, failure](const std::string&) {
        message(failure, true);
        emitFiltered();
      });
}

void PaymentReceiptBloc::emitFiltered() {
  emitState<vouchers::FetchedState>(filterVouchers(rows_, accounts_, searchText_, selectedKinds_, selectedAccounts_),
                                    accounts_, partyNames_);
}

void PaymentReceiptBloc::message(const QString& text, bool isError) {
  showSnackBar(nullptr, text, isError ? SnackBarTypes::error : SnackBarTypes::success, 2);
  emit messageShown(text, isError);
}

// Turning a switch on is always accepted. Turning one off is accepted only when the other is
// stored as true; a missing or non-boolean value counts as off. With both true, turning
// billPayment off succeeds, and turning expensePayment off after it is refused. Callers pass one
// of these two keys, since any other would be measured against billPayment.
bool setPaymentSwitch(Json& map, const char* key, bool value) {
  const std::string other = std::string(key) == "billPayment" ? "expensePayment" : "billPayment";
  if (!value && !(map.contains(other) && map[other].is_boolean() && map[other].get<bool>())) return false;
  map[key] = value;
  return true;
}

}  // namespace kv::app::cashbank
