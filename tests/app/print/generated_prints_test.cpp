// Prints of a generated book, read back with pdftotext as a tax officer reads them: every sales
// kind, reverse charge and cess, on A4 and on both rolls. Each print is checked against the stored
// document read with plain SQL: the seller's GSTIN and the title it was issued under, the buyer's
// stored GSTIN, bands that add up to the stated total, the original invoice on notes, nothing
// asked to be paid on what is not a bill. Reprints after the business's GSTIN is removed and
// another added are unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "data/metadata.h"
#include "data/session.h"
#include "data/statements.h"
#include "db/database.h"
#include "invoice_controller.h"
#include "ledger/transaction_service.h"
#include "platform/cloud_store.h"
#include "platform/device.h"
#include "print_generator.h"
#include "support/business_database.h"
#include "support/document_generator.h"
#include "support/temp_database.h"

namespace kv::app::print::printed_book {
namespace {

using data::TxnType;

constexpr const char* kSellerGstin = "27ABCDE1234F1Z0";
constexpr const char* kBuyerGstin = "33AAHCT3333R1ZY";

QString readBack(const QByteArray& pdf, bool layout = true) {
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("printed.pdf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) return {};
  file.close();
  QProcess reader;
  QStringList args;
  if (layout) args << QStringLiteral("-layout");
  args << path << QStringLiteral("-");
  reader.start(QStringLiteral("pdftotext"), args);
  if (!reader.waitForFinished(60000) || reader.exitCode() != 0) return {};
  return QString::fromUtf8(reader.readAllStandardOutput());
}

// A printed figure in paise ("12,37,004.40" → 123700440).
std::int64_t paise(QString figure) {
  figure.remove(QLatin1Char(','));
  return std::llround(figure.toDouble() * 100);
}

// The A4 band of a label: "Taxable Amt.   ₹ 1,18,752.92"; none when the label is not printed.
std::optional<std::int64_t> printedBand(const QString& text, const QString& label) {
  const QRegularExpression re(QStringLiteral("(^|\\s)") + QRegularExpression::escape(label) +
                              QStringLiteral("\\s+\u20b9\\s*(-?[0-9][0-9,]*(\\.[0-9]+)?)"));
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  return paise(m.captured(2));
}

// The last figure on a roll line that starts with the label ("Round Off:   -0.49").
std::optional<std::int64_t> rollLine(const QString& text, const QString& label) {
  const QRegularExpression re(QRegularExpression::escape(label) +
                                  QStringLiteral("[^\\n]*?(-?[0-9][0-9,]*(\\.[0-9]+)?)\\s*$"),
                              QRegularExpression::MultilineOption);
  const auto m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  return paise(m.captured(1));
}

struct Stored {
  std::string uuid, number, code, companyGstin, partyGstin, originalNumber;
  double amount = 0, gst = 0, taxable = 0;
  bool reverseCharge = false;
  int lines = 0;
};

class GeneratedPrints : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    data::resetSession();
    previousDevice_ = platform::setDeviceIdentifierSource([] { return std::optional<std::string>("device-1"); });
    cloudFolder_ = test::makeTempFolder("kv-cloud-");
    previousFactory_ = data::setCloudStoreFactory([this](const data::CloudOptions&) {
      return std::make_shared<platform::LocalCloudDocumentStore>(cloudFolder_);
    });
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"default_business", db_.businessUuid}}, "uuid",
                                                             db_.userUuid, "users")});
    data::setUserDetail(db_.mobile);
    for (const Json& row : db::RE_ZARIRAROdb().queryRows("SELECT * FROM m_states"))
      states_.push_back(data::States::fromMap(row));
  }
  void TearDown() override {
    data::setCloudStoreFactory(previousFactory_);
    platform::setDeviceIdentifierSource(previousDevice_);
    data::resetSession();
    std::filesystem::remove_all(cloudFolder_);
    unsetenv("TZ");
    tzset();
  }

  // Saves a generated book: `perKind` documents of each sales kind, one in three of each kind under
  // reverse charge, every first line with a cess, the buyer registered in another state, the notes naming
  // an original invoice, the quotations a validity date, the challans a type.
  void saveBook(test::DocumentGenerator& generator, int perKind) {
    const TxnType kinds[] = {TxnType::saleInvoice,    TxnType::saleQuotation, TxnType::saleOrder,
                             TxnType::saleDelivery,   TxnType::saleCreditNote, TxnType::saleDebitNote};
    const std::int64_t now = 1765000000000;  // December 2025
    int n = 0;
    for (int i = 0; i < perKind; ++i)
      for (TxnType kind : kinds) {
        ++n;
        test::DocumentSpec spec = generator.next(kind, now - n * 86'400'000LL);
        spec.reverseCharge = (i + static_cast<int>(kind)) % 3 == 0;  // one of each kind's three
        spec.lines[0].cess = 1.5;
        spec.lines[0].cessPercent = true;
        if (kind == TxnType::saleQuotation || kind == TxnType::saleOrder || kind == TxnType::saleDelivery)
          spec.paid.clear();
        // What was paid at once stays within the total as priced now (some invoices part-paid).
        const double total = test::buildDocument(spec)->txnCommonJournal.txn_amount.value_or(0);
        if (!spec.paid.empty()) {
          spec.paid.resize(1);
          spec.paid[0].amount = std::floor(total * (n % 2 ? 50 : 100)) / 100;
        }
        auto record = test::buildDocument(spec);
        record->txnCommonJournal.party_gstin = kBuyerGstin;
        if (auto* note = dynamic_cast<data::SaleDebitCreditNoteModel*>(record.get())) {
          note->typeDetail.orginal_inv_number = "INV-ORIG-" + std::to_string(n);
          note->typeDetail.original_inv_date = now - 40 * 86'400'000LL;
        } else if (auto* quotation = dynamic_cast<data::SalesQuotationDetail*>(record.get())) {
          quotation->typeDetail.expriy_date = now + 30 * 86'400'000LL;
        } else if (auto* challan = dynamic_cast<data::DeliveryChallanDetail*>(record.get())) {
          challan->typeDetail.challan_type = "JOBWORK";
        }
        const auto r = ledger::TransactionService().addTransaction(*record);
        ASSERT_TRUE(r.isSuccess) << r.message;
      }
  }

  // The stored documents, read with plain SQL.
  std::vector<Stored> stored() const {
    std::vector<Stored> out;
    const auto rows = db::RE_ZARIRAROdb().queryRows(
        "SELECT j.txn_uuid AS uuid, j.txn_number AS number, j.module_type AS code, "
        "COALESCE(j.company_gstin, '') AS company_gstin, COALESCE(j.party_gstin, '') AS party_gstin, "
        "COALESCE(j.txn_amount, 0) AS amount, COALESCE(j.is_reverse_charge, 0) AS rc, "
        "COALESCE(n.orginal_inv_number, '') AS original, "
        "(SELECT COALESCE(SUM(gst_amount), 0) FROM txn_common_line_items l WHERE l.txn_uuid = j.txn_uuid) AS gst, "
        "(SELECT COALESCE(SUM(taxable_amount), 0) FROM txn_common_line_items l WHERE l.txn_uuid = j.txn_uuid) AS taxable, "
        "(SELECT COUNT(*) FROM txn_common_line_items l WHERE l.txn_uuid = j.txn_uuid) AS lines "
        "FROM txn_common_journal j LEFT JOIN txn_sales_credit_debit_note n ON n.txn_uuid = j.txn_uuid "
        "WHERE j.module_type IN ('INV','SQU','SOR','SDC','SCN','SDN') AND j.is_deleted = 0 ORDER BY j.rowid");
    for (const Json& r : rows) {
      const auto number = [&](const char* key) { return r.at(key).is_number() ? r.at(key).get<double>() : 0.0; };
      Stored s;
      s.uuid = r.at("uuid").get<std::string>();
      s.number = r.at("number").get<std::string>();
      s.code = r.at("code").get<std::string>();
      s.companyGstin = r.at("company_gstin").get<std::string>();
      s.partyGstin = r.at("party_gstin").get<std::string>();
      s.amount = number("amount");
      s.reverseCharge = number("rc") == 1;
      s.originalNumber = r.at("original").get<std::string>();
      s.gst = number("gst");
      s.taxable = number("taxable");
      s.lines = static_cast<int>(number("lines"));
      out.push_back(s);
    }
    return out;
  }

  InvoicePrintContext context() const {
    InvoicePrintContext c;
    c.selectedBusiness = data::selectedBusiness();
    c.states = states_;
    c.decimalLimit = 2;
    return c;
  }

  // The three prints of a document: A4, the 2-inch roll and the 3-inch roll.
  // With KV_PRINT_DUMP set to a folder, the PDFs are also written there, to look at.
  std::map<std::string, QString> prints(const std::string& uuid) const {
    const InvoicePrintContext c = context();
    auto& g = PrintGenerator::instance();
    const InvoiceModel a4 = buildInvoiceModel(c, uuid, false).model;
    const std::map<std::string, QByteArray> pdfs = {
        {"A4", g.generateEInvoice(a4)},
        {"roll 2in", g.generateThermalInvoice(a4)},
        {"roll 3in", g.generateThermalInvoice(buildInvoiceModel(c, uuid, true).model)}};
    std::map<std::string, QString> out;
    for (const auto& [format, bytes] : pdfs) {
      out[format] = readBack(bytes);
      if (const char* dump = std::getenv("KV_PRINT_DUMP")) {
        QString name = a4.documentCode + QLatin1Char(' ') + a4.documentNumber;
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        QFile file(QString::fromLocal8Bit(dump) + QLatin1Char('/') + name + QLatin1Char(' ') +
                   QString::fromStdString(format) + QStringLiteral(".pdf"));
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
      }
    }
    return out;
  }

  void setBusinessGstin(const std::string& gstin) {
    data::executeMultipleWrites({data::getUpdateQueryByField(Json{{"gstin", gstin}}, "business_uuid",
                                                             db_.businessUuid, "user_business")});
    data::setUserDetail(db_.mobile);
    ASSERT_EQ(data::selectedBusiness().gstin.value_or(""), gstin);
  }

  test::BusinessDatabase db_;
  std::vector<data::States> states_;

 private:
  platform::DeviceIdentifierSource previousDevice_;
  data::CloudStoreFactory previousFactory_;
  std::filesystem::path cloudFolder_;
};

