#pragma once
// The cash, bank and liability account forms: the state each form works on (what it starts
// with for a new or an edited account, its checks and the record it saves) and the form view,
// which hands the record to CashAndBanksBloc and follows its states.
#include <optional>
#include <variant>
#include <vector>

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "cashbank/cash_and_banks_bloc.h"
#include "data/metadata.h"

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace kv::app {
class MetaDataBloc;
class RouteContext;
}

namespace kv::app::cashbank {

enum class AccountKind { cash, bank, liability };

// The form's state: CashFormState, BankFormState and LiabilityFormState in one.
class AccountFormState {
 public:
  // For a new account when `accountUuid` is empty; otherwise the account of the holder's full
  // list with that uuid, its fields filled from it (a uuid that is not listed gives a new account).
  AccountFormState(AccountKind kind, const QString& accountUuid, const std::vector<data::GlobalData>& globalData,
                   const std::vector<CashAndBankDetail>& accounts);

  AccountKind kind;
  bool isEdit = false;
  std::optional<CashAndBankDetail> editedAccount;
  std::vector<data::GlobalData> providers;     // "bank_provider_type"
  std::vector<data::GlobalData> accountTypes;  // "bank-type" or "liability-type"
  std::optional<data::GlobalData> selectedProvider;
  std::optional<data::GlobalData> selectedAccountType;

  QString name;  // cash name, bank name or liability name
  QString accountHolder;
  QString accountNumber;
  QString reEnterAccountNumber;
  QString cardNumber;
  QString ifsc;
  QString branch;
  QString upiId;
  QString ledgerCode;
  QString openingBalance;
  std::optional<QDate> openingDate;

  // The chosen liability type is a credit card ("CCACC").
  bool isCreditCard() const;
  // createCash / createUpdateBank / createLiability: the first failing check's message, or the
  // record to save. A credit card empties the account number fields, another liability type the
  // card number, as the save sees them.
  std::variant<QString, AccountDetail> save();

  // Everything the user can change, as one text (two equal texts: the same form).
  QString entered() const;

  QString title() const;           // "Cash", "Bank", "Liability"
  QString savedMessage() const;    // "Cash Added Successfully", ...
  QString saveButtonText() const;  // "Save" when editing, "Add" otherwise
};

// The form view (BankForm, CashForm, LiabilityForm by kind).
class AccountForm : public QWidget {
  Q_OBJECT
 public:
  AccountForm(AccountKind kind, const QString& accountUuid, CashAndBanksBloc* bloc, MetaDataBloc* metaData,
              QWidget* parent = nullptr);

  AccountFormState& state() { return state_; }
  // Runs the form's save as the save button does.
  void save();
  // The field with this label ("Bank Name*", ...), null when the form does not show it.
  QLineEdit* field(const QString& label) const;
  QWidget* content() const { return content_; }

  static QWidget* page(AccountKind kind, const QVariant& arguments, RouteContext& context);

 signals:
  void messageShown(const QString& text, bool isError);

 private:
  void build();
  void onState(const StatePtr& state);
  void show(const QString& text, bool isError);

  AccountFormState state_;
  QPointer<CashAndBanksBloc> bloc_;
  QStackedLayout* stack_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* busy_ = nullptr;
  QLabel* error_ = nullptr;
  std::vector<std::pair<QString, QLineEdit*>> fields_;
  bool saving_ = false;
};

}  // namespace kv::app::cashbank
