#pragma once
// The lower half of the document editors: the phone list of lines with its totals and check
// boxes, the phone footer (other charge, document discount, round-off, receipts and balance
// due), the receipt rows, the desktop line card with the items table and the document's
// figures, the bank-detail pickers and vendor bank section, notes and attachments.
//
// The views draw from the header and line controllers and edit them; they never price a line
// nor the document themselves (the editor reprices the header whenever the lines change).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "editor/common_journal_controller.h"
#include "editor/documents_controller.h"
#include "editor/items_table.h"
#include "editor/line_items_controller.h"

class QScrollBar;
class QTableWidget;

namespace kv::app::editor {

// Opens the line item editor ("/common-add-item") for a new line (no `line`) or for the line at
// `index`; the edited line comes back through the lines controller's addItem.
void openLineItemEditor(QWidget* context, CommonAddedItemSectionController* lines, bool isGst,
                        std::optional<int> index = std::nullopt, bool canEditBalance = true);

// CommonAddedItemSection: the lines with their figures, the totals, "Show Tax Amount",
// "Show HSN/SAC Number", "Reverse Charge" and the "Add Items" button. With the document's
// header, each line's taxes and the totals of tax, cess and reverse charge are the figures as
// posted (the header's pricing), drawn again at each pricing; else the lines' own sums.
QWidget* commonAddedItemSection(CommonAddedItemSectionController* lines, bool canEditBalance, bool storedReverseCharge,
                                bool showReverseCharge, bool isGst = true, CommonJournalController* header = nullptr);

struct FooterOptions {
  bool showOtherCharge = false;
  bool showDiscount = false;
  // The type takes receipts (payments); they are shown while the header's showReceiptSection().
  bool showReceipt = false;
  bool canEditBalance = true;
  bool showItcClaimed = false;
  bool showMultiTender = false;
  // A purchase or expense of a business without a GSTIN: no input credit is claimed, the tax is
  // part of the cost, and the figures say so in place of "ITC Claimed".
  bool noInputCredit = false;
};
// CommonTransactionLevelDiscountSection: the phone footer (nothing while there is no line).
QWidget* commonTransactionLevelDiscountSection(CommonJournalController* header, CommonAddedItemSectionController* lines,
                                               FooterOptions options);

// CommonMultiTenderRow: the account picker and the amount of receipt row `index`.
QWidget* commonMultiTenderRow(CommonJournalController* header, int index, bool mobile);
// A receipt already made on a stored document: its account and amount, as the rows show them,
// neither of them to be changed.
QWidget* storedReceiptRow(const data::TransactionReceiptModel& receipt, bool mobile);

// The desktop items table over the lines controller's rows of cells. Each line row starts with
// its serial number and a remove button; "+ Add New" in the totals row adds an empty line.
// Tab goes from field to field of a line (item, description, quantity, price and its kind, …),
// on to the next line, then to "+ Add New" and out of the table to the field below it;
// Shift+Tab the other way. A choice in a cell's list keeps the focus in the cell, and a line
// added by "+ Add New" takes it in its item cell. An item cell holding a name that names no item
// is not left by Tab or Shift+Tab: it says so and keeps the keys.
// While the document is locked (canEditBalance false) every cell is read-only and adding or
// removing a line is refused with the editor's message.
//
// Where the room holds every column side by side with its title, figures and choices whole, the
// table has one column per entry of the column list. Where it does not (beside the menu of a
// laptop's window), related entries share a column, one over the other in each row and in the
// titles: the item over its description and HSN/SAC, the quantity over the unit and GST rate,
// the price over the discount and cess, the freight over the delivery and additional cess, the
// taxable value over the GST amount and the gross amount. Tab goes through the editable cells of
// a line in that reading order.
class ItemsTableView : public QWidget {
  Q_OBJECT
 public:
  ItemsTableView(CommonAddedItemSectionController* lines, std::string moduleCode,
                 std::optional<std::string> defaultAccountUuid, bool canEditBalance = true, QWidget* parent = nullptr);
  ~ItemsTableView() override;
  QTableWidget* table() const { return table_; }
  // Whether related entries share columns, one over the other.
  bool stacked() const { return stacked_; }
  // Lays the table out anew (on the next turn of the event loop).
  void rebuild();
  // The totals row takes the document's figures as posted from `posted` (called at each fill);
  // refillTotals fills it again (after the document is priced).
  void takePostedTotals(std::function<ItemsTableLogic::PostedTotals()> posted);
  void refillTotals() { fillTotals(); }
  // Made and laid out for its room, nothing waiting (the session bench waits for it).
  bool laidOut() const { return table_ && !pending_ && fittedRoom_ > 0; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Lists;
  // One table row per line, known by the line's row of cell texts; `line` is where the line is
  // now (its cells' actions read it), `stops` its editable cells in reading order.
  struct Row {
    const void* id = nullptr;
    std::shared_ptr<int> line;
    std::vector<QPointer<QWidget>> stops;
  };
  // The whole table: at the start, and when the room crosses the side-by-side width.
  void build();
  // The cell that has the keyboard in the table (line and column; a chooser or the cursor in a
  // line of text), its signals held while the table it is in goes.
  struct FocusedCell {
    int line = -1;
    int column = -1;
    bool chooser = false;
    int cursor = -1;
    bool seen = false;  // in sight: its counterpart is kept in sight
  };
  FocusedCell holdFocusedCell();
  // The table, its bar over the titles and its rows gone.
  void dropTable();
  // An empty table of `lineCount` lines and the totals row, with its titles and its bar over the
  // titles, in its place.
  void makeTable(int lineCount, int rowHeight);
  // The totals row under the lines.
  void addTotalsRow(int lineCount);
  // The cell that had the keyboard takes it again, in the table made anew.
  void focusCell(const FocusedCell& focused);
  // The cells of line `r` into table row `r`: its choosers and its figure or text cells, each made
  // in `holder` (the table's viewport, or the cell's tiers when stacked).
  void addRowCells(int r);
  QWidget* addChooserCell(int r, RowItemType type, const CellText& cell, QWidget* holder);
  QWidget* addFigureCell(int r, RowItemType type, const CellText& cell, QWidget* holder, QWidget*& serialBox);
  // Rows follow the lines in place: a row is added or removed for a line added or removed, the
  // other rows stay as they are.
  void syncRows();
  // "+ Add New Item": the item's screen opens with the typed name; back from it, the line takes
  // the item added there.
  void addNewItem(std::shared_ptr<int> line, const QString& name);
  // The price, discount and cess kinds of a line's row as the line holds them.
  void refreshSelectors(int line);
  // The name of the line's choice a picker cell's list marks where the cell shows a figure.
  std::function<QString()> shownRate(RowItemType type, std::shared_ptr<int> at) const;
  void fillTotals();
  void takeLists();
  void focusRequested();
  // Each column's floor (its title, texts and choosers whole), then the width shared. Run when
  // the table is made and when its room changes, never under typing or a choice.
  void fit();
  void shareWidth();
  // The width the table needs at the least with one column per entry, side by side, from what
  // the lines hold.
  int sideBySideLeast() const;
  void updateHeight();
  // Tab and Backtab between the editable cells of the lines, in reading order.
  bool moveAmongCells(bool next);
  // An item cell with the focus holding a name that names no item keeps it: said, and true.
  bool keepsUntakenName(QWidget* focused);
  // After a choice in `cell` of `line`: the focus goes on to the line's `preferred` cell when it
  // takes keys there, else to the line's next editable cell, else it stays in `cell`.
  void keyOnAfterChoice(QWidget* cell, int line, std::optional<RowItemType> preferred);
  std::vector<int> floors_;
  // What each column keeps at the least when the room is short: its figures whole.
  std::vector<int> leasts_;
  // What the table needs at the least with one column per entry, side by side.
  int wideLeast_ = 0;
  // The room the columns were last shared out for.
  int fittedRoom_ = -1;
  bool stacked_ = false;
  bool scrolls_ = false;
  std::vector<std::vector<RowItemType>> groups_;
  std::vector<Row> rows_;
  CommonAddedItemSectionController* lines_;
  std::string moduleCode_;
  std::optional<std::string> defaultAccount_;
  bool canEditBalance_ = true;
  std::shared_ptr<ItemsTableLogic> logic_;
  std::shared_ptr<const Lists> lists_;
  QTableWidget* table_ = nullptr;
  QPointer<QScrollBar> topBar_;
  bool pending_ = false;
  // Made before it was shown: the table waits for the room the window gives it.
  bool waitingForRoom_ = false;
  // The cell (line, entry of the column list) whose field takes the focus once its row is made:
  // the new line's item cell after "+ Add New".
  std::optional<std::pair<int, int>> focusAfterBuild_;
};

struct LineStockItemOptions {
  std::string defaultAccountUuid;
  bool canEditBalance = true;
  std::string moduleCode;
  bool storedReverseCharge = false;
  bool showAdditionalCharge = false;
  bool showBankDetails = false;
  bool showBarcode = false;
  bool showDiscount = false;
  bool showReceipt = false;  // as FooterOptions::showReceipt
  bool showReverseCharge = false;
  bool showItcClaimed = false;
  bool showMultiTender = false;
  bool noInputCredit = false;  // as FooterOptions::noInputCredit
  std::shared_ptr<bool> expanded;  // the card's open state, kept by the screen
};
// LineStockItem: the desktop card "Line Item Stock". `bankSection` is the vendor bank section's
// controller of purchase documents (null on sales documents).
QWidget* lineStockItem(CommonJournalController* header, CommonAddedItemSectionController* lines,
                       CommonDocumentController* documents, CommonPurchaseBankSectionController* bankSection,
                       LineStockItemOptions options);

// The business account whose bank details a sales document shows: the phone picker
// (bankDetailWidget) and the desktop row with the note (desktopBankDetailWidget).
QWidget* bankDetailWidget(CommonJournalController* header, bool visible);
QWidget* desktopBankDetailWidget(CommonJournalController* header, bool visible);
// CommonPurchaseBankSectionWidget: "Bank Details" with its switch and the six fields.
QWidget* commonPurchaseBankSectionWidget(CommonPurchaseBankSectionController* controller);
// CommonNotesSection: "Add Note", at most 300 characters.
QWidget* commonNotesSection(CommonJournalController* header);

// The widget of a line's cell (row `row` of `table`, counted from 0) for one entry of the column
// list, whichever way the table lays its columns out; the last row is the totals row, whose cells
// are labels (and the "+ Add New" button). Null when the table shows no such cell.
QWidget* itemsTableCell(QTableWidget* table, int row, RowItemType column);

// The "+ Add Account" choice: a dialog offering the bank, cash and liability forms; `reloaded`
// runs once the chosen form has closed and the accounts are read again.
void openAddAccountDialog(QWidget* context, CommonJournalController* header, std::function<void()> reloaded = {});

}  // namespace kv::app::editor
