// Document numbers as a person meets them, through the real window on an X server: a series
// with every part at its longest gives numbers that each number field (the invoice's, the
// journal's, the receipt's, the contra's) shows whole at the laptop size and at the window's
// smallest; a number typed by keys as long as a series can make is kept whole, one more
// character is refused, and a saved invoice stores it whole (read back in SQL).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTableView>

#include "app/editor_window.h"
#include "db/database.h"
#include "editor/suggest_field.h"
#include "ledger/numbering.h"
#include "parties/parties_support.h"
#include "platform/clock.h"
#include "shell/ardeno_app.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "support/wait_until.h"
#include "widgets/input_fields.h"

namespace kv::test {
namespace {

// The month and the year parts of today, worked out here from the calendar (the financial year
// from 1 April).
struct Today {
  QString month;       // "Dec"
  QString fy;          // "FY26-27"
  QString longYear;    // "2026-2027"
};
Today today() {
  const auto now = platform::toLocalDateTime(platform::nowMillis());
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int fy = now.month >= 4 ? now.year : now.year - 1;
  return {QString::fromLatin1(names[now.month - 1]),
          QStringLiteral("FY%1-%2").arg(fy % 100, 2, 10, QLatin1Char('0')).arg((fy + 1) % 100, 2, 10, QLatin1Char('0')),
          QStringLiteral("%1-%2").arg(fy).arg(fy + 1)};
}

// The longest number a series can make, as a person may type it.
const QString kAtTheLimit = QStringLiteral("ABCD/9223372036854775807/WXYZ/M12/2026-2027");

// True when the whole text of `edit` is drawn in its room, from its first character (nothing
// scrolled out of sight on either side).
bool drawnWhole(QLineEdit* edit, QString* why) {
  edit->ensurePolished();
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  const QMargins margins = edit->textMargins();
  room = room.marginsRemoved(margins);
  // The text and the cursor after it, as the line edit measures before it scrolls its text.
  const int needed = QFontMetrics(edit->font()).horizontalAdvance(edit->text()) + 2;
  const int available = room.width() - 2 * 2;  // the line edit's own margin on each side
  if (needed <= available && edit->isVisible()) return true;
  if (why)
    *why = QStringLiteral("\"%1\" needs %2 px, the field has %3 (%4 wide)")
               .arg(edit->text())
               .arg(needed)
               .arg(available)
               .arg(edit->width());
  return false;
}

bool drawnWhole(QLabel* label, QString* why) {
  const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
  if (label->isVisible() && label->contentsRect().width() >= needed) return true;
  if (why) *why = QStringLiteral("\"%1\" needs %2 px, the label has %3").arg(label->text()).arg(needed).arg(label->width());
  return false;
}

class NumberFieldsWindow : public EditorWindowTest {
 public:

  void series(const std::string& module, const std::string& style, const std::string& prefix,
              const std::string& suffix, std::int64_t start, const std::string& month, const std::string& year) {
    db::Txn_series_setting row = db::Txn_series_setting::blank();
    row.module_type = module;
    row.display_style = style;
    row.prefix = prefix;
    row.suffix = suffix;
    row.start_number = start;
    row.month_style = month;
    row.year_style = year;
    ASSERT_TRUE(ledger::SeriesSettingService().saveSeriesSettings(row).isSuccess);
  }
  // The number part the next document of the module gets: its largest base number plus the start.
  static std::int64_t next(const char* module, std::int64_t start) {
    return db::RE_ZARIRAROdb()
               .queryScalar("SELECT COALESCE(MAX(base_txn_number), 0) FROM txn_common_journal WHERE module_type = ?"
                            " AND is_deleted = 0",
                            {module})
               .get<std::int64_t>() +
           start;
  }

