#pragma once
// The party details screen: the header card with "Call", the search and type filter over the
// party's documents, and the "+" sheet that starts a new document, receipt or payment.
#include <QPointer>
#include <QWidget>

#include "parties/party_details_controller.h"

class QVBoxLayout;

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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fillList();
  PartyDetailsController* controller_;
  QVBoxLayout* list_ = nullptr;
};

}  // namespace kv::app
