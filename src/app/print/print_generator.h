#pragma once
// The one facade that turns a print model into the bytes of a PDF file. Display-ready texts in,
// bytes out: nothing is stored, and the bytes belong to the caller. A failure inside a template
// (a font that cannot be loaded, a logo that is no image) is raised to the caller instead of bytes.
#include <QByteArray>

#include "print_models.h"

namespace kv::app::print {

class PrintGenerator {
 public:
  // The process's instance (the generator holds no state).
  static PrintGenerator& instance();

  // A4 sales document, one page per page of the model's slicedItems.
  QByteArray generateEInvoice(const InvoiceModel& model) const;
  // Thermal roll of the model's width (273 points when is3mm, else 182), one page.
  QByteArray generateThermalInvoice(const InvoiceModel& model) const;
  // A4 payment or receipt voucher.
  QByteArray generateEReceipt(const ReceiptModel& model) const;
  // A4 journal voucher.
  QByteArray generateEJournal(const JournalModel& model) const;
};

}  // namespace kv::app::print
