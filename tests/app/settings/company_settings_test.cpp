#include <httplib.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "shell/api_service.h"
#include "data/session.h"
#include "platform/log.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "settings/company_settings.h"
#include "settings_test_support.h"
#include "widgets/chrome.h"

namespace kv::app {
namespace {

using namespace kv::app::test;

// The two lists of the server, or a refusal of both.
class ListServer {
 public:
  ListServer() {
    http_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++answered;
      Json user = Json::array();
      if (req.path == "/user/business/constitution")
        user = Json::array({{{"constitutionId", 1}, {"name", "Proprietorship"}},
                            {{"constitutionId", 4}, {"name", "Private Limited Company"}}});
      if (req.path == "/user/business/industries")
        user = Json::array({{{"industryId", 2}, {"name", "Automobile"}, {"code", "AUT"}},
                            {{"industryId", 9}, {"name", "Retail"}, {"code", "RET"}}});
      const Json envelope = refuse ? Json{{"status", 500}, {"message", "Lists are not available"}}
                                   : Json{{"status", 200}, {"message", "ok"}, {"data", {{"user", user}}}};
      res.set_content(envelope.dump(), "application/json");
    });
    port_ = http_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    while (!http_.is_running()) std::this_thread::yield();
  }
  ~ListServer() {
    hold = false;
    http_.stop();
    thread_.join();
  }
  ApiSettings settings() const {
    return ApiSettings{QStringLiteral("http://127.0.0.1:%1").arg(port_), QStringLiteral("localhost"), 20000};
  }
  std::atomic<bool> refuse = false;
  std::atomic<bool> hold = false;  // the lists are not answered while it is set
  std::atomic<int> answered = 0;

 private:
  httplib::Server http_;
  std::thread thread_;
  int port_ = 0;
};

class CompanySettingsTest : public BusinessFixture {
 protected:
  void SetUp() override {
    BusinessFixture::SetUp();
    table_.add(routes::companySettings, [this](const QVariant&, RouteContext& context) -> QWidget* {
      auto* c = context.registerController(new CompanySettingsController(&api_, &metaData));
      c->imagePicker = [this](QWidget*) -> std::optional<QString> {
        if (logoFile_.isEmpty()) return std::nullopt;
        return logoFile_;
      };
      auto* screen = new CompanySettings(c);
      c->onInit();
      return screen;
    });
    nav_ = startNavigator(table_, window_);
  }
  void open() {
    nav_->push(routes::companySettings);
    ASSERT_TRUE(QTest::qWaitFor([this] { return controller() && !controller()->isLoading(); }, 20000));
    settle();
  }
  QWidget* page() { return nav_->currentWidget(); }
  CompanySettingsController* controller() { return nav_->registry().find<CompanySettingsController>(); }
  QString update() {
    click(page(), "Update");
    settle();
    const QStringList shown = takeSnackBars(&window_);
    return shown.isEmpty() ? QString() : shown.join(" | ");
  }
  db::User_busines stored() {
    return db::User_busines().select().business_uuid().equals(db_.businessUuid).toSingleOrDefault();
  }
  void typeAddress(const QString& text) {
    auto* e = page()->findChild<QPlainTextEdit*>("Address*");
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
  }

  ListServer server_;
  ApiService api_{server_.settings(), [](QObject*, std::function<void(bool)> done) { done(true); }};
  QString logoFile_;
  RouteTable table_;
  QWidget window_;
  Navigator* nav_ = nullptr;
};

