#pragma once
// The ledger account editor ("/add-account") and the account group editor ("/add-group"). Each
// takes the record's uuid as its route argument for an edit and nothing for a new record, draws
// its choices from AddAccountBloc, finds the record to edit among ChartOfAccountBloc's rows and
// saves through AddAccountBloc. The form state lives in a controller that tests drive directly.
#include <optional>
#include <vector>

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "accounts/chart_of_account_bloc.h"
#include "shell/observable.h"

class QLabel;
class QStackedWidget;

namespace kv::app {
class MetaDataBloc;
class RouteContext;
class DialogOverlay;
class CommonInputTextField;
}

namespace kv::app::accounts {

// What both editors share: the blocs, edit mode, the chosen type, the group sections offered,
// the name and the ledger code.
class AccountEditorController : public Controller {
  Q_OBJECT
 public:
  AccountEditorController(AddAccountBloc& addAccount, ChartOfAccountBloc& chart, MetaDataBloc& metaData, QString uuid,
                          QObject* parent = nullptr);

  // Takes up AddAccountBloc's FetchedState, or sends FetchTypes when it holds none. Every later
  // FetchedState is taken up as it comes.
  void start();
  // A FetchedState: the group sections become its groups; in edit mode the stored record is put
  // into the form the first time.
  void onFetched(const add_account::FetchedState& state);

  bool editMode() const { return !uuid_.isEmpty(); }
  const std::optional<data::COAType>& type() const { return type_; }
  const std::vector<SearchAccountGroup>& groupSections() const { return sections_; }
  AddAccountBloc& bloc() const { return addAccount_; }

  // Typed texts.
  QString name;
  QString code;

 protected:
  // Chooses the type (none clears it), narrows the groups to it and clears the dependent choice.
  void setType(std::optional<data::COAType> type);
  // The first check that fails: "Select Account Type", "Name cannot be empty", "Ledger Code cannot
  // be empty"; none when all pass.
  std::optional<QString> commonCheck() const;
  // The type of the given uuid among the state's type sections, in order.
  static std::optional<data::COAType> typeOf(const std::vector<SearchAccountType>& sections,
                                             const std::optional<std::string>& uuid);
  // AddAccountBloc's held sections of the type's name (letter case ignored).
  std::vector<SearchAccountGroup> sectionsOfType(const std::optional<data::COAType>& type) const;
  virtual void load(const add_account::FetchedState& state) = 0;
  virtual void clearDependentChoice() = 0;

  AddAccountBloc& addAccount_;
  ChartOfAccountBloc& chart_;
  MetaDataBloc& metaData_;
  QString uuid_;
  bool loadedOnce_ = false;
  std::optional<data::COAType> type_;
  std::vector<SearchAccountGroup> sections_;
};

class AddAccountController : public AccountEditorController {
  Q_OBJECT
 public:
  using AccountEditorController::AccountEditorController;

  void chooseType(data::COAType type) { setType(std::move(type)); }
  void chooseGroup(db::Chart_of_accounts_group group);
  const std::optional<db::Chart_of_accounts_group>& group() const { return group_; }
  const std::optional<AccountDetail>& editing() const { return editing_; }

  QString openingBalance;
  QDateTime openingBalanceDate = QDateTime::currentDateTime();
  bool track = false;
  bool enablePayment = false;

  // Checks the form; on success sends AddAccountToDB or UpdateAccount and returns none,
  // otherwise returns the message of the first failed check.
  std::optional<QString> save();
  // The record the form stands for (what save sends).
  db::Chart_of_account record() const;

 protected:
  void load(const add_account::FetchedState& state) override;
  void clearDependentChoice() override { group_.reset(); }

 private:
  std::optional<db::Chart_of_accounts_group> group_;
  std::optional<AccountDetail> editing_;
};

class AddGroupController : public AccountEditorController {
  Q_OBJECT
 public:
  using AccountEditorController::AccountEditorController;

