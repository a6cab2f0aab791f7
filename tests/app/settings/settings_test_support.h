#pragma once
// Small helpers of the settings screen tests: finding fields by their label, choosing from a
// drop-down, clicking a button by its text, and letting the database worker finish.
#include <gtest/gtest.h>

#include <ostream>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "data/session.h"
#include "shell/database_worker.h"
#include "db/database.h"
#include "db/records.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "support/business_database.h"
#include "settings/form_parts.h"
#include "shell/snack_bar.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "app/app_quiet.h"

// QString in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace kv::app::test {

// Runs every queued database job and delivers its result.
// Until the application is quiet (app_quiet.h).
inline void settle() { kv::test::settleQuiet(); }

inline QLineEdit* edit(QWidget* root, const QString& label) {
  auto* field = root->findChild<CustomTextFormField*>(label);
  EXPECT_TRUE(field) << label.toStdString();
  return field ? field->lineEdit() : nullptr;
}

inline void type(QWidget* root, const QString& label, const QString& text) {
  QLineEdit* e = edit(root, label);
  if (!e) return;
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Backspace);
  QTest::keyClicks(e, text);
}

// The drop-down inside the bound drop-down named `name` (or the drop-down itself).
inline CustomDropDown* dropDown(QWidget* root, const QString& name) {
  if (auto* d = root->findChild<CustomDropDown*>(name)) return d;
  for (auto* holder : root->findChildren<QWidget*>(name))
    if (auto* d = currentDropDown(holder)) return d;
  ADD_FAILURE() << "no drop-down " << name.toStdString();
  return nullptr;
}

inline void choose(QWidget* root, const QString& name, const QString& item) {
  CustomDropDown* d = dropDown(root, name);
  if (!d) return;
  QListWidget* menu = d->openMenu();
  for (int i = 0; i < menu->count(); ++i) {
    if (menu->item(i)->text() == item) {
      emit menu->itemClicked(menu->item(i));
      QCoreApplication::processEvents();
      return;
    }
  }
  menu->close();
  ADD_FAILURE() << "no item " << item.toStdString() << " in " << name.toStdString();
}

inline QStringList items(QWidget* root, const QString& name) {
  QStringList out;
  CustomDropDown* d = dropDown(root, name);
  if (!d) return out;
  QListWidget* menu = d->openMenu();
  for (int i = 0; i < menu->count(); ++i) out << menu->item(i)->text();
  menu->close();
  return out;
}

inline QAbstractButton* button(QWidget* root, const QString& text) {
  for (auto* b : root->findChildren<QAbstractButton*>())
    if (b->text() == text && b->isVisible()) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}

inline void click(QWidget* root, const QString& text) {
  if (QAbstractButton* b = button(root, text)) QTest::mouseClick(b, Qt::LeftButton);
}

// Taps the middle of the visible widget with this object name (radio tiles, chips, rows).
inline void tap(QWidget* root, const QString& name) {
  for (auto* w : root->findChildren<QWidget*>(name)) {
    if (!w->isVisible()) continue;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    QCoreApplication::processEvents();
    return;
  }
  ADD_FAILURE() << "nothing to tap named " << name.toStdString();
}

// Shows `window` at 960 by 640 with a navigator over `table`, opened on a plain "/start" page.
inline Navigator* startNavigator(RouteTable& table, QWidget& window) {
  table.add("/start", [](const QVariant&, RouteContext&) { return new QLabel("start"); });
  window.resize(960, 640);
  auto* nav = new Navigator(table, &window);
  nav->resize(960, 640);
  window.show();
  nav->push("/start");
  return nav;
}

// The message bars shown in a window so far (the one on show first), emptied as it goes.
inline QStringList takeSnackBars(QWidget* window) {
  QStringList out;
  SnackBarHost* host = SnackBarHost::of(window);
  while (!host->currentText().isEmpty()) {
    out << host->currentText();
    host->dismissCurrent();
  }
  return out;
}

// A business database made by the server's builder, selected as the data layer's business
// (row, financial settings and address), with its master data loaded into a MetaDataBloc.
class BusinessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data::resetSession();
    data::SessionValues s = data::SessionValues::initial();
    s.selectedBusiness = db::User_busines().select().business_uuid().equals(db_.businessUuid).toSingleOrDefault();
    s.financialSettings = db::Setting_financial().select().business_uuid().equals(db_.businessUuid).toSingleOrDefault();
    s.businessAddress =
        db::Address_detail().select().uuid().equals(s.selectedBusiness.address_uuid.value_or("")).toSingleOrDefault();
    data::replaceSession(s);
    metaData.add<FetchMetaData>();
    settle();
    ASSERT_TRUE(metaData.is<FetchedMetaDataState>());
  }
  void TearDown() override {
    settle();
    db::DatabaseModel::closeAll();
    data::resetSession();
  }
  kv::test::BusinessDatabase db_{kv::test::BusinessOptions{.secondBusiness = true}};
  MetaDataBloc metaData;
};

}  // namespace kv::app::test