TEST_F(CompanySettingsTest, LoadsTheStoredProfileAndStoresItOnceBothTypesAreChosen) {
  QTemporaryDir dir;
  logoFile_ = dir.filePath("logo.png");
  QImage(40, 40, QImage::Format_RGB32).save(logoFile_);
  open();
  // A business with a GSTIN and a PAN shows the GSTIN.
  EXPECT_TRUE(controller()->isGstinSelected());
  EXPECT_EQ(edit(page(), "GSTIN*")->text(), "27ABCDE1234F1Z0");
  EXPECT_EQ(edit(page(), "Business Name*")->text(), "Asha Traders");
  EXPECT_EQ(edit(page(), "Phone Number")->text(), "9876543210");
  EXPECT_EQ(page()->findChild<QPlainTextEdit*>("Address*")->toPlainText(), "12 MG Road");
  EXPECT_EQ(edit(page(), "Area PIN*")->text(), "411001");
  EXPECT_EQ(page()->findChild<QLabel*>("cityState")->text(), "Pune,Maharashtra");
  EXPECT_EQ(items(page(), "organisationType"), (QStringList{"Proprietorship", "Private Limited Company"}));
  // The stored type ids are not in the server's lists: both drop-downs show their hints.
  EXPECT_TRUE(dropDown(page(), "organisationType")->hintShown());
  EXPECT_TRUE(dropDown(page(), "industryType")->hintShown());

  EXPECT_EQ(update(), "Please select a Organisation type");
  choose(page(), "organisationType", "Private Limited Company");
  EXPECT_EQ(update(), "Please select a Industry type");
  EXPECT_EQ(stored().constitution_id, std::nullopt);  // nothing stored so far

  choose(page(), "industryType", "Retail");
  type(page(), "Company Email", "accounts@asha.in");
  type(page(), "CIN", "U12345MH2020PTC123456789");  // 21 characters at most
  QTest::mouseClick(page()->findChild<QPushButton*>("addLogo"), Qt::LeftButton);
  EXPECT_EQ(update(), "Company Settings Updated Successfully");
  EXPECT_EQ(nav_->currentRoute(), "/start");

  const auto row = stored();
  EXPECT_EQ(row.constitution_id, 4);
  EXPECT_EQ(row.industry_id, 9);
  EXPECT_EQ(row.gstin, "27ABCDE1234F1Z0");
  EXPECT_EQ(row.pan, "ABCDE1234F");  // GSTIN chosen: the business keeps its PAN (the GSTIN's own)
  EXPECT_EQ(row.email, "accounts@asha.in");
  EXPECT_EQ(row.cin, "U12345MH2020PTC123456");
  EXPECT_EQ(row.logo, logoFile_.toStdString());
  const auto address = db::Address_detail().select().uuid().equals(*row.address_uuid).toSingleOrDefault();
  EXPECT_EQ(address.city, "Pune");
  EXPECT_EQ(address.state, "Maharashtra");
  EXPECT_EQ(address.pincode, 411001);
  // The data layer's business is the stored one at once.
  EXPECT_EQ(data::selectedBusiness().industry_id, 9);
  EXPECT_EQ(data::businessAddress().state, "Maharashtra");
}

// The stored profile fills the form while both lists are still awaited (a slow server holds
// neither the form nor the spinner's end behind the other list); the stored types are named
// once their lists come, and the spinner goes with the last of the three.
TEST_F(CompanySettingsTest, TheProfileShowsWhileTheListsAreAwaitedAndTheTypesAreNamedWhenTheyCome) {
  db::RE_ZARIRAROdb().executeWrite(
      {"UPDATE user_business SET constitution_id = 4, industry_id = 9 WHERE business_uuid = ?", {db_.businessUuid}});
  server_.hold = true;
  nav_->push(routes::companySettings);
  ASSERT_TRUE(QTest::qWaitFor([this] { return controller() && edit(page(), "Business Name*")->text() == "Asha Traders"; },
                              20000));
  settle();
  EXPECT_EQ(server_.answered.load(), 0);
  EXPECT_TRUE(controller()->isLoading());
  EXPECT_NE(page()->findChild<QWidget*>("loadingSpinner"), nullptr);
  EXPECT_EQ(edit(page(), "Area PIN*")->text(), "411001");
  EXPECT_TRUE(dropDown(page(), "organisationType")->hintShown());
  server_.hold = false;
  ASSERT_TRUE(QTest::qWaitFor([this] { return !controller()->isLoading(); }, 20000));
  settle();
  EXPECT_EQ(server_.answered.load(), 2);
  EXPECT_EQ(page()->findChild<QWidget*>("loadingSpinner"), nullptr);
  EXPECT_EQ(controller()->organisationTypeName(), "Private Limited Company");
  EXPECT_EQ(controller()->industryTypeName(), "Retail");
  EXPECT_FALSE(dropDown(page(), "organisationType")->hintShown());
  EXPECT_FALSE(dropDown(page(), "industryType")->hintShown());
  EXPECT_EQ(edit(page(), "Business Name*")->text(), "Asha Traders");
  // Stored as shown, without a choice made again.
  EXPECT_EQ(update(), "Company Settings Updated Successfully");
  EXPECT_EQ(stored().constitution_id, 4);
  EXPECT_EQ(stored().industry_id, 9);
}

