/*
 * Makes the bytes in two steps: the template matching the model lays it out, then
 * layout::renderPdf turns that layout into the PDF, given a title text with it.
 */
#include "print_generator.h"

#include "templates.h"

namespace kv::app::print {

// Built on the first call; C++ initialises a local static once, even with several threads calling.
PrintGenerator& PrintGenerator::instance() {
  static PrintGenerator generator;
  return generator;
}

QByteArray PrintGenerator::generateEInvoice(const InvoiceModel& model) const {
  return layout::renderPdf(EInvoiceTemplate::getPdf(model), model.documentTitle);
}

QByteArray PrintGenerator::generateThermalInvoice(const InvoiceModel& model) const {
  return layout::renderPdf(ThermalInvoiceTemplate::getPdf(model), model.documentTitle);
}

QByteArray PrintGenerator::generateEReceipt(const ReceiptModel& model) const {
  return layout::renderPdf(EReceiptTemplate::getPdf(model), model.voucherTitle);
}

QByteArray PrintGenerator::generateEJournal(const JournalModel& model) const {
  // JournalModel has no title field, so the title is fixed here.
  return layout::renderPdf(EJournalTemplate::getPdf(model), QStringLiteral("Journal"));
}

}  // namespace kv::app::print
