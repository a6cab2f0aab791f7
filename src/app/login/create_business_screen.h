#pragma once
// "/create-business-screen": the registration kind and number, the business's name,
// organisation type and industry, an optional logo and location; "Submit" checks them and
// asks the sign-in holder to have the server set the business up.
#include <functional>
#include <optional>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

class QGeoPositionInfoSource;

#include "login/login_bloc.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace kv::app {

class BoxContainer;
class BusyView;
class CustomRadioTile;
class CustomTextFormField;

namespace login {

// A drop-down over named items with a search box at the top of its list: an item is listed when
// its name, in lower case, contains the search text in lower case.
class BusinessIndustryDropDown : public QWidget {
  Q_OBJECT
 public:
  BusinessIndustryDropDown(std::vector<QString> names, std::optional<int> chosen, QString hintText,
                           std::function<void(int index)> onChanged, QWidget* parent = nullptr);

  QString shownText() const;
  // Opens the list (as a click does) and returns it; the search box is searchField().
  QListWidget* open();
  QLineEdit* searchField() const { return search_; }
  // The indexes of the items the list shows now.
  std::vector<int> listed() const;
  void setChosen(std::optional<int> index);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void filter(const QString& text);
  void placePopup();
  std::vector<QString> names_;
  std::optional<int> chosen_;
  QString hint_;
  std::function<void(int)> onChanged_;
  QPushButton* button_;
  QLabel* label_;
  QLabel* value_;
  QPointer<QFrame> popup_;
  QLineEdit* search_ = nullptr;
  QListWidget* list_ = nullptr;
  bool above_ = false;
  int longestList_ = 200;  // the list's height when it opened
};

enum class RegistrationKind { gstin, pan, none };

class CreateBusinessScreen : public QWidget {
  Q_OBJECT
 public:
  explicit CreateBusinessScreen(LoginBloc& bloc, QWidget* parent = nullptr);

  void chooseKind(RegistrationKind kind);
  RegistrationKind kind() const { return kind_; }
  QLineEdit* numberField() const { return number_; }
  QLineEdit* nameField() const { return name_; }
  BusinessIndustryDropDown* organisationTypes() const { return types_; }
  BusinessIndustryDropDown* industries() const { return industries_; }
  QLabel* addressText() const { return address_; }
  const QString& logoPath() const { return logo_; }
  void setLogo(const QString& path);
  // "Submit": the checks in order, the first failure shown; else SetUpBusiness.
  void submit();
  // Back: leaves onboarding for "/login".
  void back();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildNumberField();
  void pickLogo();
  void useCurrentLocation();

  LoginBloc& bloc_;
  RegistrationKind kind_ = RegistrationKind::gstin;
  bool touched_ = false;  // a key other than Enter, or a click, came to the screen
  std::optional<int> type_;
  std::optional<int> industry_;
  std::optional<LocatedPlace> place_;
  QString logo_;

  QStackedLayout* stack_;
  BusyView* busy_;
  QVBoxLayout* column_ = nullptr;
  QLabel* logoView_ = nullptr;
  std::vector<CustomRadioTile*> radios_;
  QWidget* radioRow_ = nullptr;
  QWidget* fields_ = nullptr;
  CustomTextFormField* numberBox_ = nullptr;
  QLineEdit* number_ = nullptr;
  QLineEdit* name_ = nullptr;
  BusinessIndustryDropDown* types_ = nullptr;
  BusinessIndustryDropDown* industries_ = nullptr;
  QLabel* address_ = nullptr;
};

// The position source of "use current location": the platform's default (Qt Positioning)
// unless a test puts its own; null when the desktop has none. Returns the previous factory.
using PositionSourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;
PositionSourceFactory setPositionSourceFactory(PositionSourceFactory factory);
// How long the look-up waits for a position.
inline constexpr int kLocationTimeoutMs = 15000;

}  // namespace login

}  // namespace kv::app
