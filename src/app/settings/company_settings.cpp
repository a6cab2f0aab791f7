/*
 * Shows the selected business's profile as a form and saves the changes. The controller holds the
 * form's values as observed fields; the screen binds its widgets to them and rebuilds the parts
 * that depend on them, so loaded data and typed text meet in the same place. The two type lists
 * and the stored row are asked for together and may come in any order, and the type names are
 * worked out once both sides are there. Saving checks the form, turns the type names back into
 * ids, lays the values over the stored row and hands it to the database worker; success clears the
 * form and asks the screen to close.
 */
#include "settings/company_settings.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "shell/ardeno_app.h"
#include "data/address_service.h"
#include "data/session.h"
#include "data/settings_services.h"
#include "data/validations.h"
#include "shell/database_worker.h"
#include "login/sign_in_widgets.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "shell/picked_file.h"
#include "platform/log.h"
#include "shell/routes.h"
#include "settings/form_parts.h"
#include "shell/theme.h"
#include "shell/user_text.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/form_keys.h"

namespace kv::app {

namespace {
constexpr int kCompanyFormWidth = 456;

// An absent value and an empty one look the same to the form: both become "".
QString text(const std::optional<std::string>& v) { return QString::fromStdString(v.value_or("")); }
std::string text(const Rx<QString>& v) { return v().toStdString(); }
QString companyNotSaved() { return QStringLiteral("Company settings could not be saved"); }

// The length is tested first, so "56001" fails on its size and "56O001" on the letter O.
bool sixDigits(const QString& pin) {
  if (pin.size() != 6) return false;
  for (QChar c : pin)
    if (!c.isDigit()) return false;
  return true;
}

}  // namespace

// ---- CompanySettingsController ------------------------------------------------------------------

CompanySettingsController::CompanySettingsController(ApiService* apiService, MetaDataBloc* metaDataBloc,
                                                     QObject* parent)
    : Controller(parent), apiService_(apiService), metaDataBloc_(metaDataBloc) {
  imagePicker = [](QWidget* context) -> std::optional<QString> {
    // The pictures folder when there is one (a missing folder would show as a file name).
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!QDir(folder).exists()) folder = QDir::homePath();
    const QString file = QFileDialog::getOpenFileName(context, QStringLiteral("Select logo"), folder,
                                                      QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
  };
  // Six characters look the city and state up; any other change forgets them.
  pinController.listen(this, [this](const QString& pin) {
    if (pin.size() == 6) {
      getAddressFromPin();
    } else {
      cityState.set({});
    }
  });
}

// Expects the screen to be listening already, since a list that fails reports through the message
// signal.
void CompanySettingsController::onInit() {
  isLoading.set(true);
  // The two lists and the stored profile are asked for at once (none waits for another): the form
  // is filled when the profile comes, its types named whenever their list comes, and the spinner
  // goes once all three are in.
  auto pending = std::make_shared<int>(3);
  // The worker and the requests answer later, so the closure holds the controller weakly and
  // leaves it alone once it is gone.
  QPointer<CompanySettingsController> self(this);
  // Has to run exactly once for each of the three loads, whether they succeed or fail. The count
  // starts at 3 before the first load is asked for, so a list that answers on the spot, as both do
  // without an API service, cannot end the spinner early.
  const auto cameBack = [self, pending] {
    if (--*pending == 0 && self) self->isLoading.set(false);
  };
  getConstituionList([this, cameBack] {
    nameTypes();
    cameBack();
  });
  getIndustryType([this, cameBack] {
    nameTypes();
    cameBack();
  });
  loadData(cameBack);
}

// Calls `then` on every path, on an error and without a service too, because onInit counts the
// answers. An answer that is not an array gives an empty list, and no type can then be picked.
void CompanySettingsController::getConstituionList(std::function<void()> then) {
  organisationTypes.set({});
  if (!apiService_) return then();
  apiService_->makeGetRequest(
      QStringLiteral("/user/business/constitution"), this,
      [this, then](const Json& list) {
        std::vector<Constitution> out;
        if (list.is_array())
          for (const Json& item : list) out.push_back(Constitution::fromMap(item));
        organisationTypes.set(std::move(out));
        then();
      },
      [this, then](const ApiError& error) {
        emit message(QString::fromStdString(errorText(error)), SnackBarTypes::error);
        then();
      });
}

void CompanySettingsController::getIndustryType(std::function<void()> then) {
  industryTypes.set({});
  if (!apiService_) return then();
  apiService_->makeGetRequest(
      QStringLiteral("/user/business/industries"), this,
      [this, then](const Json& list) {
        std::vector<Industry> out;
        if (list.is_array())
          for (const Json& item : list) out.push_back(Industry::fromMap(item));
        industryTypes.set(std::move(out));
        then();
      },
      [this, then](const ApiError& error) {
        emit message(QString::fromStdString(errorText(error)), SnackBarTypes::error);
        then();
      });
}

// Reads the business and its address in one worker job, so that fill gets both together. A failure
// is only logged: the form stays unfilled, filled_ stays false, and `then` still runs so that the
// spinner can go.
void CompanySettingsController::loadData(std::function<void()> then) {
  struct Loaded {
    db::User_busines business;
    db::Address_detail address;
  };
  DatabaseWorker::instance().run<Loaded>(
      this,
      [] {
        Loaded l;
        // Without a selected business the query compares with a JSON null instead of an id.
        const auto uuid = data::selectedBusinessUuid();
        l.business = db::User_busines().select().business_uuid().equals(uuid ? Json(*uuid) : Json()).toSingleOrDefault();
        l.address = data::businessAddress();
        return l;
      },
      [this, then](Loaded l) {
        fill(l.business, l.address);
        if (then) then();
      },
      [then](const std::string& error) {
        kv::platform::debugLog("Company settings not loaded: " + error);
        if (then) then();
      });
}

// Called after each list arrives and again from fill, since either side may come last. Until the
// row is in, it does nothing, because the ids to look for are not known yet.
void CompanySettingsController::nameTypes() {
  // A name the user has chosen meanwhile stays.
  if (!filled_) return;
  if (organisationTypeName().isEmpty())
    for (const auto& t : organisationTypes())
      if (t.constitutionId && t.constitutionId == ub.constitution_id) {
        organisationTypeName.set(text(t.name));
        break;
      }
  if (industryTypeName().isEmpty())
    for (const auto& i : industryTypes())
      if (i.industryId && i.industryId == ub.industry_id) {
        industryTypeName.set(text(i.name));
        break;
      }
}

// Puts the stored row into the form and keeps a copy in ub, which updateData later uses as the
// base of what it saves.
void CompanySettingsController::fill(const db::User_busines& row, const db::Address_detail& address) {
  ub = row;
  const QString gstin = text(row.gstin);
  const QString pan = text(row.pan);
  // Exactly one of the three flags ends up true, and the GSTIN comes first: a row with both
  // numbers shows as a GSTIN business with only the GSTIN in the field. Its PAN stays in ub.
  isGstinSelected.set(!gstin.isEmpty());
  isPanSelected.set(gstin.isEmpty() && !pan.isEmpty());
  isNoneSelected.set(gstin.isEmpty() && pan.isEmpty());
  taxIdController.set(!gstin.isEmpty() ? gstin : pan);
  businessNameController.set(text(row.business_name));
  // Both names are emptied and filled_ is set before nameTypes runs, as it skips names that are
  // already there and returns at once while filled_ is false.
  organisationTypeName.set({});
  industryTypeName.set({});
  filled_ = true;
  nameTypes();
  logoPath.set(text(row.logo));
  emailController.set(text(row.email));
  licenseNumberController.set(text(row.license_no));
  phoneController.set(text(row.mobile));
  websiteController.set(text(row.website));
  cinController.set(text(row.cin));
  addressController.set(text(address.address1));
  // A stored PIN of 0 counts as none and leaves the field empty instead of showing "0".
  pinController.set(address.pincode && *address.pincode != 0 ? QString::number(*address.pincode) : QString());
  getAddressFromPin();
}

// Sets cityState to "city,state" for the PIN in the field, or to "" when there is no directory or
// no entry. A text that is not a number is looked up as 0: "56O001" has six characters, so the
// listener calls this, but the conversion fails. validate refuses an empty cityState, so such a
// PIN cannot be saved.
void CompanySettingsController::getAddressFromPin() {
  bool ok = false;
  const qlonglong pin = pinController().toLongLong(&ok);
  const std::int64_t wanted = ok ? pin : 0;
  if (!metaDataBloc_) return cityState.set({});
  const PinPlace* place = metaDataBloc_->pinDirectory()->find(wanted);
  if (!place) return cityState.set({});
  // address() splits this text at the comma again, so the order and the separator must stay the
  // same in both places.
  cityState.set(QString::fromStdString(place->city) + QLatin1Char(',') + QString::fromStdString(place->state));
}

// A cancelled dialog, a refused file and an exception all leave logoPath as it was. The path is
// set only at the end, after the content was tried as a picture.
void CompanySettingsController::selectImage(QWidget* context) {
  if (!imagePicker) return;
  try {
    const auto file = imagePicker(context);
    if (!file) return;
    // Read before it is taken, without waiting: an ordinary file of a picture's size that holds
    // a picture. Anything else is said at once and the logo stays.
    QString why;
    const auto bytes = readPickedFile(*file, kPictureBytesLimit, &why);
    if (bytes && QImage::fromData(*bytes).isNull())
      why = QStringLiteral("The file %1 is not a picture").arg(QFileInfo(*file).fileName());
    if (!why.isEmpty()) {
      emit message(why, SnackBarTypes::error);
      return;
    }
    logoPath.set(*file);
  } catch (const std::exception& e) {
    kv::platform::debugLog(std::string("Logo not picked: ") + e.what());
  }
}

// GSTIN and PAN share one text field, so changing the kind empties it. A tap on the kind already
// chosen returns early and keeps what was typed.
void CompanySettingsController::chooseRegistration(Registration option) {
  const bool already = (option == Registration::gstin && isGstinSelected()) ||
                       (option == Registration::pan && isPanSelected()) ||
                       (option == Registration::none && isNoneSelected());
  if (already) return;
  // Emptied before the flags change, because each flag rebuilds the tax field from this value and
  // the old number would otherwise show under the new label.
  taxIdController.set({});
  isGstinSelected.set(option == Registration::gstin);
  isPanSelected.set(option == Registration::pan);
  isNoneSelected.set(option == Registration::none);
}

// Returns the text of the first rule that fails, or an empty string when the form can be saved.
// The order of the checks decides which message the user sees when several fields are wrong; an
// empty number is reported as missing before its form is looked at.
QString CompanySettingsController::validate() const {
  const QString id = taxIdController();
  if (isGstinSelected() && id.isEmpty()) return QStringLiteral("GSTIN  is missing");
  if (isPanSelected() && id.isEmpty()) return QStringLiteral("PAN  is missing");
  if (isPanSelected() && !data::validatePan(id.toStdString())) return QStringLiteral("Invalid PAN");
  if (isGstinSelected() && !data::validateGSTINReg(id.toStdString())) return QStringLiteral("Invalid GSTIN");
  if (businessNameController().isEmpty()) return QStringLiteral("Business Name is missing");
  // Email and phone are optional and are checked only when something was entered.
  if (!emailController().isEmpty() && !data::validateEmail(emailController().toStdString()))
    return QStringLiteral("Invalid Email");
  if (!phoneController().isEmpty() && phoneController().size() != 10) return QStringLiteral("Invalid Mobile Number");
  if (addressController().isEmpty()) return QStringLiteral("Address is missing");
  if (pinController().isEmpty()) return QStringLiteral("Area PIN is missing");
  if (!sixDigits(pinController())) return QStringLiteral("Invalid Area PIN");
  // The business's state comes from its PIN: a PIN the directory does not hold would leave it none.
  if (cityState().isEmpty()) return QStringLiteral("Area PIN not found. Please enter a valid Area PIN");
  return {};
}

// Meant to be called after validate has passed: by then the PIN is six digits, so the conversion
// gives a real number, and cityState holds a place.
data::AddressDetail CompanySettingsController::address() const {
  data::AddressDetail a;
  a.address1 = text(addressController);
  const QStringList parts = cityState().split(QLatin1Char(','));
  // An empty place gives an empty city and state. value() returns an empty string for a part that
  // is not there, where indexing would be out of range.
  a.city = cityState().isEmpty() ? std::string() : parts.value(0).toStdString();
  a.state = cityState().isEmpty() ? std::string() : parts.value(1).toStdString();
  a.country = "India";
  a.pincode = pinController().toLongLong();
  return a;
}

// Runs from the button and from the Enter key. It stops at the first problem with one message, and
// nothing is sent to the worker until the fields and both types are in order.
void CompanySettingsController::updateData() {
  // A second press while a save is running is dropped, so the same form is not saved twice.
  if (isSaving()) return;
  if (const QString failed = validate(); !failed.isEmpty()) {
    emit message(failed, SnackBarTypes::error);
    return;
  }
  // Both types must be among the server's lists: the row stores their ids.
  std::optional<std::int64_t> industryId, constitutionId;
  // The form knows a type by its name only, so the id is looked up by comparing names, and the
  // first match wins. An empty name matches nothing, and an entry without an id counts as not
  // chosen. If a list failed to load, its type cannot be resolved and the save stops below.
  for (const auto& i : industryTypes())
    if (text(i.name) == industryTypeName() && !industryTypeName().isEmpty()) {
      industryId = i.industryId;
      break;
    }
  for (const auto& t : organisationTypes())
    if (text(t.name) == organisationTypeName() && !organisationTypeName().isEmpty()) {
      constitutionId = t.constitutionId;
      break;
    }
  if (!constitutionId) {
    emit message(QStringLiteral("Please select a Organisation type"), SnackBarTypes::error);
    return;
  }
  if (!industryId) {
    emit message(QStringLiteral("Please select a Industry type"), SnackBarTypes::error);
    return;
  }
  // Starts from the loaded row, so columns the form does not show keep their stored values.
  db::User_busines business = ub;
  business.gstin = isGstinSelected() ? text(taxIdController) : std::string();
  // A GSTIN business keeps its PAN (sign-up stores both). A GSTIN issued on a PAN holds it in its
  // characters 3 to 12: that PAN is the business's, so a GSTIN changed to another holder's does
  // not keep the earlier PAN beside it. A GSTIN that holds no PAN keeps the stored one.
  if (isPanSelected()) {
    business.pan = text(taxIdController);
  } else if (isGstinSelected()) {
    const std::string gstin = text(taxIdController);
    // For the 15 characters 27ABCDE1234F1Z5, substr(2, 10) skips "27" and gives ABCDE1234F, which
    // fits the form below and becomes the PAN. The size test comes first, since substr throws when
    // its start lies past the end of the text.
    const std::string inside = gstin.size() >= 12 ? gstin.substr(2, 10) : std::string();
    static const QRegularExpression panForm(QStringLiteral("^[A-Z]{5}[0-9]{4}[A-Z]$"));
    const bool holdsPan = panForm.match(QString::fromStdString(inside)).hasMatch();
    business.pan = holdsPan ? inside : ub.pan.value_or("");
  } else {
    // With "None" chosen both numbers are stored empty, so the next load selects "None" again.
    business.pan = std::string();
  }
  business.business_name = text(businessNameController);
  business.email = text(emailController);
  business.cin = text(cinController);
  business.logo = text(logoPath);
  business.mobile = text(phoneController);
  business.website = text(websiteController);
  business.license_no = text(licenseNumberController);
  business.industry_id = industryId;
  business.constitution_id = constitutionId;
  const data::AddressDetail addressDetail = address();

  isSaving.set(true);
  // The job holds copies of the row and the address, so whatever is typed while it runs does not
  // change what is saved.
  DatabaseWorker::instance().run<data::Result<>>(
      this, [addressDetail, business] { return data::CompanySettingsService::updateCompanySettings(addressDetail, business); },
      [this, business](data::Result<> result) {
        // Cleared in the failure callback as well; if either left it set, the button would stay
        // disabled and updateData would go on returning at once.
        isSaving.set(false);
        if (!result.isSuccess) {
          emit message(shownError(result, companyNotSaved()), SnackBarTypes::error);
          return;
        }
        // ub takes the saved row before the fields are emptied. The message goes out before
        // closeRequested, because the screen shows it on itself and then pops.
        ub = business;
        clearAll();
        emit message(QStringLiteral("Company Settings Updated Successfully"), SnackBarTypes::success);
        emit closeRequested();
      },
      [this](const std::string& error) {
        isSaving.set(false);
        emit message(workerFailure(error, companyNotSaved()), SnackBarTypes::error);
      });
}

// Runs on the way out of the form, after a successful save and when the user leaves without
// saving.
void CompanySettingsController::clearAll() {
  for (Rx<QString>* field : {&emailController, &addressController, &cinController, &websiteController, &phoneController,
                             &licenseNumberController, &businessNameController, &taxIdController,
                             &organisationTypeName, &industryTypeName})
    field->set({});
  filled_ = false;  // a list that comes after names nothing
}

// ---- CompanySettings ----------------------------------------------------------------------------

namespace {
// The logo in a 120 circle with a blue ring, or the upload picture; taps pick a logo.
class LogoCircle : public QWidget {
 public:
  LogoCircle(const QString& path, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("logoCircle"));
    setFixedSize(120, 120);
    setCursor(Qt::PointingHandCursor);
    // Read as a picked file: a name that is no longer an ordinary file shows no logo.
    if (const auto bytes = readPickedFile(path, kPictureBytesLimit)) image_.loadFromData(*bytes);
  }
  bool showsLogo() const { return !image_.isNull(); }

