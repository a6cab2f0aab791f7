#pragma once
// "/financial-settings": the selected business's book start date, financial-year start, default
// tax types of sales and purchases, decimal places (1 to 4) and round-off type, stored in its
// setting_financial row. A saved row becomes at once the financial settings every amount and
// document uses (MetaDataBloc and the data layer alike); a failed write changes nothing.
#include <optional>

#include <QDate>
#include <QWidget>

#include "data/codes.h"
#include "shell/database_worker.h"
#include "db/records.h"
#include "shell/observable.h"
#include "shell/snack_bar.h"

namespace kv::app {

class MetaDataBloc;
class RouteTable;

class FinancialSettingsController : public Controller {
  Q_OBJECT
 public:
  explicit FinancialSettingsController(MetaDataBloc* metaDataBloc, QObject* parent = nullptr);

  void onInit() { loadData(); }
  // Fills the values from the selected business's row (read on the database worker).
  void loadData();
  // Writes the row; on success the held settings follow, "Updated Successfully" is reported and
  // the screen is asked to close; on failure the error is reported and nothing else changes.
  void saveData();

  // Plus: refused at 4 with "Max decimal digit can't be more than 4". Minus: not below 0, nor
  // below the decimal places the stored books' amounts have (refused with what they have).
  void increaseDecimalLimit();
  // The financial year runs 1 April to 31 March: a picked FY Start Date on another day is
  // refused with a message and the shown one stays.
  void pickFyStartDate(QDate day);
  void decreaseDecimalLimit();

  // A value differs from the one last read or written: leaving now would lose it.
  bool hasChanges() const;

  Rx<QString> currency{QStringLiteral("Indian Rupee (INR)")};
  Rx<std::optional<data::TaxType>> salesTaxType;
  Rx<std::optional<data::TaxType>> purchaseTaxType;
  Rx<QString> roundOffType{QStringLiteral("Normal")};
  Rx<std::optional<QDate>> bookStartDate;
  Rx<std::optional<QDate>> fyStartDate;
  Rx<int> decimalLimit{1};
  Rx<bool> isLoading{false};
  Rx<bool> isSaving{false};

  // Milliseconds since the epoch of the day's local midnight, as the row stores dates.
  static qint64 dayMillis(QDate day);
  static QDate dayOf(qint64 millis);

 signals:
  void message(const QString& text, kv::app::SnackBarTypes type);
  void closeRequested();

 private:
  void apply(const std::optional<db::Setting_financial>& row);
  // The values as they stand, to compare with those last read or written.
  struct Values {
    std::optional<data::TaxType> salesTaxType;
    std::optional<data::TaxType> purchaseTaxType;
    QString roundOffType;
    std::optional<QDate> bookStartDate;
    std::optional<QDate> fyStartDate;
    int decimalLimit = 0;
    bool operator==(const Values&) const = default;
  };
  Values values() const;
  MetaDataBloc* metaDataBloc_;
  Values kept_;  // as last read or written
  LatestRequest requests_;
  int storedLimit_ = 2;               // the places the amounts are kept at now
  std::optional<int> placesInUse_;    // the most the stored amounts have, once read
};

class FinancialSettingsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit FinancialSettingsScreen(FinancialSettingsController* controller, QWidget* parent = nullptr);

 private:
  void rebuild();
  FinancialSettingsController* controller_;
  QWidget* rows_ = nullptr;
  QWidget* update_ = nullptr;
};

// Adds "/financial-settings".
void registerFinancialSettingsRoute(RouteTable& table);

}  // namespace kv::app
