#pragma once
// The views of the document settings: the settings drawer of a transaction listing (five
// switches and "More Settings"), the "More Settings" page with every tile, and the tile rows.
#include <functional>

#include <QAbstractButton>
#include <QWidget>

#include "editor/settings_controller.h"

namespace kv::app {
class RouteTable;
}

namespace kv::app::editor {

// A pill-shaped on/off switch.
class SwitchButton : public QAbstractButton {
  Q_OBJECT
 public:
  explicit SwitchButton(bool on, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 22}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A settings row: the label (grey, medium), an information icon and a switch.
QWidget* customListItem(const QString& label, bool value, std::function<void(bool)> onChanged,
                        QWidget* parent = nullptr);

// The title row of the tiles: the title (grey, 14), the information icon, then the control
// (none: the row ends with the icon).
QWidget* tileRow(const QString& title, QWidget* control, QWidget* parent = nullptr);
// The rounded "Coming Soon" badge of features not offered yet.
QWidget* comingSoonBadge();

// The drawer: the controller's title with a cancel icon, the five switches of the first header
// of tempData, and "More Settings". `onClose` runs when its cancel icon is used; `onMore` opens
// the page (the host reopens the drawer when the page closes).
class AddCommonJournalSettingsDrawer : public QWidget {
  Q_OBJECT
 public:
  AddCommonJournalSettingsDrawer(AddCommonJournalSettingsController* controller, std::function<void()> onClose,
                                 std::function<void()> onMore, QWidget* parent = nullptr);
  void rebuild();

 private:
  AddCommonJournalSettingsController* controller_;
  std::function<void()> onClose_;
  std::function<void()> onMore_;
};

// The "More Settings" page: every header of tempData with its tiles.
class AddCommonJournalSettings : public QWidget {
  Q_OBJECT
 public:
  explicit AddCommonJournalSettings(AddCommonJournalSettingsController* controller, QWidget* parent = nullptr);
};

// Adds "/common-journal/more-settings" (argument: the AddCommonJournalSettingsController).
void registerSettingsRoutes(RouteTable& table);

}  // namespace kv::app::editor

Q_DECLARE_METATYPE(kv::app::editor::AddCommonJournalSettingsController*)