// The PAN stored beside a GSTIN is the one the GSTIN holds (its characters 3 to 12): a GSTIN
// changed to another holder's does not keep the earlier PAN; one that holds no PAN (a UIN) keeps
// the stored PAN.
TEST_F(CompanySettingsTest, TheStoredPanIsTheOneTheTypedGstinHolds) {
  db::RE_ZARIRAROdb().executeWrite(
      {"UPDATE user_business SET constitution_id = 4, industry_id = 9 WHERE business_uuid = ?", {db_.businessUuid}});
  struct Case {
    const char* storedPan;
    const char* typedGstin;
    const char* pan;
  };
  const Case cases[] = {
      {"ABCDE1234F", "27ABCDE1234F1Z0", "ABCDE1234F"},  // the same holder: kept
      {"ABCDE1234F", "29PQRSX5678K1ZU", "PQRSX5678K"},  // another holder: its own PAN
      {"", "29PQRSX5678K1ZU", "PQRSX5678K"},            // none stored: the GSTIN's
      {"ABCDE1234F", "0717UNO00157UNO", "ABCDE1234F"},  // a GSTIN that holds no PAN: kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typedGstin);
    db::RE_ZARIRAROdb().executeWrite({"UPDATE user_business SET gstin = '27ABCDE1234F1Z0', pan = ? WHERE business_uuid = ?",
                                      {std::string(c.storedPan), db_.businessUuid}});
    open();
    ASSERT_TRUE(controller()->isGstinSelected());
    type(page(), "GSTIN*", c.typedGstin);
    EXPECT_EQ(update(), "Company Settings Updated Successfully");
    EXPECT_EQ(stored().gstin, c.typedGstin);
    EXPECT_EQ(stored().pan, c.pan);
  }
}

// A logo picked that is no ordinary file (nor a link to one), or too large, or no picture is refused at once with
// its reason (a FIFO named logo.png is never opened for reading, which would hold the window);
// the logo stays as it was.
TEST_F(CompanySettingsTest, APickedLogoThatIsNoOrdinaryPictureIsRefusedAtOnce) {
  QTemporaryDir dir;
  const QString picture = dir.filePath("real.png");
  QImage(40, 40, QImage::Format_RGB32).save(picture);
  const QString fifo = dir.filePath("logo.png");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString linked = dir.filePath("linked.png");
  ASSERT_TRUE(QFile::link(picture, linked));
  const QString linkedFifo = dir.filePath("piped.png");
  ASSERT_TRUE(QFile::link(fifo, linkedFifo));
  const QString large = dir.filePath("large.png");
  {
    QFile f(large);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize((std::int64_t{10} << 20) + 1));
  }
  const QString text = dir.filePath("notes.png");
  {
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
  }
  open();
  const QString before = controller()->logoPath();
  const struct {
    QString file;
    QString shown;
  } cases[] = {
      {fifo, "The file logo.png cannot be used: it is not an ordinary file"},
      {linkedFifo, "The file piped.png cannot be used: it is not an ordinary file"},
      {QStringLiteral("/dev/zero"), "The file zero cannot be used: it is not an ordinary file"},
      {large, "The file large.png is larger than 10 MB and cannot be used"},
      {text, "The file notes.png is not a picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    logoFile_ = c.file;
    QTest::mouseClick(page()->findChild<QPushButton*>("addLogo"), Qt::LeftButton);
    settle();
    EXPECT_EQ(takeSnackBars(&window_).join(" | "), c.shown);
    EXPECT_EQ(controller()->logoPath(), before);
  }
  // An ordinary picture is taken and drawn, named directly or through a link.
  for (const QString& taken : {linked, picture}) {
    SCOPED_TRACE(taken.toStdString());
    logoFile_ = taken;
    QTest::mouseClick(page()->findChild<QPushButton*>("addLogo"), Qt::LeftButton);
    settle();
    EXPECT_EQ(takeSnackBars(&window_).join(" | "), QString());
    EXPECT_EQ(controller()->logoPath(), taken);
  }
}

