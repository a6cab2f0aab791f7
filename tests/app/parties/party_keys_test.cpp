// The party form worked from the keyboard in its real window: Tab walks its fields in reading
// order, a drop-down takes the focus without opening (Tab from GSTIN used to open the GST Type
// list, which swallowed what was typed next), everything is chosen by keys, Enter saves, and Esc
// asks before typed changes are lost.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "app/real_input.h"
#include "parties/add_party_controller.h"
#include "parties/add_party_screen.h"
#include "parties_fixture.h"
#include "shell/navigator.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app {
namespace {

// What a person calls the widget that has the focus: a field's hint, a box's or button's words,
// a drop-down's name.
QString describe(const QWidget* w) {
  if (!w) return QStringLiteral("(nothing)");
  if (auto* line = qobject_cast<const QLineEdit*>(w)) return line->placeholderText();
  if (!w->accessibleName().isEmpty()) return w->accessibleName();
  if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty()) return b->text();
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (!p->objectName().isEmpty() && p->objectName() != QLatin1String("boxContainer")) return p->objectName();
  return QString::fromLatin1(w->metaObject()->className());
}

class PartyKeys : public PartiesFixture {
 protected:
  void SetUp() override {
    PartiesFixture::SetUp();
    PartySettingsModel on;
    on.gstin = true;
    metaData.moduleSetting("PARTY")->currentJson = on.toJson();
    routes_.add(QStringLiteral("/start"), [](const QVariant&, RouteContext&) { return new QWidget; });
    routes_.add(QStringLiteral("/party"), [this](const QVariant& arguments, RouteContext& context) -> QWidget* {
      auto* c = context.registerController(new AddPartyController(&metaData));
      c->onInit(arguments);
      return new AddPartyScreen(c);
    });
    nav_ = std::make_unique<Navigator>(routes_);
    nav_->resize(1280, 800);
    ASSERT_TRUE(test::showActive(nav_.get()));
    nav_->push(QStringLiteral("/start"));
    nav_->push(QStringLiteral("/party"));
    settle();
  }
  void TearDown() override {
    nav_.reset();
    PartiesFixture::TearDown();
  }
  QString focused() const { return describe(QApplication::focusWidget()); }
  // Presses Tab and says where the focus went.
  QString tab() {
    test::press(Qt::Key_Tab);
    settle();
    return focused();
  }
  RouteTable routes_;
  std::unique_ptr<Navigator> nav_;
};

TEST_F(PartyKeys, TabWalksTheFormInReadingOrderAndKeysAloneSaveAParty) {
  // The form opens in its first field.
  EXPECT_EQ(focused(), "Enter PAN*");
  // Back to the GSTIN choice, one Tab stop on its chosen "No"; Left chooses "Yes": the form shows
  // the GSTIN field and the focus stays on the choice across the redraw.
  test::press(Qt::Key_Backtab);
  EXPECT_EQ(focused(), "No");
  test::press(Qt::Key_Left);
  settle();
  EXPECT_EQ(focused(), "Yes");
  EXPECT_EQ(tab(), "Enter GSTIN*") << "the group's other radio is a stop of its own";
  test::type(QStringLiteral("27AAACR1234A1Z3"));
  // Tab lands on the GST type without opening its list; what is typed next is not swallowed.
  EXPECT_EQ(tab(), "gstTypeDropDown");
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  test::press(Qt::Key_Return);
  ASSERT_TRUE(QApplication::activePopupWidget());
  test::press(Qt::Key_Down);
  test::press(Qt::Key_Return);
  settle();
  // The choice hands the focus to the next field (the kind's check boxes are no fields).
  EXPECT_EQ(focused(), "primaryTypeDropDown");
  const QStringList rest{// the picture's button stands at the left of the name's row
                         "profileImage", "Party Name*", "Party Code*"};
  for (const QString& stop : rest) EXPECT_EQ(tab(), stop);
  // The focus is in "Party Code*": back to the name and type both.
  test::press(Qt::Key_Backtab);
  EXPECT_EQ(focused(), "Party Name*");
  test::type(QStringLiteral("Ravi Stores"));
  test::press(Qt::Key_Tab);
  test::type(QStringLiteral("RS-1"));
  for (const char* stop : {"Mobile Number", "Alternate Number(Optional)", "Email Id"}) EXPECT_EQ(tab(), stop);
  test::type(QStringLiteral("ravi@example.in"));
  for (const char* stop : {"Credit Limit", "Credit Days", "Opening Balance"}) EXPECT_EQ(tab(), stop);
  test::type(QStringLiteral("1000"));
  // The balance's "i" does nothing, so Tab passes it by to the balance's date.
  test::press(Qt::Key_Tab);
  settle();
  const QWidget* date = QApplication::focusWidget();
  while (date && !qobject_cast<const CommonDateField*>(date)) date = date->parentWidget();
  EXPECT_TRUE(date) << "the focus rests on " << focused().toStdString();
  test::press(Qt::Key_Backtab);
  settle();
  EXPECT_EQ(focused(), "Opening Balance");
  test::press(Qt::Key_Return);
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/start");
  const auto stored = db::Party().select().name().equals("Ravi Stores").toSingle();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->party_code, "RS-1");
  EXPECT_EQ(stored->gstin, "27AAACR1234A1Z3");
  EXPECT_EQ(stored->email, "ravi@example.in");
  EXPECT_EQ(stored->opening_balance.value_or(0), 1000.0);
}

// Esc leaves an untouched form at once, and asks first once something was typed; the back
// button asks the same.
TEST_F(PartyKeys, EscAndTheBackButtonAskBeforeTypedChangesAreLost) {
  test::press(Qt::Key_Escape);
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/start");
  nav_->push(QStringLiteral("/party"));
  settle();
  test::type(QStringLiteral("ABCDE1234F"));
  auto question = [this]() -> QWidget* {
    for (auto* d : nav_->findChildren<DialogOverlay*>(QStringLiteral("discardChangesDialog")))
      if (d->isVisible()) return d;
    return nullptr;
  };
  kv::test::click(nav_->currentWidget()->findChild<AppBackButton*>());
  settle();
  ASSERT_TRUE(question());
  kv::test::click(question()->findChild<QPushButton*>(QStringLiteral("keepEditing")));
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/party");
  test::press(Qt::Key_Escape);
  settle();
  ASSERT_TRUE(question());
  kv::test::click(question()->findChild<QPushButton*>(QStringLiteral("discardChanges")));
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/start");
  EXPECT_TRUE(db::Party().select().pan().equals("ABCDE1234F").toList().empty());
}

}  // namespace
}  // namespace kv::app
