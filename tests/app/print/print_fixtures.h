#pragma once
// Small print models for the template tests and the sample documents.
#include "print_models.h"

namespace kv::test::print {

using namespace kv::app::print;

struct InvoiceOptions {
  int lines = 3;
  QString code = QStringLiteral("INV");
  QString title = QStringLiteral("Tax Invoice");
  bool interstate = false;
  bool upi = true;
  bool tenders = true;
  bool is3mm = false;
  std::optional<QByteArray> logo;
};

InvoiceModel sampleInvoice(const InvoiceOptions& o = {});

struct ReceiptOptions {
  int lines = 3;
  QString kind = QStringLiteral("RAB");
  std::optional<bool> reverseCharge;
};

ReceiptModel sampleReceipt(const ReceiptOptions& o = {});

JournalModel sampleJournal(int lines = 4);

// A small PNG logo.
QByteArray sampleLogo();

}  // namespace kv::test::print
