#pragma once
// "/settings/series-settings": how each module's document numbers are composed (prefix, start
// number, suffix, year and month styles, and the display style that orders them), with a live
// preview of every display style. One txn_series_setting row per module of the selected
// business, read and stored through the numbering series of the transaction engine.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "shell/bloc.h"
#include "data/result.h"
#include "db/records.h"
#include "shell/observable.h"

class QTabBar;

namespace kv::app {

class RouteTable;

namespace series {

// Events of SeriesSettingsBloc.
struct FetchSettings : BlocEvent {
  explicit FetchSettings(std::string code) : moduleType(std::move(code)) {}
  std::string moduleType;
};
struct AddSettings : BlocEvent {
  explicit AddSettings(db::Txn_series_setting row) : setting(std::move(row)) {}
  db::Txn_series_setting setting;
};
struct UpdateSettings : BlocEvent {
  explicit UpdateSettings(db::Txn_series_setting row) : setting(std::move(row)) {}
  db::Txn_series_setting setting;
};

// States of SeriesSettingsBloc.
struct UnInitializedSettings : BlocState {};
struct FetchingSettings : BlocState {};
struct FetchedSettings : BlocState {
  explicit FetchedSettings(db::Txn_series_setting row) : setting(std::move(row)) {}
  db::Txn_series_setting setting;  // no uuid when the module has no row yet
};
struct SavingSettings : BlocState {};
struct SavedSettingsState : BlocState {};
// A save (or a fetch) failed, with the reason; FetchedSettings follows with the row shown before,
// so the form comes back with what was typed.
struct SettingsFailed : BlocState {
  explicit SettingsFailed(std::string text) : message(std::move(text)) {}
  std::string message;
};

}  // namespace series

// The application-wide state holder of the series screen.
class SeriesSettingsBloc : public BlocBase {
  Q_OBJECT
 public:
  // The two core calls, both run on the database worker (by default the engine's
  // SeriesSettingsDao::getSettingsByModuleType and SeriesSettingService::saveSeriesSettings).
  struct Store {
    std::function<db::Txn_series_setting(const std::string& moduleType)> fetch;
    std::function<data::Result<db::Txn_series_setting>(const db::Txn_series_setting&)> save;
  };
  explicit SeriesSettingsBloc(Store store = {}, QObject* parent = nullptr);

 private:
  void saveRow(const db::Txn_series_setting& row);
  Store store_;
  db::Txn_series_setting lastFetched_;
};

// One entry of the screen's module tree: a tab (with its documents, or itself a module) or a
// document of a tab.
struct SeriesSettingDetail {
  QString title;
  QString code;  // empty for a tab that has documents
  std::vector<SeriesSettingDetail> children;
};

// The values of the screen, the preview of every display style and the rules of a save.
class SeriesSettingsScreenState : public Controller {
  Q_OBJECT
 public:
  explicit SeriesSettingsScreenState(SeriesSettingsBloc* bloc, QObject* parent = nullptr);

  // The five tabs and their documents, in screen order.
  static const std::vector<SeriesSettingDetail>& tabs();
  // The display-style keys in the order the style list shows them.
  static const QStringList& displayStyleKeys();
  static const QStringList& yearStyles();
  static const QStringList& monthStyles();

  // The first fetch ("INV") and the first previews.
  void start();
  // A tab or a document chip chosen: the form is emptied and the module fetched.
  void selectTab(int index);
  void selectDocument(int index);
  // The module code of the selected document (or tab).
  QString moduleCode() const;

  // Each time the form is built from a FetchedSettings state.
  void showFetched(const db::Txn_series_setting& row);
  // Runs the save rules; empty when the row was handed to the state holder, else the message.
  QString save();
  void resetForm();

  // The parts of a preview, followed by "/" (or, with `last`, by nothing).
  QString getPrefix() const;
  QString getStartNumber() const;
  QString getSuffix(bool last = false) const;
  QString getMonth(bool last = false) const;
  QString getYear(bool last = false) const;
  // Rebuilds `styles` from the current values.
  void styleList();
  // The preview of a display style (empty for an unknown key).
  QString preview(const QString& key) const;
  // A preview without its placeholders: the number a save checks.
  static QString composedNumber(const QString& preview);

  int tabIndex = 0;
  int documentIndex = 0;
  Rx<QString> prefix;
  Rx<QString> startNumber;
  Rx<QString> suffix;
  Rx<QString> yearStyle;
  Rx<QString> monthStyle;
  Rx<QString> displayStyle;
  // Display-style key and its preview, in the style list's order.
  Rx<std::vector<std::pair<QString, QString>>> styles;
  std::optional<db::Txn_series_setting> fetchedSetting;

 private:
  SeriesSettingsBloc* bloc_;
  std::optional<std::string> lastShownUuid_;  // the row of the last form built
};

class SeriesSettings : public QWidget {
  Q_OBJECT
 public:
  explicit SeriesSettings(SeriesSettingsBloc* bloc, QWidget* parent = nullptr);
  SeriesSettingsScreenState* state() const { return state_; }

 private:
  void buildChips();
  void buildForm(const StatePtr& state);
  SeriesSettingsBloc* bloc_;
  SeriesSettingsScreenState* state_;
  QTabBar* tabBar_ = nullptr;
  QWidget* chips_ = nullptr;
  QWidget* formArea_ = nullptr;
};

// Adds "/settings/series-settings".
void registerSeriesSettingsRoute(RouteTable& table);

}  // namespace kv::app