  // The number field of the page on top: the line edit where the number is typed, or the label
  // of the card that opens its sheet.
  QLineEdit* numberEdit(const char* kind) {
    const QString k = QString::fromLatin1(kind);
    if (k == QLatin1String("invoice")) return qobject_cast<QLineEdit*>(named(QStringLiteral("Invoice Number *")));
    if (k == QLatin1String("journal")) {
      auto* field = qobject_cast<app::CommonInputTextField*>(named(QStringLiteral("journalNumber")));
      return field ? field->lineEdit() : nullptr;
    }
    if (k == QLatin1String("contra")) return qobject_cast<QLineEdit*>(named(QStringLiteral("contraNo")));
    return nullptr;
  }
  QLabel* numberCardValue() {
    QWidget* card = named(QStringLiteral("numberCard"));
    if (!card) return nullptr;
    const auto labels = card->findChildren<QLabel*>();
    return labels.size() >= 2 ? labels[1] : nullptr;
  }
  QString shownNumber(const char* kind) {
    if (QString::fromLatin1(kind) == QLatin1String("receipt")) {
      QLabel* value = numberCardValue();
      return value ? value->text() : QStringLiteral("(no number card)");
    }
    QLineEdit* edit = numberEdit(kind);
    return edit ? edit->text() : QStringLiteral("(no number field)");
  }
  bool shownWhole(const char* kind, QString* why) {
    if (QString::fromLatin1(kind) == QLatin1String("receipt")) {
      QLabel* value = numberCardValue();
      return value && drawnWhole(value, why);
    }
    QLineEdit* edit = numberEdit(kind);
    if (!edit) {
      *why = QStringLiteral("no number field");
      return false;
    }
    reveal(edit);
    return drawnWhole(edit, why);
  }

  // Clicks into `edit`, clears it by keys (waiting until it is empty), and types `text` in.
  // With `append`, the keys go after the text instead.
  void typeOver(QLineEdit* edit, const QString& text, bool append = false) {
    ASSERT_TRUE(clickInto(edit));
    input().key(Qt::Key_End);
    if (!append) {
      for (int i = edit->text().size(); i > 0; --i) input().key(Qt::Key_Backspace);
      input().sync();
      ASSERT_TRUE(waitUntil([&] { return edit->text().isEmpty(); }))
          << "the number was not cleared: " << edit->text().toStdString();
    }
    input().type(text, 20);
    input().sync();
    quiet();
  }

  // Types `text` over the number (after it, with `append`) by keys: into the field, or into the
  // sheet the receipt's card opens, saved by its button.
  void typeNumber(const char* kind, const QString& text, bool append = false) {
    if (QString::fromLatin1(kind) == QLatin1String("receipt")) {
      QWidget* card = named(QStringLiteral("numberCard"));
      ASSERT_TRUE(card);
      input().click(card);
      input().sync();
      QLineEdit* edit = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        for (auto* f : window().findChildren<app::CustomTextFormField*>())
          if (f->isVisible() && f->findChild<QLineEdit*>()) edit = f->findChild<QLineEdit*>();
        return edit != nullptr;
      })) << "the number's sheet did not open";
      quiet();  // the sheet in place before it is clicked into
      ASSERT_NO_FATAL_FAILURE(typeOver(edit, text, append));
      // The sheet's own Save: the nearest one round the field.
      QAbstractButton* save = nullptr;
      for (QWidget* around = edit->parentWidget(); around && !save; around = around->parentWidget())
        for (auto* b : around->findChildren<QAbstractButton*>())
          if (b->isVisible() && b->text() == QLatin1String("Save")) save = b;
      ASSERT_TRUE(save) << "no Save on the sheet";
      input().click(save);
      input().sync();
      quiet();
      return;
    }
    QLineEdit* edit = numberEdit(kind);
    ASSERT_TRUE(edit);
    ASSERT_NO_FATAL_FAILURE(typeOver(edit, text, append));
  }
};

