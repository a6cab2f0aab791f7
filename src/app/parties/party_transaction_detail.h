#pragma once
// "/party-transaction-detail-screen": a fixed form of a sale's details that no screen opens. It
// reads and stores nothing; its values are the controller's constants and what is typed on it.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include "parties/parties_support.h"

class QComboBox;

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
  const QStringList partyTypes{"Customer", "Vendor", "Employee", "Agent"};
  const QStringList paymentTypes{"Cash", "Vendor", "Employee", "Agent"};

  // A picked date as day/month/year without leading zeros (5/8/2023).
  static QString pickedDateText(QDate date);
  // A picked time: the hour of its half of the day (12 at midnight and noon), ":", the minute
  // without a leading zero, then "    AM" or "    PM".
  static QString pickedTimeText(QTime time);
  // The menu entries of a drop-down, one per text (no dividers are added).
  static QStringList addDividersAfterItems(const QStringList& texts) { return texts; }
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
  PartyTransactionDetailController* controller_;
};

// A drop-down 40 high: the hint in grey until a value is chosen, the entries in a menu.
QComboBox* customDropDown(const QString& hint, const QString& value, const QStringList& items,
                          std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);

}  // namespace kv::app
