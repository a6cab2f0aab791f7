#pragma once
// The party editor screen ("/add-party-screen"): the desktop form on desktop types, the mobile
// form on the others, the group field with its picker and add-group dialog, and the Save or
// Update button. Every field writes into the controller's record while it is typed.
#include <QPointer>
#include <QWidget>

#include "parties/add_party_controller.h"

class QLabel;
class QVBoxLayout;

namespace kv::app {

class DialogOverlay;
class CustomAppBar;

class AddPartyScreen : public QWidget {
  Q_OBJECT
 public:
  explicit AddPartyScreen(AddPartyController* controller, QWidget* parent = nullptr);
  AddPartyController* controller() const { return controller_; }
  QString title() const;
  QString buttonText() const;
  // The group picker and the add-group dialog (as their taps open them).
  DialogOverlay* openGroupPicker();
  DialogOverlay* openAddGroupDialog();

 private:
  void rebuild();
  QWidget* desktopBody();
  QWidget* mobileBody();
  // The fields, each built from the record as it is now.
  QWidget* gstinChoice();
  QWidget* gstinOrPan(bool desktop);
  QWidget* gstType();
  QWidget* contactTypes();
  QWidget* primaryTypeField();
  QWidget* nameField();
  QWidget* codeField();
  QWidget* discountField();
  QWidget* mobileField(bool desktop);
  QWidget* altMobileField(bool desktop);
  QWidget* emailField();
  QWidget* groupField(bool desktop);
  QWidget* creditLimitField();
  QWidget* creditDaysField();
  QWidget* tdsRateField();
  QWidget* openingBalanceField();
  QWidget* openingDateField();
  QWidget* addressField(bool desktop);
  QWidget* pinCodeField();
  QWidget* cityStateText();
  QWidget* profileImage(bool desktop);
  QWidget* footer(bool desktop);
  void fillGroupList(QVBoxLayout* list, DialogOverlay* picker);

  AddPartyController* controller_;
  CustomAppBar* appBar_;
  QVBoxLayout* layout_;
  QPointer<QWidget> body_;
  QPointer<QVBoxLayout> pickerList_;
  QPointer<DialogOverlay> picker_;
  QPointer<QObject> groupKeys_;  // the group sheet's search keys
};

}  // namespace kv::app