// Each number field with a series of every part at its longest, at the laptop size and at the
// window's smallest (and back), then a number typed at the limit and one character more.
TEST_F(NumberFieldsWindow, ALongSeriesNumberIsShownWholeAndATypedNumberAtTheLimitIsKept) {
  const Today t = today();
  // The sale invoice: every part at its longest and a number of six digits.
  ASSERT_NO_FATAL_FAILURE(
      series("INV", "Prefix/Number/Suffix/Month/Year", "ABCD", "WXYZ", 100000, "M01", "2022-2023"));
  // The journal: a month and the financial year, as the review met it cut.
  ASSERT_NO_FATAL_FAILURE(series("MJL", "Prefix/Number/Suffix/Month/Year", "MJL", "", 1, "Jan", "FY22-23"));
  ASSERT_NO_FATAL_FAILURE(series("RCP", "Year/Month/Prefix/Number/Suffix", "RCPT", "WXYZ", 1000, "Jan", "2022-2023"));
  ASSERT_NO_FATAL_FAILURE(series("CTR", "Prefix/Number/Suffix/Year", "CNTR", "WXYZ", 100000, "", "2022-2023"));
  addPettyCash();
  const auto monthNumber = platform::toLocalDateTime(platform::nowMillis()).month;
  const QString m01 = QStringLiteral("M%1").arg(monthNumber, 2, 10, QLatin1Char('0'));
  struct Case {
    const char* kind;
    const char* route;
    QString expected;
  };
  const Case cases[] = {
      {"invoice", app::partyLinks::addSaleInvoice,
       QStringLiteral("ABCD/%1/WXYZ/%2/%3").arg(next("INV", 100000)).arg(m01, t.longYear)},
      {"journal", app::routes::journalForm, QStringLiteral("MJL/%1/%2/%3").arg(next("MJL", 1)).arg(t.month, t.fy)},
      {"receipt", app::routes::receiptForm,
       QStringLiteral("%1/%2/RCPT/%3/WXYZ").arg(t.longYear, t.month).arg(next("RCP", 1000))},
      {"contra", app::routes::contraForm, QStringLiteral("CNTR/%1/WXYZ/%2").arg(next("CTR", 100000)).arg(t.longYear)},
  };
  ASSERT_TRUE(open(kLaptop.size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(resizeTo(kLaptop));
    visit(root(), {QString::fromLatin1(c.route), {}});
    ASSERT_TRUE(waitUntil([&] { return shownNumber(c.kind) == c.expected; })) << "shown: " << shownNumber(c.kind).toStdString() << ", expected " << c.expected.toStdString();
    for (const NamedSize& size : {kLaptop, kMinimum, kLaptop}) {
      SCOPED_TRACE(size.name);
      ASSERT_TRUE(resizeTo(size));
      quiet();
      EXPECT_EQ(shownNumber(c.kind), c.expected);
      QString why;
      EXPECT_TRUE(shownWhole(c.kind, &why)) << why.toStdString();
    }
    // Typed by keys: as long as a series can make is kept whole; one more character is refused.
    ASSERT_NO_FATAL_FAILURE(typeNumber(c.kind, kAtTheLimit));
    EXPECT_TRUE(waitUntil([&] { return shownNumber(c.kind) == kAtTheLimit; })) << shownNumber(c.kind).toStdString();
    ASSERT_NO_FATAL_FAILURE(typeNumber(c.kind, QStringLiteral("9"), true));
    EXPECT_TRUE(waitUntil([&] { return shownNumber(c.kind) == kAtTheLimit; })) << shownNumber(c.kind).toStdString();
    EXPECT_EQ(kAtTheLimit.size(), ledger::kLongestTxnNumber);
  }
}

// A sale invoice saved under a typed number as long as a series can make stores it whole.
TEST_F(NumberFieldsWindow, AnInvoiceSavedUnderTheLongestNumberStoresItWhole) {
  ASSERT_TRUE(open(kLaptop.size));
  visit(root(), {QString::fromLatin1(app::partyLinks::addSaleInvoice), {}});
  quiet();
  ASSERT_NO_FATAL_FAILURE(typeNumber("invoice", kAtTheLimit));
  ASSERT_EQ(shownNumber("invoice"), kAtTheLimit);

  // A customer of the book, and a line of "Product 1" at 250.
  ASSERT_NO_FATAL_FAILURE(takeParty(QString::fromStdString(book->customerName), 10));
  ASSERT_NO_FATAL_FAILURE(addProductLine(QStringLiteral("250"), 10));
  ASSERT_NO_FATAL_FAILURE(saveAndLeave(QString::fromLatin1(app::partyLinks::addSaleInvoice)));
  EXPECT_EQ(db::RE_ZARIRAROdb().queryScalar(
                "SELECT txn_number FROM txn_common_journal WHERE module_type = 'INV' AND is_deleted = 0 ORDER BY rowid DESC LIMIT 1"),
            kAtTheLimit.toStdString());
}

}  // namespace
}  // namespace kv::test
