// The print previews driven without a person: what they show, and what print and share hand on.
#include "print_preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include "data/statements.h"
#include "shell/database_worker.h"
#include "pdf_share.h"
#include "print_fixtures.h"
#include "print_generator.h"
#include "support/business_database.h"
#include "support/rows.h"
#include "app/app_quiet.h"

namespace kv::app::print {
namespace {

void settle() { kv::test::settleQuiet(); }

class SalesPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::test::insertRow("party", {{"uuid", "p1"}, {"name", "Ravi Stores"}});
    // d1 and d2 were issued under the business's GSTIN, d3 before it had one.
    for (const char* uuid : {"d1", "d2", "d3"}) {
      kv::test::insertRow("txn_common_journal", {{"txn_uuid", uuid}, {"txn_number", std::string("INV-") + uuid},
                                    {"txn_date", 1709656500000}, {"module_type", "INV"}, {"party_uuid", "p1"},
                                    {"is_igst", 1}, {"txn_amount", 118},
                                    {"company_gstin", std::string(uuid) == "d3" ? "" : "27ABCDE1234F1Z0"}});
      kv::test::insertRow("txn_common_line_items", {{"txn_uuid", uuid}, {"gst_amount", std::string(uuid) == "d1" ? 18 : 36},
                                       {"total_amount", 118}});
    }
  }
  InvoicePrintContext context() {
    InvoicePrintContext c;
    c.selectedBusiness = db::User_busines().select().business_uuid().equals(business_.businessUuid).toSingleOrDefault();
    return c;
  }
  test::BusinessDatabase business_;
};

TEST_F(SalesPreview, ShowsTheA4DocumentOrTheRollOfTheChosenWidth) {
  struct Case {
    const char* templateName;
    std::optional<bool> is3mm;
    double width;
  };
  for (const Case& c : {Case{"einvoice", std::nullopt, 595}, Case{"ethermal", false, 182},
                        Case{"ethermal", std::nullopt, 182}, Case{"ethermal", true, 273}}) {
    InvoiceController controller(context());
    InvoiceScreen screen(c.templateName, "d1", c.is3mm, &controller);
    EXPECT_TRUE(screen.busy());
    settle();
    ASSERT_FALSE(screen.busy()) << c.templateName;
    EXPECT_EQ(controller.templateName, c.templateName);
    QPdfDocument* doc = screen.preview()->document();
    ASSERT_EQ(doc->pageCount(), 1);
    EXPECT_NEAR(doc->pagePointSize(0).width(), c.width, 1) << c.templateName;
    EXPECT_TRUE(doc->getAllText(0).text().contains("Tax Invoice"));
    // Shared under the document's kind, number and date.
    EXPECT_EQ(screen.preview()->jobName(), "Tax Invoice INV-d1 05-03-2024");
    EXPECT_EQ(screen.preview()->shareFileName(), "Tax Invoice INV-d1 05-03-2024.pdf");
  }
}

TEST_F(SalesPreview, AnotherDocumentShowsOnlyItsOwnTaxes) {
  InvoiceController controller(context());
  InvoiceScreen first("einvoice", "d1", std::nullopt, &controller);
  settle();
  EXPECT_DOUBLE_EQ(controller.gstTotal, 18);
  InvoiceScreen second("einvoice", "d2", std::nullopt, &controller);
  settle();
  EXPECT_DOUBLE_EQ(controller.gstTotal, 36);
  EXPECT_TRUE(second.preview()->document()->getAllText(0).text().contains(QString::fromUtf8("\u20b9 36.00")));
}

TEST_F(SalesPreview, AFailedBuildEndsTheBusyIndicatorWithAMessage) {
  // A document that is not there fails the build; a document without lines fails it too.
  kv::test::insertRow("txn_common_journal", {{"txn_uuid", "bare"}, {"txn_number", "INV-9"}, {"txn_date", 1709656500000},
                                {"module_type", "INV"}, {"party_uuid", "p1"}});
  for (const char* uuid : {"no-such-document", "bare"}) {
    for (const char* templateName : {"einvoice", "ethermal"}) {
      InvoiceController controller(context());
      QWidget window;
      auto* screen = new InvoiceScreen(templateName, uuid, std::nullopt, &controller, &window);
      window.resize(600, 500);
      window.show();
      EXPECT_TRUE(screen->busy());
      settle();
      EXPECT_FALSE(screen->busy()) << uuid << " " << templateName;
      EXPECT_TRUE(screen->failed());
      EXPECT_EQ(screen->preview(), nullptr);
      auto* message = screen->findChild<QLabel*>(QStringLiteral("printFailure"));
      ASSERT_NE(message, nullptr);
      EXPECT_TRUE(message->isVisible());
      EXPECT_EQ(message->text(), "The document could not be prepared for printing");
      // The whole text shows, at a desktop width and at a phone's: the label is as high as its
      // lines need at the width it has, and stands inside the screen.
      for (const QSize size : {QSize(960, 640), QSize(390, 700)}) {
        window.resize(size);
        screen->resize(size);
        QCoreApplication::processEvents();
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << size.width();
        const QRect placed(message->mapTo(screen, QPoint(0, 0)), message->size());
        EXPECT_TRUE(screen->rect().contains(placed)) << size.width();
        EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(QStringLiteral("prepared for")))
            << size.width();
      }
      EXPECT_TRUE(screen->findChildren<BusyIndicator*>().empty() ||
                  !screen->findChildren<BusyIndicator*>().front()->isVisible());
    }
  }
}