// Checks one document's prints against what it stored.
void checkPrints(const Stored& s, const std::map<std::string, QString>& printed) {
  const bool registered = !s.companyGstin.empty();
  const bool payable = s.code == "INV";
  const bool note = s.code == "SCN" || s.code == "SDN";
  const QString where = QString::fromStdString(s.code + " " + s.number + (s.reverseCharge ? " (reverse charge)" : ""));
  for (const auto& [format, text] : printed) {
    SCOPED_TRACE(where.toStdString() + ", " + format);
    ASSERT_FALSE(text.isEmpty());
    const QString flat = text.simplified();
    // The seller's GSTIN as stored, never the PAN in its place; the buyer's GSTIN as stored.
    if (registered) {
      EXPECT_TRUE(flat.contains(QStringLiteral("GSTIN: ") + QString::fromStdString(s.companyGstin))) << flat.toStdString();
      EXPECT_FALSE(flat.contains(QStringLiteral("PAN:"))) << flat.toStdString();
    }
    EXPECT_TRUE(flat.contains(QString::fromStdString(s.partyGstin))) << flat.toStdString();
    if (s.code == "INV") {
      EXPECT_TRUE(flat.contains(registered ? QStringLiteral("Tax Invoice") : QStringLiteral("Bill of Supply")));
    }
    // A place of supply with its state code.
    if (registered) {
      EXPECT_TRUE(flat.contains(QRegularExpression(QStringLiteral("Place (Of|of) Supply: [A-Za-z ]+\\([0-9]{2}\\)"))))
        << flat.toStdString();
    }
    // What is not a bill asks for nothing.
    if (!payable) {
      EXPECT_FALSE(flat.contains(QRegularExpression(QStringLiteral("\\b(Received|Due|You Saved|Pay To|Net Payable)\\b"))))
          << flat.toStdString();
      EXPECT_FALSE(flat.contains(QStringLiteral("Thank you for shopping with us")));
    }
    if (note) {
      EXPECT_TRUE(flat.contains(QStringLiteral("Original Invoice No: ") + QString::fromStdString(s.originalNumber)))
          << flat.toStdString();
      EXPECT_TRUE(flat.contains(QStringLiteral("Original Invoice Date: ")));
    }
    if (s.code == "SQU") {
      EXPECT_TRUE(flat.contains(QStringLiteral("Expire on: ")));
    }
    if (s.code == "SDC") {
      EXPECT_TRUE(flat.contains(QStringLiteral("Challan Type: Job Work"))) << flat.toStdString();
      EXPECT_FALSE(flat.contains(QStringLiteral("Buyer's Details")));
    }
    if (registered && s.reverseCharge) {
      EXPECT_TRUE(flat.contains(QStringLiteral("Tax payable on reverse charge: Yes"))) << flat.toStdString();
    }
    if (registered && !s.reverseCharge && (payable || note)) {
      EXPECT_TRUE(flat.contains(QStringLiteral("Tax payable on reverse charge: No")));
    }

    const std::int64_t stated = std::llround(s.amount * 100);
    if (format == "A4") {
      // The bands add up to the total they state; under reverse charge the tax stands apart.
      const auto total = printedBand(text, QStringLiteral("Total"));
      ASSERT_TRUE(total) << text.toStdString();
      EXPECT_EQ(*total, stated);
      std::int64_t sum = 0, tax = 0;
      for (const char* label : {"Items Total", "Taxable Amt.", "CGST", "SGST", "IGST", "CESS", "Other Charges", "Round Off"})
        if (const auto v = printedBand(text, QString::fromLatin1(label))) {
          sum += *v;
          if (std::string_view(label) != "Taxable Amt." && std::string_view(label) != "Other Charges" &&
              std::string_view(label) != "Round Off" && std::string_view(label) != "CESS" &&
              std::string_view(label) != "Items Total")
            tax += *v;
        }
      if (const auto v = printedBand(text, QStringLiteral("Txn. Level Disc."))) sum -= *v;
      EXPECT_EQ(sum, stated) << text.toStdString();
      if (registered && s.reverseCharge) {
        EXPECT_FALSE(printedBand(text, QStringLiteral("IGST")) || printedBand(text, QStringLiteral("CGST")));
        for (const char* label : {"CGST (reverse charge)", "SGST (reverse charge)", "IGST (reverse charge)"})
          if (const auto v = printedBand(text, QString::fromLatin1(label))) tax += *v;
      }
      // The tax printed is the lines' tax, rounded once over the document (SQL above).
      if (registered) {
        EXPECT_LE(std::llabs(tax - std::llround(s.gst * 100)), s.lines) << text.toStdString();
      }
      if (registered) {
        EXPECT_LE(std::llabs(*printedBand(text, QStringLiteral("Taxable Amt.")) - std::llround(s.taxable * 100)), s.lines);
      }
    } else {
      // The roll: the items, other charges and round-off less the discount come to the net amount.
      const auto net = rollLine(text, payable ? QStringLiteral("Net Payable") : QStringLiteral("Net Amount"));
      ASSERT_TRUE(net) << text.toStdString();
      EXPECT_EQ(*net, stated);
      const std::int64_t sum = rollLine(text, QStringLiteral("Total:")).value_or(0) +
                               rollLine(text, QStringLiteral("Other Charges:")).value_or(0) +
                               rollLine(text, QStringLiteral("Round Off:")).value_or(0) -
                               rollLine(text, QStringLiteral("Add. Disc")).value_or(0);
      EXPECT_EQ(sum, stated) << text.toStdString();
      if (registered) {
        EXPECT_TRUE(flat.contains(QRegularExpression(QStringLiteral("(HSN|SAC): [0-9A-Z]{2,}"))));
        EXPECT_TRUE(flat.contains(QRegularExpression(QStringLiteral("GST [0-9.]+%: [0-9,]+\\.[0-9]{2}"))));
        EXPECT_TRUE(flat.contains(QStringLiteral("Taxable: ")));
        EXPECT_TRUE(flat.contains(QStringLiteral("Cess: ")));
      }
    }
  }
}