 protected:
  // The circle is inset by 1 on each side, so the blue pen, 2 wide and centred on its edge, just
  // fits into the 120 square.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(1, 1, 118, 118);
    if (showsLogo()) {
      QPainterPath clip;
      clip.addEllipse(circle);
      p.setClipPath(clip);
      p.drawImage(circle, image_.scaled(118, 118, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
      // Clipping ends before the ring is drawn, or the outer half of its line would be cut off.
      p.setClipping(false);
      p.setPen(QPen(argb(AppColors::accentBlue), 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(circle);
    } else {
      p.setPen(QPen(argb(AppColors::borderGrey), 1));
      p.setBrush(QColor(0xF6, 0xF8, 0xFA));
      p.drawEllipse(circle);
      const QPixmap upload = svgPixmap(iconPath(QStringLiteral("upload_logo")), QSize(60, 60), argb(AppColors::hintGrey),
                                       devicePixelRatioF());
      p.drawPixmap(QRect(30, 30, 60, 60), upload);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Only the empty circle reacts to a tap. Once a logo shows, it is changed with the plus
    // button. A release outside the widget does not count, so a press can be cancelled by dragging
    // away.
    if (!showsLogo() && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  // Stays null when the file cannot be read or decoded; that alone decides between logo and upload
  // picture.
  QImage image_;
  std::function<void()> onTap_;
};

// The column keeps its own side margins: the rows add none.
void addRow(QVBoxLayout* column, QWidget* field) { addFormRow(column, field, 0); }

CustomTextFormField* textField(const QString& label, const QString& hint, Rx<QString>& value, int maxLength = 200,
                               KeyboardType keyboard = KeyboardType::text, std::vector<TextInputFormatter> formatters = {}) {
  return boundTextField(label, hint, value, {.keyboardType = keyboard, .maxLength = maxLength}, std::move(formatters));
}

// A holder whose content is made again by `make` whenever one of the observed values changes.
template <typename... Values>
QWidget* rebuilding(const QString& name, std::function<QWidget*()> make, Values&... values) {
  auto* holder = new QWidget;
  holder->setObjectName(name);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  auto place = [layout, make] {
    clearLayout(layout);
    if (QWidget* w = make()) layout->addWidget(w);
  };
  place();
  (values.listen(holder, [place](const auto&) { place(); }), ...);
  return holder;
}
}  // namespace

// The signals are connected before the form is built and before the route calls onInit, so
// messages sent during loading are shown.
CompanySettings::CompanySettings(CompanySettingsController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("companySettingsScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  page->addWidget(new CustomAppBar({.title = QStringLiteral("Company Settings"), .onBack = [this] { leaveForm(this); }}));
  page->addWidget(greyBand(2));
  form_ = new QWidget;
  page->addWidget(scrollBody(form_), 1);
  connect(controller_, &CompanySettingsController::message, this,
          [this](const QString& text, SnackBarTypes type) { showSnackBar(this, text, type); });
  connect(controller_, &CompanySettingsController::closeRequested, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
  });
  rebuild();
}

void CompanySettings::mousePressEvent(QMouseEvent* event) {
  // A tap outside the fields takes the keyboard focus away.
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
  QWidget::mousePressEvent(event);
}

QWidget* CompanySettings::photoSelector() {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("photoSelector"));
  box->setFixedSize(124, 124);
  // LogoCircle reads its file once, when it is made, so a new path needs a new circle.
  auto* logoHolder = rebuilding(
      QStringLiteral("logo"),
      [this] {
        return static_cast<QWidget*>(new LogoCircle(controller_->logoPath(), [this] { controller_->selectImage(this); }));
      },
      controller_->logoPath);
  logoHolder->setParent(box);
  logoHolder->setGeometry(0, 0, 120, 120);
  // Created after the logo holder got its parent, so it lies above it in the stacking order. At
  // 96, 96 with a size of 20 it covers the circle's lower right edge.
  auto* plus = new QPushButton(box);
  plus->setObjectName(QStringLiteral("addLogo"));
  plus->setCursor(Qt::PointingHandCursor);
  plus->setFixedSize(20, 20);
  plus->setIcon(svgIcon(iconPath(QStringLiteral("add")), QSize(14, 14), Qt::white));
  plus->setIconSize(QSize(14, 14));
  plus->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; }")
                          .arg(cssColor(AppColors::accentBlue)));
  plus->move(96, 96);
  connect(plus, &QPushButton::clicked, this, [this] { controller_->selectImage(this); });
  return box;
}

// Builds the whole form and is meant to run once: a widget takes only one layout, and form_ gets
// its own here. Later changes come through the observed values.
void CompanySettings::rebuild() {
  // The closures below keep this reference to the controller, not to a local copy, so the
  // controller has to outlive the widgets that use them.
  CompanySettingsController& c = *controller_;
  auto* outer = new QVBoxLayout(form_);
  outer->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* column = nullptr;
  outer->addWidget(centredColumn(kCompanyFormWidth, 16, &column));
  outer->addStretch(1);
  column->setContentsMargins(0, 20, 0, 24);

  column->addWidget(photoSelector(), 0, Qt::AlignHCenter);
  column->addSpacing(8);
  column->addWidget(rebuilding(
      QStringLiteral("loading"),
      [&c]() -> QWidget* {
        if (!c.isLoading()) return nullptr;
        auto* spinner = new Spinner;
        spinner->setObjectName(QStringLiteral("loadingSpinner"));
        return spinner;
      },
      c.isLoading), 0, Qt::AlignHCenter);

  using Registration = CompanySettingsController::Registration;
  column->addWidget(rebuilding(
      QStringLiteral("registration"),
      [&c] {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 8, 0, 4);
        h->setSpacing(24);
        const std::pair<const char*, Registration> options[] = {
            {"GSTIN", Registration::gstin}, {"PAN", Registration::pan}, {"None", Registration::none}};
        for (const auto& [label, option] : options) {
          const bool on = option == Registration::gstin ? c.isGstinSelected()
                          : option == Registration::pan ? c.isPanSelected()
                                                        : c.isNoneSelected();
          auto* tile = new CustomRadioTile(on, QString::fromLatin1(label),
                                           [&c, option = option](bool) { c.chooseRegistration(option); }, row);
          tile->setObjectName(QString::fromLatin1(label));
          h->addWidget(tile);
        }
        h->addStretch(1);
        return row;
      },
      c.isGstinSelected, c.isPanSelected, c.isNoneSelected));

  // The same field serves both numbers, with 15 characters for a GSTIN and 10 for a PAN. Letters
  // are made capitals, which the PAN pattern in updateData relies on.
  column->addWidget(rebuilding(
      QStringLiteral("taxId"),
      [&c]() -> QWidget* {
        if (c.isNoneSelected()) return nullptr;
        const bool gstin = c.isGstinSelected();
        auto* holder = new QWidget;
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 0, 0, 0);
        addRow(v, textField(gstin ? QStringLiteral("GSTIN*") : QStringLiteral("PAN*"),
                               gstin ? QStringLiteral("Enter GSTIN") : QStringLiteral("Enter PAN"), c.taxIdController,
                               gstin ? 15 : 10, KeyboardType::text, {UpperCaseTextFormatter{}}));
        return holder;
      },
      c.isGstinSelected, c.isPanSelected, c.isNoneSelected));

