#pragma once
// The journal list ("/journal") with its cards, the status filter sheet, the date range bar and
// its range picker, and the journal settings page.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QDate>
#include <QFrame>
#include <QPointer>
#include <QWidget>

#include "accounts/journal_controller.h"
#include "widgets/card_grid_view.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace kv::app {
class DialogOverlay;
class RouteContext;
}

namespace kv::app::accounts {

// Registers the icons of the chart of accounts and journal screens (once).
void ensureAccountsResources();

// One journal of the list: number, date, status chip, the two totals and a menu button.
class JournalCard : public QFrame {
  Q_OBJECT
 public:
  explicit JournalCard(const JournalListModel& journal, QWidget* parent = nullptr);

  QString numberText() const { return number_; }
  QString dateText() const { return date_; }
  QString statusText() const { return status_; }
  QString creditText() const { return credit_; }
  QString debitText() const { return debit_; }
  bool active() const { return active_; }
  // The menu's entries: "Print", "Share", "Void" on an active card, "Delete" on a void one.
  QStringList menuEntries() const { return menuEntries(active_); }
  static QStringList menuEntries(bool active);

 private:
  QString number_, date_, status_, credit_, debit_;
  double amount_ = 0;
  bool active_;
};

// The bar under the search box: the date range (or "Filter by date") and a calendar icon; a tap
// opens the range picker.
class CustomDateTimeRangePicker : public QWidget {
  Q_OBJECT
 public:
  explicit CustomDateTimeRangePicker(JournalController* controller, QWidget* parent = nullptr);
  QString startLabel() const;
  DialogOverlay* openPicker();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  JournalController* controller_;
  QLabel* start_;
  QLabel* end_;
};

// The status filter sheet over the window of `context`.
DialogOverlay* JournalFilter(QWidget* context, JournalController* controller);

class Journal : public QWidget {
  Q_OBJECT
 public:
  explicit Journal(JournalController* controller, QWidget* parent = nullptr);
  JournalController* controller() const { return controller_; }

  // What is shown: the number of cards, the card of a row as the list draws it, whether the
  // search and date bars show, the empty message.
  int cardCount() const;
  std::unique_ptr<JournalCard> card(int row) const;
  CardGridView* list() const { return list_; }
  bool barsShown() const;
  QString emptyMessage() const;
  bool loading() const;
  QLineEdit* searchField() const { return search_; }
  CustomDateTimeRangePicker* dateBar() const { return dateBar_; }

  // A tap on the card at `index` (opens the journal for editing unless it is void).
  void openCard(int index);
  // Runs a card menu's entry for the row as choosing it does.
  void choose(int row, const QString& entry);
  void openNew();
  void openSettings();

  // "/journal": makes the controller of the journal views and registers it with the route.
  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  void rebuild();
  void openMenu(int row, const QRect& spot);

  JournalController* controller_;
  QStackedWidget* body_;
  QWidget* bars_;
  QLineEdit* search_;
  CustomDateTimeRangePicker* dateBar_;
  RowListModel<JournalListModel>* rows_;
  CardGridView* list_;
  QWidget* empty_;
  QWidget* emptyState_;
  QStackedWidget* listArea_;
  QString emptyMessage_;
};

// The page "Journal Settings" over the journal views' controller. Leaving it, however it is
// left, stores the settings once.
class JournalDrawer : public QWidget {
  Q_OBJECT
 public:
  explicit JournalDrawer(JournalController* controller, QWidget* parent = nullptr);
  ~JournalDrawer() override;
  // What "Default GSTIN" shows: "N/A" without a business GSTIN, else the drop-down's value.
  QString defaultGstinText() const;

 private:
  void rebuild();
  QPointer<JournalController> controller_;
  QWidget* section_;
  bool expanded_ = true;
};

}  // namespace kv::app::accounts
