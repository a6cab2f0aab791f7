#pragma once
// The listing's rows as an item model, and the two views over it: the desktop table (text cells,
// the status chip and the row menu's icon painted by a delegate) and the phone cards (a card list
// that makes a row's card only while it draws or measures it). The model counts every row of the
// listing from the first screenful on and the views read a row only as it comes into view, so a
// long listing costs only what is seen; the row menu opens from the cell or the card's menu icon.
// The table takes the keyboard's focus: the arrows, Page Up/Down, Home/End and Ctrl+Home/End
// scroll it.
#include <functional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QDateTime>
#include <QPointer>
#include <QTableView>

#include "documents/transaction_listing.h"
#include "widgets/card_grid_view.h"
#include "widgets/item_views.h"
#include "widgets/fitted_columns.h"
#include "widgets/paged_rows_model.h"

class QMenu;

namespace kv::app::documents {

class TransactionRowsModel : public PagedRowsModel {
  Q_OBJECT
 public:
  enum Role {
    // The row's status text ("Approved", "Void", ...).
    StatusRole = Qt::UserRole + 1,
    // The row's document uuid.
    UuidRole,
  };

  // Over the rows `listing` leaves after its search and filters (the listing outlives the model);
  // one column per entry of `columns`, or one (the card) when `columns` is empty.
  TransactionRowsModel(const TransactionListingController* listing, std::vector<DesktopTransactionRowType> columns,
                       QObject* parent = nullptr);

  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // A row's values; a row still to come (see PagedRowsModel) reads as an empty row.
  const CommonDisplayItems& row(int r) const;
  DesktopTransactionRowType column(int c) const { return columns_[static_cast<size_t>(c)]; }
  int columnOf(DesktopTransactionRowType type) const;
  // The rows changed (see PagedRowsModel); due texts are counted from now again.
  void rowsChanged();

 protected:
  size_t available() const override { return listing_->filteredTransactions().size(); }
  size_t count() const override { return listing_->shownCount(); }
  std::string keyOf(size_t r) const override { return row(static_cast<int>(r)).txn_uuid.value_or(""); }

 private:
  const TransactionListingController* listing_;
  std::vector<DesktopTransactionRowType> columns_;
  QDateTime now_;
};

// The desktop table.
class TransactionTableView : public QTableView {
  Q_OBJECT
 public:
  // `fillMenu` gives a row's menu its entries; a click on the row's Action cell opens it.
  TransactionTableView(TransactionRowsModel* model, RowMenuFiller fillMenu, QWidget* parent = nullptr);
  TransactionRowsModel* rows() const { return model_; }
  // How a column shares the table's width: the party's name takes most of what is left, the row
  // menu is never hidden, and at a narrow width the sales type, the invoice details and the
  // settled amounts give way first.
  static ColumnFit columnFit(DesktopTransactionRowType column);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TransactionRowsModel* model_;
};

// The colours of a status: the table's chip (its background at 30 %) and the card's strip; the
// text on the chip; the card's tag.
unsigned statusChipColor(const std::string& status);
unsigned statusChipTextColor(const std::string& status);
struct CardTag {
  unsigned text = 0, box = 0;
};
CardTag cardTag(const std::string& status);

// A phone card of a row: a strip in the status's colour, the receipt icon, number and tag, date
// and the menu button ("cardMenu"), a divider, party and amount, payment mode, and the due line
// ("dueLine") or, for expenses, the GST pill ("gstPill").
QWidget* transactionCard(const CommonDisplayItems& row, const std::string& moduleCode);
// The phone cards ("transactionCards"): a card list over the model (which it takes), 16 apart with
// 120 free under the last one; a click on a card's menu button reports "cardMenu".
CardGridView* transactionCards(TransactionRowsModel* model, const std::string& moduleCode, QWidget* parent = nullptr);
inline constexpr int kCardGap = 16;
inline constexpr int kCardsFootRoom = 120;

}  // namespace kv::app::documents
