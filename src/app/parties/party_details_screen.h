#pragma once
// The party details screen: the header card with "Call", the search and type filter over the
// party's documents, and the "+" sheet that starts a new document, receipt or payment.
#include <QPointer>
#include <QWidget>

#include "parties/party_details_controller.h"
#include "widgets/card_grid_view.h"
#include "widgets/fetched_rows_model.h"

class QLabel;

namespace kv::app {

class EdgeSheet;
class ScrollingPage;

class PartyDetails : public QWidget {
  Q_OBJECT
 public:
  PartyDetails(PartyDetailsController* controller, const QVariantMap& arguments, QWidget* parent = nullptr);

  QWidget* customCard();
  static QWidget* getTag(const QString& type);
  // One row: balance, title, date, total and number texts; what it moves the party's balance by
  // (signed; none: not shown) and whether it is void (marked "Void").
  static QWidget* customItem2(const QString& balance, const QString& title, const QString& date, const QString& total,
                              const QString& number, const QString& moves = {}, bool voided = false);
  // The signed text of what a row moves the party's balance by ("+8,500.00", "−2,000.00").
  static QString movesText(double amount);
  EdgeSheet* filterBottomSheet();
  EdgeSheet* bottomSheet2();
  // The party's documents: a card each, drawn only while in sight; the page scrolls them. The
  // list counts them all from the start and reads them a page at a time as they come into view.
  CardGridView* list() const { return list_; }
  FetchedRowsModel<data::PartyDocument>* documents() const { return rows_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showDocuments(const std::shared_ptr<const data::PartyDocuments>& documents);
  PartyDetailsController* controller_;
  ScrollingPage* page_ = nullptr;
  FetchedRowsModel<data::PartyDocument>* rows_ = nullptr;
  CardGridView* list_ = nullptr;
  QLabel* opening_ = nullptr;  // the opening balance under the party's balance
};

}  // namespace kv::app