// All the text of the document on show, blanks made single.
QString shownText(InvoiceScreen& screen) {
  QString all;
  QPdfDocument* doc = screen.preview()->document();
  for (int i = 0; i < doc->pageCount(); ++i) all += doc->getAllText(i).text() + QLatin1Char(' ');
  return all.simplified();
}

// An invoice issued without GSTIN is a bill of supply: the A4 page and the roll are titled so and
// show no tax column, band or box, whatever the stored lines carry. Each invoice prints as it was
// issued, whether the business has a GSTIN today or not.
TEST_F(SalesPreview, ABusinessWithoutGstinPrintsABillOfSupplyWithoutTax) {
  const QRegularExpression taxWords(QStringLiteral("Tax Invoice|Taxable|CGST|SGST|IGST|CESS|Tax Desc|GST(?!IN)|%\\)"));
  for (const char* templateName : {"einvoice", "ethermal"}) {
    for (const std::string gstin : {"", "27ABCDE1234F1Z0"}) {
      SCOPED_TRACE(std::string(templateName) + (gstin.empty() ? ", no GSTIN" : ", GSTIN"));
      InvoicePrintContext c = context();
      c.selectedBusiness.gstin = gstin;
      c.selectedBusiness.pan = "ABCDE1234F";
      InvoiceController billController(c);
      InvoiceScreen bill(templateName, "d3", std::nullopt, &billController);
      settle();
      ASSERT_TRUE(bill.preview());
      const QString text = shownText(bill);
      EXPECT_TRUE(text.contains("Bill of Supply")) << text.toStdString();
      const QRegularExpressionMatch found = taxWords.match(text);
      EXPECT_FALSE(found.hasMatch()) << found.captured().toStdString() << "\n" << text.toStdString();
      EXPECT_EQ(bill.preview()->shareFileName(), "Bill of Supply INV-d3 05-03-2024.pdf");
      InvoiceController invoiceController(c);
      InvoiceScreen invoice(templateName, "d1", std::nullopt, &invoiceController);
      settle();
      ASSERT_TRUE(invoice.preview());
      const QString taxed = shownText(invoice);
      EXPECT_TRUE(taxed.contains("Tax Invoice"));
      EXPECT_TRUE(taxed.contains("IGST"));
      EXPECT_TRUE(taxed.contains("GSTIN: 27ABCDE1234F1Z0"));
      EXPECT_FALSE(taxed.contains("Bill of Supply"));
      EXPECT_EQ(invoice.preview()->shareFileName(), "Tax Invoice INV-d1 05-03-2024.pdf");
    }
  }
}

// A logo that is set but cannot be read leaves the document without it, and the preview says so
// above the pages; a readable logo, or none, says nothing.
TEST_F(SalesPreview, ADamagedLogoIsLeftOutAndThePreviewSaysSo) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString good = folder.filePath("good.png"), damaged = folder.filePath("damaged.png");
  {
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kv::test::print::sampleLogo());
    QFile g(damaged);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(kv::test::print::sampleLogo().left(40));  // cut short, as a broken copy is
  }
  struct Case {
    const char* name;
    std::optional<std::string> logo;
    bool notice;
  } cases[] = {{"no logo", std::nullopt, false},
               {"a good logo", good.toStdString(), false},
               {"a damaged logo", damaged.toStdString(), true},
               {"a logo whose file is gone", folder.filePath("gone.png").toStdString(), true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    InvoicePrintContext c = context();
    c.selectedBusiness.logo = k.logo;
    InvoiceController controller(c);
    QWidget window;
    auto* screen = new InvoiceScreen("einvoice", "d1", std::nullopt, &controller, &window);
    window.resize(960, 640);
    window.show();
    settle();
    ASSERT_TRUE(screen->preview());
    EXPECT_TRUE(shownText(*screen).contains("Tax Invoice"));
    auto* notice = screen->findChild<QLabel*>(QStringLiteral("printNotice"));
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->isVisible(), k.notice);
    if (k.notice) { EXPECT_EQ(notice->text(), logoLeftOutNotice()); }
  }
}