TEST_F(CompanySettingsTest, ChecksRunInOrderAndStopAtTheFirstFailure) {
  open();
  choose(page(), "organisationType", "Proprietorship");
  choose(page(), "industryType", "Automobile");
  struct Case {
    const char* option;  // "GSTIN", "PAN", "None"
    const char *id, *name, *email, *phone, *address, *pin;
    const char* message;
  } cases[] = {
      {"GSTIN", "", "Asha", "", "", "MG Road", "411001", "GSTIN  is missing"},
      {"PAN", "", "Asha", "", "", "MG Road", "411001", "PAN  is missing"},
      {"PAN", "ABCDE1234", "Asha", "", "", "MG Road", "411001", "Invalid PAN"},
      {"GSTIN", "27ABCDE1234F1Z", "", "", "", "", "", "Invalid GSTIN"},
      {"None", "", "", "x", "1", "", "", "Business Name is missing"},
      {"None", "", "Asha", "asha@", "1", "", "", "Invalid Email"},
      {"None", "", "Asha", "a@b.in", "987654321", "", "", "Invalid Mobile Number"},
      {"None", "", "Asha", "", "", "", "", "Address is missing"},
      {"None", "", "Asha", "", "", "MG Road", "", "Area PIN is missing"},
      {"None", "", "Asha", "", "", "MG Road", "41100", "Invalid Area PIN"},
      // Six digits the directory does not hold: the business would have no state.
      {"None", "", "Asha", "", "", "MG Road", "560999", "Area PIN not found. Please enter a valid Area PIN"},
  };
  for (const auto& c : cases) {
    tap(page(), c.option);
    if (QString(c.option) != "None") type(page(), QString(c.option) + "*", c.id);
    type(page(), "Business Name*", c.name);
    type(page(), "Company Email", c.email);
    type(page(), "Phone Number", c.phone);
    typeAddress(c.address);
    type(page(), "Area PIN*", c.pin);
    EXPECT_EQ(update().toStdString(), c.message) << c.message;
    EXPECT_EQ(nav_->currentRoute(), routes::companySettings);
  }
  EXPECT_EQ(stored().business_name, "Asha Traders");  // nothing was stored
}

TEST_F(CompanySettingsTest, RegistrationOptionsShapeTheIdFieldAndNoneStoresNeither) {
  open();
  EXPECT_EQ(edit(page(), "GSTIN*")->maxLength(), 15);
  tap(page(), "PAN");
  ASSERT_TRUE(page()->findChild<CustomTextFormField*>("PAN*"));
  EXPECT_EQ(edit(page(), "PAN*")->text(), "");  // switching empties the field
  QTest::keyClicks(edit(page(), "PAN*"), "abcde1234fgh");
  EXPECT_EQ(edit(page(), "PAN*")->text(), "ABCDE1234F");  // capitals, ten at most
  EXPECT_EQ(controller()->validate(), "");

  // The PIN's city and state show for six digits only.
  auto* pin = edit(page(), "Area PIN*");
  QTest::keyClick(pin, Qt::Key_Backspace);
  EXPECT_FALSE(page()->findChild<QLabel*>("cityState")->isVisible());
  QTest::keyClicks(pin, "1");
  EXPECT_EQ(page()->findChild<QLabel*>("cityState")->text(), "Pune,Maharashtra");
  // The towns of the post-office directory as well as the cities, in the states of today.
  const std::vector<std::pair<const char*, const char*>> places = {
      {"382330", "Ahmedabad,Gujarat"},
      {"334401", "Bikaner,Rajasthan"},
      {"505172", "Peddapalli,Telangana"},
      {"194101", "Leh,Ladakh"},
      {"396230", "Silvassa,Dadra and Nagar Haveli and Daman and Diu"},
  };
  for (const auto& [code, place] : places) {
    type(page(), "Area PIN*", code);
    EXPECT_TRUE(page()->findChild<QLabel*>("cityState")->isVisible()) << code;
    EXPECT_EQ(page()->findChild<QLabel*>("cityState")->text(), place) << code;
  }
  type(page(), "Area PIN*", "999999");  // not in the master list
  EXPECT_FALSE(page()->findChild<QLabel*>("cityState")->isVisible());

  tap(page(), "None");
  EXPECT_FALSE(page()->findChild<CustomTextFormField*>("PAN*"));
  EXPECT_FALSE(page()->findChild<CustomTextFormField*>("GSTIN*"));
  choose(page(), "organisationType", "Proprietorship");
  choose(page(), "industryType", "Automobile");
  // A PIN not in the list would leave the business without a state: refused, nothing stored.
  EXPECT_EQ(update(), "Area PIN not found. Please enter a valid Area PIN");
  type(page(), "Area PIN*", "194101");
  EXPECT_EQ(update(), "Company Settings Updated Successfully");
  const auto row = stored();
  EXPECT_EQ(row.gstin, "");
  EXPECT_EQ(row.pan, "");
  const auto address = db::Address_detail().select().uuid().equals(*row.address_uuid).toSingleOrDefault();
  EXPECT_EQ(address.pincode, 194101);
  EXPECT_EQ(address.city, "Leh");
  EXPECT_EQ(address.state, "Ladakh");
}

