#pragma once
// "/journal/journal-form": the entry form of a manual journal (number, date and time, auto
// reversing date, narration, the debit and credit lines with their totals) over the journal
// views' controller, and the dialog in which one line is added, changed or removed.
#include <optional>

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "accounts/journal_controller.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kv::app {
class DialogOverlay;
class RouteContext;
class CommonInputTextField;
}

namespace kv::app::accounts {

// The working copy of one line in the line dialog and what its buttons do.
class JournalLineEditor {
 public:
  JournalLineEditor(JournalController& controller, DebitCreditType type,
                    std::optional<JournalAccountEntryModel> entry = std::nullopt,
                    std::optional<int> entryIndex = std::nullopt, bool showDescription = true);

  const JournalAccountEntryModel& working() const { return working_; }
  bool editsExisting() const { return index_.has_value(); }
  bool showDescription() const { return showDescription_; }
  DebitCreditType type() const { return type_; }
  // The first ledger of the controller's accounts with exactly this name.
  void chooseAccountByName(const QString& name);
  // "Save" / "Update": the first failed check's message, or none once the line is written into
  // the form.
  std::optional<QString> save(const QString& description, const QString& amountText);
  // "Cancel" / "Delete": removes the line when it was an existing one.
  void cancelOrDelete();

 private:
  Rx<RxList<JournalAccountEntryModel>>& entries() const;

  JournalController& controller_;
  DebitCreditType type_;
  JournalAccountEntryModel working_;
  std::optional<int> index_;
  bool showDescription_;
};

// Shows the line dialog for a new line of `type` or for the line at `entryIndex`.
DialogOverlay* addTransaction(QWidget* context, JournalController* controller, DebitCreditType type,
                              std::optional<JournalAccountEntryModel> entry = std::nullopt,
                              std::optional<int> entryIndex = std::nullopt);

class JournalForm : public QWidget {
  Q_OBJECT
 public:
  // Without a number the next one of the series is asked for (a new journal).
  JournalForm(JournalController* controller, std::optional<TxnNumber> txnNumber, QWidget* parent = nullptr);
  ~JournalForm() override;

  JournalController* controller() const { return controller_; }
  const std::optional<TxnNumber>& txnNumber() const { return txnNumber_; }
  QString title() const;
  QString saveText() const;
  CommonInputTextField* numberField() const { return number_; }
  // Taps the save button (nothing happens until a new journal's number has arrived).
  void save();
  // Opens the pickers of the header tiles.
  DialogOverlay* pickDate();
  DialogOverlay* pickTime();
  DialogOverlay* pickAutoReversingDate();
  // The texts of a section's lines ("account | description | ₹amount") and the two totals.
  QStringList lineTexts(DebitCreditType type) const;
  QString totalText(DebitCreditType type) const;
  // The lines, dates and narration differ from what the form opened with.
  bool hasChanges() const;

  // The route argument that opens the form on a stored journal's number.
  static QVariant argument(const TxnNumber& number);
  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  void rebuild();
  QWidget* section(const QString& title, DebitCreditType type);

  QPointer<JournalController> controller_;
  bool closing_ = false;
  std::optional<TxnNumber> txnNumber_;
  db::Txn_series_setting series_;  // the series of "MJL" (no id when none)
  void followDate();
  CommonInputTextField* number_;
  QWidget* content_;
  QVBoxLayout* dynamic_;
  QPushButton* saveButton_;
  QString opened_;  // entered() when the form opened
  QString entered() const;
};

}  // namespace kv::app::accounts