  void chooseType(data::COAType type) { setType(std::move(type)); }
  void chooseParent(db::Chart_of_accounts_group group) {
    parent_ = std::move(group);
    update();
  }
  const std::optional<db::Chart_of_accounts_group>& parentGroup() const { return parent_; }
  const std::optional<GroupDetail>& editing() const { return editing_; }
  // The sections the parent picker offers: the group sections without the edited group itself.
  std::vector<SearchAccountGroup> parentChoices() const;

  std::optional<QString> save();
  db::Chart_of_accounts_group record() const;

 protected:
  void load(const add_account::FetchedState& state) override;
  void clearDependentChoice() override { parent_.reset(); }

 private:
  std::optional<db::Chart_of_accounts_group> parent_;
  std::optional<GroupDetail> editing_;
  bool hasSubGroups_ = false;  // the edited group is the parent of other groups
};

// The frame of both editors: app bar, the body that follows AddAccountBloc's state, and the
// fixed "Save" button.
class AccountEditorScreen : public QWidget {
  Q_OBJECT
 public:
  AccountEditorScreen(AccountEditorController* controller, const QString& title, const QString& savingText,
                      const QString& savedText, QWidget* parent = nullptr);
  // The form's fields, for tests.
  CommonInputTextField* nameField() const { return name_; }
  CommonInputTextField* codeField() const { return code_; }
  // The page shown now: "form", "progress", "error" or "empty".
  QString shownPage() const;
  // Taps "Save".
  virtual void save() = 0;

 protected:
  // Adds the type field, the fields built by the caller, then name and ledger code.
  void buildForm(QWidget* betweenTypeAndName, QWidget* afterCode);
  void refreshFields();
  // A tappable box showing value() or, while that is empty, the hint in grey.
  QWidget* selector(const QString& hint, std::function<QString()> value, std::function<void()> onTap,
                    const QString& icon = QStringLiteral("arrow_drop_down"));
  virtual void refreshOwnFields() {}
  void openTypePicker();
  // Shows a message of a failed check.
  void refuse(const std::optional<QString>& message);

  AccountEditorController* controller_;
  QWidget* formContent_ = nullptr;
  CommonInputTextField* name_ = nullptr;
  CommonInputTextField* code_ = nullptr;
  QPointer<DialogOverlay> picker_;

 private:
  void showState(const StatePtr& state, bool fresh);
  QStackedWidget* body_;
  QLabel* progressText_;
  QLabel* errorText_;
  QString savingText_;
  QString savedText_;
  std::vector<std::function<void()>> refreshers_;
};

class AddAccount : public AccountEditorScreen {
  Q_OBJECT
 public:
  explicit AddAccount(AddAccountController* controller, QWidget* parent = nullptr);
  AddAccountController* controller() const { return static_cast<AddAccountController*>(controller_); }
  CommonInputTextField* openingBalanceField() const { return opening_; }
  void save() override;
  // Opens the group picker (nothing while no type is chosen).
  void openGroupPicker();

  // "/add-account": the uuid to edit, or nothing for a new account.
  static QWidget* page(const QVariant& arguments, RouteContext& context);

 protected:
  void refreshOwnFields() override;

 private:
  CommonInputTextField* opening_ = nullptr;
  QWidget* trackBox_ = nullptr;
  QWidget* trackRow_ = nullptr;
  bool shownTrack_ = false;
  QWidget* paymentSwitch_ = nullptr;
};

class AddAccountGroup : public AccountEditorScreen {
  Q_OBJECT
 public:
  explicit AddAccountGroup(AddGroupController* controller, QWidget* parent = nullptr);
  AddGroupController* controller() const { return static_cast<AddGroupController*>(controller_); }
  void save() override;
  void openParentPicker();

  // "/add-group": the uuid to edit, or nothing for a new group.
  static QWidget* page(const QVariant& arguments, RouteContext& context);
};

}  // namespace kv::app::accounts