  addRow(column, textField(QStringLiteral("Business Name*"), QStringLiteral("Enter Business Name*"), c.businessNameController));

  // Rebuilds when the list arrives and also when the name changes, so a name set later by
  // nameTypes shows up without the user touching the field.
  auto typeDropDown = [](const QString& name, const QString& hint, Rx<QString>& chosen, auto& list) {
    return rebuilding(
        name,
        [&chosen, &list, hint] {
          QStringList names;
          for (const auto& item : list()) names << QString::fromStdString(item.name.value_or(""));
          return static_cast<QWidget*>(new CustomDropDown(
              {.value = chosen(), .hintText = hint, .onChanged = [&chosen](const QString& t) { chosen.set(t); },
               .items = names, .isFloatingLabel = true, .labelPadding = 16}));
        },
        chosen, list);
  };
  addRow(column, typeDropDown(QStringLiteral("organisationType"), QStringLiteral("Select Organisation Type*"),
                              c.organisationTypeName, c.organisationTypes));
  addRow(column, typeDropDown(QStringLiteral("industryType"), QStringLiteral("Select Industry Type*"), c.industryTypeName,
                              c.industryTypes));

  addRow(column, textField(QStringLiteral("Company Email"), QStringLiteral("Company Email"), c.emailController));
  addRow(column, textField(QStringLiteral("License Number"), QStringLiteral("License Number"), c.licenseNumberController));
  addRow(column, textField(QStringLiteral("Phone Number"), QStringLiteral("Phone Number"), c.phoneController, 10,
                           KeyboardType::phone));
  addRow(column, textField(QStringLiteral("Website"), QStringLiteral("Webiste"), c.websiteController));
  addRow(column, textField(QStringLiteral("CIN"), QStringLiteral("CIN"), c.cinController, 21));

