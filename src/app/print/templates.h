#pragma once
// The PDF templates: each lays one print model out as pages, joining fixed labels to the model's
// texts. They format nothing, read no database and write no file; PrintGenerator serialises the
// pages to bytes.
#include <vector>

#include "pdf_layout.h"
#include "print_models.h"

namespace kv::app::print {

// A4 sales document: one page per page of the model's slicedItems.
struct EInvoiceTemplate {
  static std::vector<layout::Page> getPdf(const InvoiceModel& model);
};

// Thermal roll, 273 points wide (is3mm) or 182, one page as long as its content.
struct ThermalInvoiceTemplate {
  static std::vector<layout::Page> getPdf(const InvoiceModel& model);
};

// A4 payment or receipt voucher.
struct EReceiptTemplate {
  static std::vector<layout::Page> getPdf(const ReceiptModel& model);
};

// A4 journal voucher.
struct EJournalTemplate {
  static std::vector<layout::Page> getPdf(const JournalModel& model);
};

// The word that starts the number and date labels: "Invoice", "Quotation", "Order", "Challan",
// "CN", "DN", or "" for any other module code.
QString kindWord(const QString& documentCode);

}  // namespace kv::app::print
