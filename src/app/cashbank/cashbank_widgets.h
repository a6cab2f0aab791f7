#pragma once
// The small views of the cash and bank screens, also used by other lists and forms: the filter
// menu button and its entries, a tappable icon, a check box with a label, a labelled switch, a
// padded text, the searchable pickers (global data, accounts, parties, ledgers, states, GST
// rates), the editable amount cell of settlement tables and the voucher-number sheet.
#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QFont>
#include <QFrame>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include "shell/focus_order.h"
#include "data/drop_downs.h"
#include "data/metadata.h"
#include "db/records.h"
#include "editor/party_choices.h"
#include "widgets/card_grid_view.h"
#include "widgets/search_drop_down.h"

class QHBoxLayout;
class QLayout;
class QStackedLayout;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;

namespace kv::app {
class CommonInputTextField;
struct CommonInputTextFieldOptions;
class CustomPrimaryButton;
class DialogOverlay;
class FormattedLineEdit;
}

namespace kv::app::cashbank {

// Registers the icons of these screens (once).
void initCashBankResources();
// The resource path of an icon of these screens or of the shell ("ic_filter", "calendar", ...).
QString cashBankIcon(const QString& name);

// One entry of a popup menu: its label and the value reported when it is chosen.
struct MenuEntry {
  QString label;
  QString value;
};

// CustomPopupMenuItem: a menu entry's label (14, regular), red when it reads exactly "Delete",
// dark grey otherwise, 16 above and below, `rightPadding` on the right.
QWidget* customPopupMenuItem(const QString& label, int rightPadding = 100);
// A menu of such entries (each 48 high) opened below `anchor`, its first entry current; the
// current entry is drawn on light blue. `onSelected` gets the value.
QMenu* showPopupMenu(QWidget* anchor, const std::vector<MenuEntry>& entries,
                     std::function<void(const QString&)> onSelected);
// The same below `spot`, a place inside `anchor`.
QMenu* showPopupMenu(QWidget* anchor, const QRect& spot, const std::vector<MenuEntry>& entries,
                     std::function<void(const QString&)> onSelected);

// CashAndBanksCustomPopupMenu: a button showing an icon (18 × 12) that opens its entries below.
class CashAndBanksCustomPopupMenu : public QAbstractButton {
  Q_OBJECT
 public:
  CashAndBanksCustomPopupMenu(std::vector<MenuEntry> items, QString iconPath,
                              std::function<void(const QString&)> onSelected, QWidget* parent = nullptr);
  QMenu* openMenu();

 protected:
  void paintEvent(QPaintEvent*) override;
  QSize sizeHint() const override { return {38, 32}; }

 private:
  std::vector<MenuEntry> items_;
  QString iconPath_;
  std::function<void(const QString&)> onSelected_;
};

// CustomIcon: the icon at height × width with 10 around it; a tap calls onTap.
class CustomIcon : public QAbstractButton {
  Q_OBJECT
 public:
  CustomIcon(std::function<void()> onTap, QString iconPath, int height, int width, QWidget* parent = nullptr,
             unsigned color = 0xFF242424);

 protected:
  void paintEvent(QPaintEvent*) override;
  QSize sizeHint() const override { return {width_ + 20, height_ + 20}; }

 private:
  QString iconPath_;
  int height_, width_;
  unsigned color_;
};

// CustomCheckbox: a check box showing `value` and the label (16); the box reports its new value,
// a tap elsewhere on the row the opposite of `value`. It never changes its own value.
class CustomCheckbox : public QWidget {
  Q_OBJECT
 public:
  CustomCheckbox(bool value, std::function<void(bool)> onChanged, const QString& label, QWidget* parent = nullptr);
  bool value() const { return value_; }
  void tapBox();
  void tapLabel();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  QSize sizeHint() const override;