  // The address: up to three lines in a 100-high box whose border follows the focus.
  auto* addressBox = new QFrame;
  addressBox->setObjectName(QStringLiteral("addressBox"));
  addressBox->setFixedHeight(100);
  auto* addressColumn = new QVBoxLayout(addressBox);
  addressColumn->setContentsMargins(12, 6, 8, 6);
  addressColumn->setSpacing(0);
  auto* addressLabel = new QLabel(QStringLiteral("Address*"), addressBox);
  setTextStyle(addressLabel, AppText::body.in(AppColors::grey300));
  addressColumn->addWidget(addressLabel);
  auto* addressEdit = new FormattedTextEdit(3, addressBox);
  addressEdit->setObjectName(QStringLiteral("Address*"));
  addressEdit->setMaxLength(200);
  addressEdit->setPlaceholderText(QStringLiteral("Enter Address*"));
  addressEdit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: none; background: transparent; color: %1; }")
                                 .arg(cssColor(AppColors::textColor)));
  addressEdit->setTextKeepingFormat(c.addressController());
  addressColumn->addWidget(addressEdit);
  connect(addressEdit, &FormattedTextEdit::edited, this, [&c](const QString& t) { c.addressController.set(t); });
  // Typing sets the value, which calls this listener back. The comparison keeps it from writing
  // the same text into the edit again in the middle of typing.
  c.addressController.listen(addressEdit, [addressEdit](const QString& t) {
    if (addressEdit->text() != t) addressEdit->setTextKeepingFormat(t);
  });
  // The small label shows only with focus or text; in an empty, unfocused box the placeholder
  // already tells what belongs there.
  auto styleAddress = [addressBox, addressLabel, &c] {
    setRole(addressBox, StyleRole::card,
            c.isAddressFocused() ? QStringLiteral("border-color: %1;").arg(cssColor(AppColors::accentBlue)) : QString());
    addressLabel->setVisible(c.isAddressFocused() || !c.addressController().isEmpty());
  };
  styleAddress();
  c.isAddressFocused.listen(addressBox, [styleAddress](bool) { styleAddress(); });
  c.addressController.listen(addressBox, [styleAddress](const QString&) { styleAddress(); });
  // Watches the focus of the whole application, so the flag also clears when focus goes to another
  // field. With the edit as context, the connection ends when the edit is destroyed.
  connect(qApp, &QApplication::focusChanged, addressEdit, [addressEdit, &c](QWidget*, QWidget* now) {
    c.isAddressFocused.set(now == addressEdit);
  });
  addRow(column, addressBox);

  addRow(column, textField(QStringLiteral("Area PIN*"), QStringLiteral("Area PIN*"), c.pinController, 6,
                           KeyboardType::phone));
  auto* place = new QLabel;
  place->setObjectName(QStringLiteral("cityState"));
  place->setFont(appFont(AppText::label.pixelSize, AppText::label.weight));
  // The padding stays in the sheet: a label's sheet decides its margins.
  place->setStyleSheet(QStringLiteral("color: %1; padding-left: 4px;").arg(cssColor(AppText::label.color)));
  // The label is hidden when there is no place, so it takes up no line under the PIN.
  auto showPlace = [place](const QString& t) {
    place->setText(t);
    place->setVisible(!t.isEmpty());
  };
  showPlace(c.cityState());
  c.cityState.listen(place, showPlace);
  column->addWidget(place);
  column->addSpacing(20);

  QPushButton* update = formButton(QStringLiteral("Update"), QStringLiteral("updateButton"));
  column->addWidget(update);
  connect(update, &QPushButton::clicked, controller_, &CompanySettingsController::updateData);
  c.isSaving.listen(update, [update](bool saving) { update->setEnabled(!saving); });
  // Enter updates as the button does; Esc and the back arrow leave, asking first once something was
  // typed or chosen.
  setFormKeys(this, {.save = [this, update] {
                       if (update->isEnabled()) controller_->updateData();
                     },
                     .leave = [this] {
                       controller_->clearAll();
                       if (Navigator* navigator = Navigator::of(this)) navigator->pop();
                     },
                     .changedOnceTyped = true});
}

// Without a scope both services are null, which the controller allows for: the type lists stay
// empty and no PIN finds a place.
void registerCompanySettingsRoute(RouteTable& table) {
  table.add(QString::fromLatin1(routes::companySettings), [](const QVariant&, RouteContext& context) -> QWidget* {
    AppScope* scope = rootScope();
    auto* controller = context.registerController(new CompanySettingsController(
        scope ? scope->find<ApiService>() : nullptr, scope ? scope->find<MetaDataBloc>() : nullptr));
    auto* screen = new CompanySettings(controller);
    // Called after the screen is made, so its spinner and message handler are there when loading
    // starts.
    controller->onInit();
    return screen;
  });
}

}  // namespace kv::app