TEST_F(GeneratedPrints, EveryKindOnA4AndBothRollsSaysWhatTheDocumentStored) {
  test::DocumentGenerator generator(65);
  generator.prepare(4, 6, 2);
  saveBook(generator, 3);
  const std::vector<Stored> documents = stored();
  ASSERT_EQ(documents.size(), 18u);
  int reverseCharged = 0;
  std::map<std::string, std::map<std::string, QString>> first;
  for (const Stored& s : documents) {
    ASSERT_EQ(s.companyGstin, kSellerGstin);
    ASSERT_EQ(s.partyGstin, kBuyerGstin);
    reverseCharged += s.reverseCharge;
    first[s.uuid] = prints(s.uuid);
    checkPrints(s, first[s.uuid]);
  }
  EXPECT_GE(reverseCharged, 6);

  // The business gives up its GSTIN: the old documents print as issued, and a new invoice is a
  // bill of supply; another GSTIN later changes none of them.
  setBusinessGstin("");
  for (const Stored& s : documents) EXPECT_EQ(prints(s.uuid), first[s.uuid]) << s.number;
  test::DocumentSpec spec = generator.next(TxnType::saleInvoice, 1765000000000);
  spec.reverseCharge = false;
  auto record = test::buildDocument(spec);
  record->txnCommonJournal.party_gstin = kBuyerGstin;
  ASSERT_TRUE(ledger::TransactionService().addTransaction(*record).isSuccess);
  const Stored bill = stored().back();
  ASSERT_TRUE(bill.companyGstin.empty());
  const auto billPrints = prints(bill.uuid);
  checkPrints(bill, billPrints);
  // A bill of supply shows no tax column: its rows' amounts add up to its items' total, whatever
  // tax its lines hold (read back from the A4 rows: the last figure of each numbered row).
  {
    std::int64_t rows = 0;
    const QRegularExpression row(QStringLiteral("^\\s*[0-9]+\\s+.*?([0-9][0-9,]*\\.[0-9]{2})\\s*$"),
                                 QRegularExpression::MultilineOption);
    for (auto it = row.globalMatch(billPrints.at("A4")); it.hasNext();) rows += paise(it.next().captured(1));
    const auto total = printedBand(billPrints.at("A4"), QStringLiteral("Items Total"));
    ASSERT_TRUE(total);
    EXPECT_EQ(rows, *total) << billPrints.at("A4").toStdString();
  }
  setBusinessGstin("29ABCDE1234F1ZW");
  for (const Stored& s : documents) EXPECT_EQ(prints(s.uuid), first[s.uuid]) << s.number;
  EXPECT_EQ(prints(bill.uuid), billPrints);
  EXPECT_TRUE(billPrints.at("A4").contains(QStringLiteral("Bill of Supply")));
}

}  // namespace
}  // namespace kv::app::print::printed_book
