#pragma once
// "/party-transaction-detail-screen": a form of a sale's details. Given a saved document's uuid it
// shows that document's number, date, time, party, totals and note; without one, the controller's
// constants. It stores nothing; what is typed on it stays on it.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include "parties/parties_support.h"

class QComboBox;
class QScrollArea;

namespace kv::app {

class PartyTransactionDetailController : public PartiesController {
  Q_OBJECT
 public:
  using PartiesController::PartiesController;

  Rx<QString> transactionType{QStringLiteral("Credit")};
  Rx<QString> phoneText;
  Rx<QString> stateOfSupply;
  Rx<QString> paymentType{QStringLiteral("Cash")};
  Rx<QString> noteText;
  Rx<QString> invoiceNumber{QStringLiteral("00")};
  Rx<QString> date{QStringLiteral("dd/mm/yyyy")};
  Rx<QString> time{QStringLiteral("00:00  PM")};
  Rx<QString> dueOnReceipt;
  Rx<QString> dueOn;
  Rx<bool> nameFocus{false};
  Rx<bool> phoneFocus{false};
  Rx<bool> noteFocus{false};
  Rx<bool> panFocus{false};
  Rx<bool> eWayBillFocus{false};
  Rx<bool> received{false};
  // The saved document's own texts, once read (empty before and without one).
  QString customerName, pan, totalAmount, receivedAmount, balanceDue;
  bool documentShown = false;
  const QStringList partyTypes{"Customer", "Vendor", "Employee", "Agent"};
  const QStringList paymentTypes{"Cash", "Vendor", "Employee", "Agent"};

  // A picked date as day/month/year without leading zeros (5/8/2023).
  static QString pickedDateText(QDate date);
  // A picked time: the hour of its half of the day (12 at midnight and noon), ":", the minute
  // without a leading zero, then "    AM" or "    PM".
  static QString pickedTimeText(QTime time);
  // Reads the saved document `uuid` on the database worker and shows its values; `documentRead`
  // follows.
  void readDocument(const QString& uuid);

 signals:
  void documentRead();
};

class PartyTransactionDetail : public QWidget {
  Q_OBJECT
 public:
  explicit PartyTransactionDetail(PartyTransactionDetailController* controller, QWidget* parent = nullptr);

 private:
  QWidget* firstSection();
  QWidget* secondSection();
  QWidget* fourthSection();
  QWidget* fifthSection();
  QWidget* seventhSection();
  QWidget* content();
  PartyTransactionDetailController* controller_;
  QScrollArea* scroll_ = nullptr;
};

// A drop-down 40 high: the hint in grey until a value is chosen, the entries in a menu.
QComboBox* customDropDown(const QString& hint, const QString& value, const QStringList& items,
                          std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

}  // namespace kv::app