TEST_F(CompanySettingsTest, RefusedListsAreShownAndUpdateSaysWhatIsMissing) {
  server_.refuse = true;
  open();
  EXPECT_EQ(takeSnackBars(&window_), (QStringList{"Lists are not available", "Lists are not available"}));
  EXPECT_EQ(edit(page(), "Business Name*")->text(), "Asha Traders");  // the form is filled anyway
  EXPECT_EQ(update(), "Please select a Organisation type");
}

TEST_F(CompanySettingsTest, AFailedWriteIsShownAndKeepsTheFormAndTheSession) {
  db::RE_ZARIRAROdb().executeWrite(
      {"CREATE TRIGGER no_business_writes BEFORE UPDATE ON user_business BEGIN SELECT RAISE(ABORT, 'read only'); END", {}});
  const auto before = data::selectedBusiness();
  open();
  choose(page(), "organisationType", "Proprietorship");
  choose(page(), "industryType", "Automobile");
  type(page(), "Business Name*", "Asha Motors");
  kv::platform::CapturedLog log;
  EXPECT_EQ(update(), "Company settings could not be saved");  // the database's own words go to the log only
  EXPECT_TRUE(log.contains("read only"));
  EXPECT_EQ(nav_->currentRoute(), routes::companySettings);
  EXPECT_EQ(edit(page(), "Business Name*")->text(), "Asha Motors");
  EXPECT_TRUE(page()->findChild<QPushButton*>("updateButton")->isEnabled());
  EXPECT_EQ(data::selectedBusiness().toMap(), before.toMap());
  EXPECT_EQ(stored().business_name, "Asha Traders");
}

TEST_F(CompanySettingsTest, BackClearsTheFormAndStoresNothing) {
  open();
  type(page(), "Business Name*", "Changed");
  QTest::mouseClick(page()->findChild<AppBackButton*>(), Qt::LeftButton);
  settle();
  // The change is not lost unasked: "Discard changes?" first, and only "Discard" leaves.
  QWidget* asking = page()->window()->findChild<QWidget*>(QStringLiteral("discardChangesDialog"));
  ASSERT_TRUE(asking && asking->isVisible()) << "the back arrow left a changed page without asking";
  EXPECT_EQ(nav_->currentRoute(), routes::companySettings);
  auto* discard = asking->findChild<QPushButton*>(QStringLiteral("discardChanges"));
  ASSERT_TRUE(discard);
  QTest::mouseClick(discard, Qt::LeftButton);
  settle();
  EXPECT_EQ(nav_->currentRoute(), "/start");
  EXPECT_EQ(stored().business_name, "Asha Traders");
}

}  // namespace
}  // namespace kv::app
