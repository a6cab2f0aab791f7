#pragma once
// The party details screen: the header card with "Call", the search and type filter over the
// party's documents, and the "+" sheet that starts a new document, receipt or payment.
#include <QPointer>
#include <QWidget>

#include "parties/party_details_controller.h"
#include "widgets/card_grid_view.h"

namespace kv::app {

class EdgeSheet;

class PartyDetails : public QWidget {
  Q_OBJECT
 public:
  PartyDetails(PartyDetailsController* controller, const QVariantMap& arguments, QWidget* parent = nullptr);

  QWidget* customCard();
  static QWidget* getTag(const QString& type);
  // One row: balance, title, date, total and number texts.
  static QWidget* customItem2(const QString& balance, const QString& title, const QString& date, const QString& total,
                              const QString& number);
  EdgeSheet* filterBottomSheet();
  EdgeSheet* bottomSheet2();
  // The party's documents: a card each, drawn only while in sight; the page scrolls them.
  CardGridView* list() const { return list_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PartyDetailsController* controller_;
  RowListModel<db::Txn_common_journal>* rows_ = nullptr;
  CardGridView* list_ = nullptr;
};

}  // namespace kv::app
