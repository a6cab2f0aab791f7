#pragma once
// "/company-settings": the selected business's profile (logo, GSTIN or PAN, name, organisation
// and industry types from the server, e-mail, licence, phone, website, CIN, address and PIN),
// checked in a fixed order and stored with its address through the company settings service,
// which also makes them the data layer's selected business and address.
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "shell/api_service.h"
#include "db/records.h"
#include "shell/observable.h"
#include "shell/snack_bar.h"

namespace kv::data {
struct AddressDetail;
}

namespace kv::app {

class MetaDataBloc;
class RouteTable;

class CompanySettingsController : public Controller {
  Q_OBJECT
 public:
  // Lets the user pick an image file; none when the pick is cancelled.
  using ImagePicker = std::function<std::optional<QString>(QWidget* context)>;

  CompanySettingsController(ApiService* apiService, MetaDataBloc* metaDataBloc, QObject* parent = nullptr);

  // Fetches both lists and loads the row, all at once.
  void onInit();
  void getConstituionList(std::function<void()> then);
  void getIndustryType(std::function<void()> then);
  // Fills the form from the stored row and the business address, then calls `then` (also when
  // the read fails).
  void loadData(std::function<void()> then = {});
  // City and state of the PIN, from the master lists.
  void getAddressFromPin();
  void selectImage(QWidget* context);
  // The first failing check's message, empty when the form passes.
  QString validate() const;
  // Checks, then stores; reports through message() and closeRequested().
  void updateData();
  void clearAll();

  enum class Registration { gstin, pan, none };
  // Choosing an option not already chosen makes it the only one and empties the GSTIN/PAN text.
  void chooseRegistration(Registration option);

  // The address handed to the service.
  data::AddressDetail address() const;

  db::User_busines ub;
  Rx<QString> logoPath;
  Rx<bool> isGstinSelected{true};
  Rx<bool> isPanSelected{false};
  Rx<bool> isNoneSelected{false};
  Rx<QString> taxIdController;
  Rx<QString> businessNameController;
  Rx<QString> organisationTypeName;
  Rx<QString> industryTypeName;
  Rx<std::vector<Constitution>> organisationTypes;
  Rx<std::vector<Industry>> industryTypes;
  Rx<QString> emailController;
  Rx<QString> licenseNumberController;
  Rx<QString> phoneController;
  Rx<QString> websiteController;
  Rx<QString> cinController;
  Rx<QString> addressController;
  Rx<QString> pinController;
  Rx<QString> cityState;
  Rx<bool> isAddressFocused{false};
  Rx<bool> isLoading{false};
  Rx<bool> isSaving{false};

  ImagePicker imagePicker;

 signals:
  void message(const QString& text, kv::app::SnackBarTypes type);
  void closeRequested();

 private:
  void fill(const db::User_busines& row, const db::Address_detail& address);
  // Names the stored organisation and industry types by the lists come so far, where the form
  // shows none yet.
  void nameTypes();
  bool filled_ = false;  // the stored profile is in the form
  ApiService* apiService_;
  MetaDataBloc* metaDataBloc_;
};

class CompanySettings : public QWidget {
  Q_OBJECT
 public:
  explicit CompanySettings(CompanySettingsController* controller, QWidget* parent = nullptr);

  // The logo picker: the logo in a circle, or the upload picture, with a small "+" button.
  QWidget* photoSelector();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void rebuild();
  CompanySettingsController* controller_;
  QWidget* form_ = nullptr;
};

// Adds "/company-settings".
void registerCompanySettingsRoute(RouteTable& table);

}  // namespace kv::app
