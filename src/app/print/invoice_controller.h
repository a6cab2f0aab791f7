#pragma once
// Turns one stored sales document (invoice, quotation, order, challan, credit or debit note) into
// its print model: reads the document's rows through the record classes, takes the selected
// business, the states and the decimal places it is given, and writes every text of the model.
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "data/metadata.h"
#include "db/records.h"
#include "print_models.h"

namespace kv::app::print {

// The web address of the terms page that the printed documents link to (a setting of the build).
QString termsLinkUrl();

// The business's logo for a printed document: the bytes of its file when it holds an image that
// can be read. A logo that is set but missing or damaged is left out of the document, and the
// preview tells the user so.
struct BusinessLogo {
  std::optional<QByteArray> bytes;
  bool leftOut = false;
};
BusinessLogo readLogo(const std::optional<std::string>& path);

// What a preview says over a document printed without its logo.
QString logoLeftOutNotice();

// The whole address as one text, its known parts joined by ", " ("12 MG Road, Camp, Pune,
// Maharashtra"); none when no part is known.
std::optional<QString> wholeAddress(const db::Address_detail& address);

// Who issues a voucher: the business's name, its whole address with its PIN, and the GSTIN the
// voucher stored when it was made (none when it stored none).
IssuerModel issuerOf(const db::User_busines& business, const std::optional<std::string>& storedGstin);

// A figure at the business's places, grouped the Indian way ("12,37,004.40").
QString groupedAmount(double value, int places);

// What a build needs besides the document's rows.
struct InvoicePrintContext {
  db::User_busines selectedBusiness;
  std::vector<data::States> states;
  int decimalLimit = 2;
  QString termsLinkUrl = print::termsLinkUrl();

};

// The result of one build: the model and what was gathered while making it.
struct InvoiceBuild {
  InvoiceModel model;
  double gstTotal = 0;
  std::vector<TenderDetails> tenders;
};

// Reads the document and builds its model. Raises std::runtime_error when a value the model needs
// is missing: no document of that uuid (or one without number or date), a party that cannot be
// found, or a document without lines. Reads only; safe on the database worker.
InvoiceBuild buildInvoiceModel(const InvoicePrintContext& context, const std::string& txnUuid, bool is3mm);

// A line's amount as printed: its taxable value, GST and cess, each at the business's places,
// added up, so that the printed row adds up.
double printedLineTotal(const db::Txn_common_line_item& line, int places);

// The printed lines of the document's line rows, numbered from 1; adds each line's GST to gstTotal.
// Amounts are at the business's places, price and quantity with at least two places.
std::vector<InvoiceItemModel> buildPrintedLines(const std::vector<db::Txn_common_line_item>& lines, int decimalLimit,
                                                double& gstTotal);

// A GST rate in its shortest decimal form with at least one digit after the point (18 → "18.0",
// 0.25 → "0.25").
QString rateText(double rate);

// The page controller of the sales print preview.
class InvoiceController : public QObject {
  Q_OBJECT
 public:
  explicit InvoiceController(InvoicePrintContext context, QObject* parent = nullptr);

  QString templateName;  // "einvoice" for the A4 document, anything else for the thermal roll
  double gstTotal = 0;
  std::vector<TenderDetails> tenders;

  const InvoicePrintContext& context() const { return context_; }

  // Builds the model of the document (each build starts from no GST and no tenders).
  InvoiceModel generateInvoiceModel(const std::string& txnUuid, bool is3mm);
  // Takes the outcome of a build made elsewhere (on the database worker).
  void takeBuild(const InvoiceBuild& build);
  // The A4 document when templateName is "einvoice", else the thermal roll.
  QByteArray generatePdf(const InvoiceModel& model) const;

 private:
  InvoicePrintContext context_;
};

}  // namespace kv::app::print
