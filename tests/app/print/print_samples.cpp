// Writes sample documents of every template to a folder, to look at them as a user would:
//   build/tests/kv_print_samples /tmp/print-samples && pdftoppm -png -r 60 ...
#include <QApplication>
#include <QDir>
#include <QFile>

#include <iostream>

#include "print_fixtures.h"
#include "print_generator.h"

using namespace kv::test::print;

// Builds invoice, receipt and journal models from the shared fixtures, renders each through the
// PrintGenerator and saves the PDF bytes in the folder named by the first argument, or in
// print-samples below the current directory. Each finished path goes to standard output. A
// standard exception ends the run with exit code 1, and the samples written before it stay on
// disk.
int main(int argc, char** argv) {
  // Has to come before QApplication, which loads its platform plugin while being constructed. With
  // offscreen, no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("print-samples");
  QDir().mkpath(folder);
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(folder + QLatin1Char('/') + QLatin1String(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    std::cout << f.fileName().toStdString() << '\n';
  };
  auto& g = PrintGenerator::instance();
  // Real item names run long; give the samples a few.
  auto withLongNames = [](InvoiceModelFields f) {
    // Renames every third item from the second on: of 5 lines, those at index 1 and 4. A list of
    // one or none is left as it is.
    for (size_t i = 1; i < f.lineItems.size(); i += 3)
      f.lineItems[i].lineItemName = QStringLiteral("Basmati Rice Premium Long Grain 25 kg bag");
    return InvoiceModel(std::move(f));
  };
  try {
    write("invoice-a4-3.pdf", g.generateEInvoice(sampleInvoice({.lines = 3, .logo = sampleLogo()})));
    write("invoice-a4-32.pdf", g.generateEInvoice(withLongNames(sampleInvoice({.lines = 32, .interstate = true}))));
    write("credit-note-a4.pdf",
          g.generateEInvoice(sampleInvoice({.lines = 6, .code = "SCN", .title = "Credit Note", .upi = false})));
    write("invoice-roll-182.pdf", g.generateThermalInvoice(withLongNames(sampleInvoice({.lines = 5, .logo = sampleLogo()}))));
    write("invoice-roll-273.pdf", g.generateThermalInvoice(sampleInvoice({.lines = 5, .interstate = true, .is3mm = true})));
    write("receipt-rab.pdf", g.generateEReceipt(sampleReceipt({.lines = 3})));
    write("receipt-rac-4.pdf", g.generateEReceipt(sampleReceipt({.lines = 4, .kind = "RAC", .reverseCharge = false})));
    write("journal-16.pdf", g.generateEJournal(sampleJournal(16)));
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