class Sharing : public ::testing::Test {
 protected:
  test::BusinessDatabase business_;
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    setShareFolder(folder_.path());
    previous_ = setFolderOpener([this](const QString& f) { opened_.push_back(f); });
  }
  void TearDown() override {
    setShareFolder({});
    setFolderOpener(previous_);
  }
  QTemporaryDir folder_;
  FolderOpener previous_;
  std::vector<QString> opened_;
};

TEST_F(Sharing, ReadyBytesPreviewSharesUnderItsName) {
  const QByteArray bytes = PrintGenerator::instance().generateEJournal(test::print::sampleJournal(3));
  journal::InvoiceScreen voucher(bytes);
  journal::InvoiceScreen journal(bytes, QStringLiteral("Journal_05_Mar_24.pdf"));
  EXPECT_EQ(voucher.preview()->jobName(), "Document");
  EXPECT_EQ(journal.preview()->jobName(), "Journal_05_Mar_24.pdf");

  voucher.preview()->share();
  journal.preview()->share();
  journal.preview()->share();  // the first file of that name is kept
  for (const char* name : {"document.pdf", "Journal_05_Mar_24.pdf", "Journal_05_Mar_24 (2).pdf"}) {
    QFile f(QDir(folder_.path()).filePath(name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    EXPECT_EQ(f.readAll(), bytes) << name;
  }
  EXPECT_EQ(opened_, std::vector<QString>(3, folder_.path()));
}

TEST_F(Sharing, InvoicesAreSharedUnderTheirOwnNamesAndNeverOverwritten) {
  kv::test::insertRow("party", {{"uuid", "p1"}, {"name", "Ravi Stores"}});
  for (const char* uuid : {"a", "b"}) {
    // A number with a slash still gives a plain file name.
    kv::test::insertRow("txn_common_journal", {{"txn_uuid", uuid}, {"txn_number", std::string("INV/") + uuid},
                                  {"txn_date", 1709656500000}, {"module_type", "INV"}, {"party_uuid", "p1"},
                                  {"txn_amount", 118}, {"company_gstin", "27ABCDE1234F1Z0"}});
    kv::test::insertRow("txn_common_line_items", {{"txn_uuid", uuid}, {"gst_amount", 18}, {"total_amount", 118}});
  }
  InvoicePrintContext context;
  context.selectedBusiness =
      db::User_busines().select().business_uuid().equals(business_.businessUuid).toSingleOrDefault();
  for (const char* uuid : {"a", "b", "a"}) {
    InvoiceController controller(context);
    InvoiceScreen screen("einvoice", uuid, std::nullopt, &controller);
    settle();
    ASSERT_NE(screen.preview(), nullptr);
    screen.preview()->share();
  }
  QStringList files = QDir(folder_.path()).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(files, (QStringList{"Tax Invoice INV-a 05-03-2024 (2).pdf", "Tax Invoice INV-a 05-03-2024.pdf",
                                "Tax Invoice INV-b 05-03-2024.pdf"}));
}

// A folder that cannot take the file is told by name in plain words; the system's own words go to
// the log, and no folder is opened.
TEST_F(Sharing, AFolderThatCannotTakeTheFileIsToldInPlainWords) {
  QFile blocker(QDir(folder_.path()).filePath(QStringLiteral("blocker")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString folder = QDir(folder_.path()).filePath(QStringLiteral("blocker/shares"));
  setShareFolder(folder);
  const SavedFile saved = sharePdf(QByteArrayLiteral("%PDF-1.4"), QStringLiteral("Journal 1 05-03-2024.pdf"));
  EXPECT_TRUE(saved.path.isEmpty());
  EXPECT_EQ(saved.error, QStringLiteral("The document could not be saved in %1.").arg(QDir::toNativeSeparators(folder)));
  EXPECT_TRUE(opened_.empty());
}

TEST_F(Sharing, PageFormatAndOrientationLeaveTheDocumentAlone) {
  const QByteArray bytes = PrintGenerator::instance().generateEReceipt(test::print::sampleReceipt({.lines = 4}));
  journal::InvoiceScreen screen(bytes);
  PdfPreview* preview = screen.preview();
  EXPECT_EQ(preview->chosenLayout().pageSize().id(), QPageSize::A4);
  EXPECT_NEAR(preview->chosenLayout().margins(QPageLayout::Point).left(), 56.69, 0.01);
  preview->formatChoice()->setCurrentIndex(1);
  preview->orientationSwitch()->setChecked(true);
  EXPECT_EQ(preview->chosenLayout().pageSize().id(), QPageSize::Letter);
  EXPECT_EQ(preview->chosenLayout().orientation(), QPageLayout::Landscape);
  EXPECT_NEAR(preview->chosenLayout().margins(QPageLayout::Point).left(), 72, 0.01);
  EXPECT_EQ(preview->bytes(), bytes);
  EXPECT_EQ(preview->document()->pageCount(), 2);
  EXPECT_NEAR(preview->document()->pagePointSize(0).width(), 595, 1);
}

// What a command-line reader of PDFs prints for a file (pdftotext, pdffonts).
QString readWith(const QString& program, const QString& path) {
  QProcess reader;
  reader.start(program, program == QLatin1String("pdffonts") ? QStringList{path} : QStringList{path, QStringLiteral("-")});
  if (!reader.waitForFinished(60000) || reader.exitCode() != 0) return {};
  return QString::fromUtf8(reader.readAllStandardOutput());
}

// "Print" to a PDF file through the system's print dialog writes the document itself, as "Share"
// does: its text can be read and its fonts are embedded (a picture of each page was written, with
// no text and no font). The dialog is filled as a person does: the PDF printer chosen and the
// file's name typed, then OK.
TEST_F(Sharing, PrintToAPdfFileWritesTheDocumentWithItsText) {
  const QByteArray bytes = PrintGenerator::instance().generateEReceipt(test::print::sampleReceipt({.lines = 4}));
  journal::InvoiceScreen screen(bytes, QStringLiteral("Receipt 7.pdf"));
  screen.resize(900, 700);
  screen.show();
  PdfPreview* preview = screen.preview();
  ASSERT_TRUE(preview);
  const QString path = QDir(folder_.path()).filePath(QStringLiteral("printed.pdf"));
  QString seen;  // what the dialog offered, for the message when it went wrong
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      seen = QStringLiteral("no print dialog");
      return;
    }
    for (auto* printers : dialog->findChildren<QComboBox*>()) {
      for (int i = 0; i < printers->count(); ++i)
        if (printers->itemText(i).contains(QStringLiteral("PDF"))) printers->setCurrentIndex(i);
      seen += printers->currentText() + QLatin1Char(' ');
    }
    for (auto* name : dialog->findChildren<QLineEdit*>())
      if (name->objectName() == QLatin1String("filename")) {
        name->selectAll();
        QTest::keyClicks(name, path);
      }
    QTest::keyClick(dialog, Qt::Key_Return);
    if (dialog->isVisible()) dialog->accept();
  });
  preview->print();
  ASSERT_TRUE(QFileInfo::exists(path)) << seen.toStdString();
  const QString text = readWith(QStringLiteral("pdftotext"), path);
  EXPECT_FALSE(text.trimmed().isEmpty()) << "no text in the printed file";
  EXPECT_EQ(text, [&] {
    QFile shared(path + QStringLiteral(".shared.pdf"));
    EXPECT_TRUE(shared.open(QIODevice::WriteOnly));
    shared.write(bytes);
    shared.close();
    return readWith(QStringLiteral("pdftotext"), shared.fileName());
  }()) << "the print reads otherwise than the shared document";
  // pdffonts: a heading, a rule, then one line per font, each embedded ("yes" in its "emb" column).
  const QStringList fonts = readWith(QStringLiteral("pdffonts"), path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_GT(fonts.size(), 2) << "no font in the printed file";
  for (int i = 2; i < fonts.size(); ++i)
    EXPECT_TRUE(fonts[i].contains(QStringLiteral(" yes "))) << fonts[i].toStdString();
}

TEST(PdfFileName, KeepsOnlyASafeFileName) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Journal_05_Mar_24.pdf", "Journal_05_Mar_24.pdf"},
      {"", "document.pdf"},
      {"../../etc/passwd", "passwd.pdf"},
      {"C:\\Users\\x\\voucher.PDF", "voucher.PDF"},
      {"a<b>:c?.pdf", "a_b__c_.pdf"},
      {"..", "document.pdf"},
      {"report", "report.pdf"},
  };
  for (const auto& [requested, expected] : cases) EXPECT_EQ(pdfFileName(requested), expected) << requested;
}

}  // namespace
}  // namespace kv::app::print