 private:
  bool value_;
  std::function<void(bool)> onChanged_;
  QString label_;
};

// An on/off switch drawn in the application's blue when on.
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit ToggleSwitch(bool on, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {36, 20}; }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// CustomSwitch: the label (14, grey) at the start and a switch at the end of one row.
QWidget* customSwitch(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

// The forms' second button: the text in blue on white inside a blue outline.
CustomPrimaryButton* outlinedButton(const QString& text, QWidget* parent = nullptr);
// A number field of the forms, as wide as the form and without side insets; its line edit is
// named `name`.
CommonInputTextField* numberField(CommonInputTextFieldOptions options, const QString& name);


// TextWithPadding: a text with padding, alignment, size, weight and colour.
QLabel* textWithPadding(const QString& text, int padding = 8, Qt::Alignment alignment = Qt::AlignCenter,
                        int size = 12, int weight = 400, unsigned color = 0xFF242424);

// The small orange "Coming soon" tag of the settings drawers.
QLabel* comingSoonTag();

// The pickers of these screens: the shared searchable drop-down with the label as hint while
// nothing is chosen and as a caption above the chosen entry (object name "searchPicker").
CommonSearchDropDown* searchPicker(CommonSearchDropDownOptions options);

// GlobalDataDropDown: a picker of global-data entries by name; searchable with the hint
// "Search Bank Providers".
CommonSearchDropDown* globalDataDropDown(const QString& label, const std::vector<data::GlobalData>& items,
                                         std::function<void(const data::GlobalData&)> onChanged,
                                         const std::optional<data::GlobalData>& value, bool isSearchable = false);

// BanksDropDown: puts "+ Add Account" (id -1) at the head of `items` (the list itself) when it
// has no entry of id -1, then offers the accounts by name, the add entry in blue.
CommonSearchDropDown* banksDropDown(const QString& label, std::vector<db::Cash_bank_account>& items,
                                    std::function<void(const db::Cash_bank_account&)> onChanged,
                                    const std::optional<std::string>& valueUuid);
// PartyDropDown: "+ Add Party" (which calls onAdd) over the parties that best match the search,
// by name or code (PartyChoices::matching, at most 50 of them); the chosen one shown by
// `chosenName`.
CommonSearchDropDown* partyDropDown(const QString& label, const editor::PartyChoices& parties,
                                    std::function<void(const editor::PartyDropDownModel&)> onChanged,
                                    std::function<void()> onAdd, const std::optional<std::string>& chosenUuid,
                                    const QString& chosenName);
// ChartOfAccountDropdown: "Account*" over ledgers, no add entry.
CommonSearchDropDown* chartOfAccountDropdown(const std::vector<db::Chart_of_account>& items,
                                             std::function<void(const db::Chart_of_account&)> onChanged,
                                             const std::optional<std::string>& valueUuid);
// StateDropdown: "Place of Supply*" over the states.
CommonSearchDropDown* stateDropdown(const std::vector<data::States>& items,
                                    std::function<void(const data::States&)> onChanged,
                                    const std::optional<std::int64_t>& valueStateCode);
// The "GST Rates" picker over the GST rates by name.
CommonSearchDropDown* gstRatesDropDown(const std::vector<data::GstRate>& items,
                                       std::function<void(const data::GstRate&)> onChanged,
                                       const std::optional<std::string>& valueUuid);

// TableEditText: an amount cell 32 high with a grey border only while it has the focus, centred
// text, decimals limited to the business's places; `onChanged` gets every edit.
class TableEditText : public QFrame {
  Q_OBJECT
 public:
  TableEditText(const QString& text, std::function<void(const QString&)> onChanged, int decimalPlaces,
                QWidget* parent = nullptr);
  FormattedLineEdit* lineEdit() const { return edit_; }
  bool focused() const { return focused_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void restyle();
  FormattedLineEdit* edit_;
  std::function<void(const QString&)> onChanged_;
  int places_ = 2;
  bool focused_ = false;
};

// customBottomSheet: "Change Payment No." ("Receipt" for "RCP"), a close icon, one field of at
// most 16 characters editing `number` in place, and "Save"; `closed` runs when the sheet goes.
DialogOverlay* customBottomSheet(QWidget* context, QLineEdit* number, const QString& moduleCode,
                                 std::function<void()> closed = {});

// A drawer sliding in at the end (right) side of the window of `context`, the window's height.
DialogOverlay* showEndDrawer(QWidget* context, QWidget* content, std::function<void()> closed = {});


// The page body of a form: `inner` centred and at most 760 wide on desktop types.
QWidget* formColumn(QWidget* inner);
// A row of form buttons: at the end on desktop types, sharing the width on phones and tablets.
QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons);

// A sheet rising from the bottom of the window of `context` holding `content`.
DialogOverlay* showSheet(QWidget* context, QWidget* content, std::function<void()> closed = {});

// ---- The pages' shared set-up ----

// Makes `page` a white page named `name` with a column (no margins, no spacing) holding `appBar`;
// returns the column.
QVBoxLayout* pageColumn(QWidget* page, const QString& name, QWidget* appBar);
// Adds, under what `column` holds, a divider and the page's body, which takes the rest; returns
// the body (without a layout).
QWidget* addBody(QVBoxLayout* column);
// A pane holding a busy indicator in its middle, with `caption` under it when given.
QWidget* busyPane(QWidget* parent, const QString& caption = {});
// The red, centred, wrapping text of a page whose load or save failed.
QLabel* errorPane(QWidget* parent);
// Deletes every item of `layout` and the widgets they hold.
void clearLayout(QLayout* layout);

// The body of a form: a scrolling column of fields (inset 20 at the sides and 16 above and below,
// 14 apart) centred as formColumn() does; under the scrolling part `outer` takes the buttons.
struct FormBody {
  QWidget* page;
  QVBoxLayout* outer;
  QWidget* inner;
  QVBoxLayout* fields;
};
FormBody formBody(QWidget* parent = nullptr);

// The widget of `content` that has the keyboard (a line edit with its cursor and selection), so
// that the rebuilt content gives it the keyboard again at once.
using KeptFocus = FocusHandover;
KeptFocus keptFocus(const QWidget* content);
void restoreFocus(const QWidget* content, const KeptFocus& kept);

// The dialog of the forms' "+ Add Account" entry: "Add Bank Account", "Add Cash Account" and
// "Add Liability Account", each opening its form; `reload` runs when that form returns.
DialogOverlay* showAddAccountDialog(QWidget* context, std::function<void()> reload);

// The columns of the listings' card grids: one to four by screen type, fewer where the width does
// not hold them, inset by `margins` and `spacing` apart.
CardGridOptions cardColumns(QMargins margins, int spacing);
// A listing's cards over `model`, each drawn by `card`; a tap on a card's menu button ("cardMenu")
// opens the entries `menu` gives for its row below it, and the chosen entry's value goes to
// `chosen` with the row. The menu closes when the rows are read again.
CardGridView* cardList(QAbstractItemModel* model, CardDelegate::CardMaker card, CardGridOptions options,
                       std::function<std::vector<MenuEntry>(int)> menu, std::function<void(int, const QString&)> chosen,
                       QWidget* parent = nullptr);

}  // namespace kv::app::cashbank
