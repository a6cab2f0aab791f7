#pragma once
// The party import against a real business database: files written as a user would choose them,
// the import started from the controller or through the screen's own file chooser, and what it
// stored and wrote read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <xlsxwriter.h>

#include "app/parties/party_list_workbook.h"
#include "db/records.h"
#include "parties/import_party.h"
#include "parties/import_party_screen.h"
#include "parties_fixture.h"

namespace kv::app {

inline const QString kImportFixtures = QStringLiteral(KV_IMPORT_FIXTURES);

class PartyImport : public PartiesFixture {
 protected:
  void SetUp() override {
    PartiesFixture::SetUp();
    controller = std::make_unique<ImportPartyController>(&metaData);
    controller->documentsFolder = dir.path() + "/documents";
    controller->supportFolder = dir.path() + "/support";
    listen(*controller);
    QObject::connect(controller.get(), &ImportPartyController::imported, controller.get(),
                     [this](const QVariantMap& a) { arguments = a; });
  }
  QString write(const WorkbookSheetOut& sheet) {
    const QString path = dir.path() + "/upload.xlsx";
    writeWorkbook(path, sheet);
    return path;
  }
  // Starts the import and waits until it has ended (it reads the file away from this thread).
  void import(const QString& path) {
    controller->importFile(path);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          settle();
          return !controller->isBusy();
        },
        60000));
    settle();
  }
  static std::vector<WorkbookCellOut> header() {
    std::vector<WorkbookCellOut> h;
    for (const QString& text : partyimport::importHeaderTexts()) h.push_back({text});
    return h;
  }
  // The rows of tests/fixtures/import/parties.xls as an .xlsx workbook, numbers stored as numbers.
  QString partiesXlsx() {
    const QString path = dir.path() + "/parties.xlsx";
    lxw_workbook* book = workbook_new(path.toUtf8().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const auto& texts = partyimport::importHeaderTexts();
    for (int c = 0; c < texts.size(); ++c) worksheet_write_string(sheet, 0, c, texts[c].toUtf8().constData(), nullptr);
    auto text = [&](int r, int c, const char* t) { worksheet_write_string(sheet, r, c, t, nullptr); };
    auto number = [&](int r, int c, double v) { worksheet_write_number(sheet, r, c, v, nullptr); };
    text(1, 0, "Meera"), number(1, 1, 9820012345), text(1, 2, "customer"), text(1, 3, "Shop 3"), number(1, 4, 411001),
        number(1, 5, 1500);
    text(2, 0, "Kiran Steel"), text(2, 2, "VENDOR"), number(2, 5, 2500.75), text(2, 6, "27AAAPL1234C1ZE");
    text(3, 2, "Supplier");
    text(5, 0, "Ravi"), number(5, 1, 98200), text(5, 2, "Customer"), number(5, 4, 41100);
    text(6, 0, "Asha"), text(6, 2, "Customer"), text(6, 5, "abc");
    text(1, 9, "beyond G");
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return path;
  }
  struct Stored {
    std::string mobile, type, gstin, city;
    std::optional<double> balance;
    bool operator==(const Stored&) const = default;
  };
  std::multimap<std::string, Stored> storedParties() {
    std::multimap<std::string, Stored> out;
    for (const auto& p : db::Party().select().business_uuid().equals(db_.businessUuid).toList()) {
      const auto address = db::Address_detail().select().uuid().equals(p.address_uuid.value_or("")).toSingle();
      out.emplace(p.name.value_or(""), Stored{p.mobile.value_or(""), p.primary_type.value_or(""), p.gstin.value_or(""),
                                              address ? address->city.value_or("") : "", p.opening_balance});
    }
    return out;
  }
  // Chooses `path` in the file chooser that "Upload File" opens, as a user does: the name typed
  // into its field, then "Open" clicked, again on a later turn for as long as the chooser stays
  // (a busy machine may have it still reading its folder, or its completion list open, at the
  // first click); done once the chooser has come and gone.
  void chooseInFileDialog(const QString& path) {
    auto* poll = new QTimer(controller.get());
    auto came = std::make_shared<bool>(false);
    auto turns = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, came, turns] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) {
        if (*came) poll->deleteLater();
        return;
      }
      *came = true;
      // A chooser that will not take the name is closed with a failure, never left to keep the
      // test waiting behind it.
      if (++*turns > 500) {
        ADD_FAILURE() << "the file chooser did not take " << path.toStdString();
        dialog->reject();
        return;
      }
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
      if (!name || !open) return;
      if (name->text() != path) {
        name->setFocus();
        name->clear();
        // Typed as the user does; when the chooser's completion took the typing elsewhere, the
        // name is put in whole.
        if (*turns < 10)
          QTest::keyClicks(name, path);
        else
          name->setText(path);
        return;  // "Open" on the next turn, once the chooser has taken the name
      }
      // The name's completion list, when it shows, closes first.
      if (QWidget* list = QApplication::activePopupWidget()) {
        QTest::keyClick(list, Qt::Key_Escape);
        return;
      }
      QTest::mouseClick(open, Qt::LeftButton);
    });
    poll->start(20);
  }
  // Imports the file as the user does: "Upload File" on the screen, the file typed into the
  // chooser; waits until the screen has shown the import's end. Returns what the progress line
  // read meanwhile.
  std::vector<QString> importThroughScreen(ImportPartyScreen& screen, const QString& path) {
    auto* upload = screen.findChild<QPushButton*>(QStringLiteral("uploadFile"));
    EXPECT_NE(upload, nullptr);
    if (!upload) return {};
    chooseInFileDialog(path);
    QTest::mouseClick(upload, Qt::LeftButton);
    std::vector<QString> seen;
    // The events are handled as the application handles them, never waiting for the database
    // worker to run dry: the import keeps it busy on purpose.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          if (auto* counts = screen.findChild<QLabel*>(QStringLiteral("importCounts")))
            if (seen.empty() || seen.back() != counts->text()) seen.push_back(counts->text());
          return !controller->isBusy();
        },
        120000));
    settle();
    return seen;
  }
  std::unique_ptr<ImportPartyScreen> shownScreen() {
    auto screen = std::make_unique<ImportPartyScreen>(controller.get());
    screen->resize(960, 640);
    screen->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    return screen;
  }
  struct Party {
    std::string mobile, type, address, city, state, gstin;
    std::optional<std::int64_t> pincode;
    std::optional<double> balance;
    bool operator==(const Party&) const = default;
    friend void PrintTo(const Party& p, std::ostream* os) {
      *os << "{" << p.mobile << ", " << p.type << ", " << p.address << ", " << p.city << ", " << p.state << ", "
          << p.gstin << ", " << (p.pincode ? std::to_string(*p.pincode) : "-") << ", "
          << (p.balance ? std::to_string(*p.balance) : "-") << "}";
    }
  };
  std::map<std::string, Party> partiesByName() {
    std::map<std::string, Party> out;
    for (const auto& p : db::Party().select().business_uuid().equals(db_.businessUuid).toList()) {
      const auto a = db::Address_detail().select().uuid().equals(p.address_uuid.value_or("")).toSingleOrDefault();
      out[p.name.value_or("")] = {p.mobile.value_or(""), p.primary_type.value_or(""), a.address1.value_or(""),
                                  a.city.value_or(""), a.state.value_or(""), p.gstin.value_or(""), a.pincode,
                                  p.opening_balance};
    }
    return out;
  }
  std::int64_t partyCount() { return db::Party().select().business_uuid().equals(db_.businessUuid).toCount(); }
  // A list of `rows` parties, "Party 1" on, each a customer with an address and a PIN code.
  QString writeList(int rows, const QString& name = QStringLiteral("list.xlsx")) {
    const QString path = dir.path() + "/" + name;
    test::writePartyList(path, rows);
    return path;
  }
  // The party list of bench/import.sh as Excel 97-2003 writes it (Debian's python3-xlwt).
  QString writeXlsList(int rows) {
    const QString path = dir.path() + QStringLiteral("/list%1.xls").arg(rows);
    const QString command = QStringLiteral("/usr/bin/python3 '%1' '%2' %3").arg(QStringLiteral(KV_WRITE_PARTIES_XLS), path).arg(rows);
    EXPECT_EQ(std::system(command.toUtf8().constData()), 0) << "python3-xlwt is needed (scripts/setup installs it)";
    return path;
  }
  // The file's bytes; and the file written anew from changed bytes under another name.
  static QByteArray bytesOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  QString writeBytes(const QByteArray& bytes, const QString& name) {
    const QString path = dir.path() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
  }
  void TearDown() override {
    // An import still under way belongs to no later test.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
          settle();
          return partyimport::ImportRun::current() == nullptr;
        },
        120000));
    PartiesFixture::TearDown();
  }
  QTemporaryDir dir;
  std::unique_ptr<ImportPartyController> controller;
  QVariantMap arguments;
};

}  // namespace kv::app
