#pragma once
// The main menu: the business with the "Enable Sync" switch, the top-level entries and their
// sections of sub-entries, and the product logo with the version. On phones and tablets it is
// the home screen's drawer; on desktop types the shell shows it beside the screens. "Logout"
// opens the logout dialog, which follows the sign-in state holder to the sign-in screen. The
// keyboard reaches it by F6 or F10 (shell/regions.h); Tab goes round it, the arrows walk its rows.
#include <functional>
#include <map>
#include <vector>

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "home/dashboard_bloc.h"
#include "shell/observable.h"

class QKeyEvent;
class QLabel;
class QVBoxLayout;

namespace kv::app {
class Navigator;
struct BackupConflict;
namespace login {
class LoginBloc;
}
}  // namespace kv::app

namespace kv::app {
class HeldWork;
}

namespace kv::app::home {

// The business avatar: the logo file scaled to cover a circle when the path names an existing
// file, otherwise the initial in upper case, white on the avatar's blue.
QWidget* showAppLogo(const QString& logoPath, const QString& initial, int size = 40, QWidget* parent = nullptr);
// The first letter of a name ("" for an empty name).
QString initialOf(const std::string& name);

// Where a menu entry leads.
struct MenuTarget {
  enum class Rule { none, dashboard, onTop };
  Rule rule = Rule::none;
  QString route;
  QVariant argument;
  bool refreshOnReturn = false;
};

struct SubEntry {
  QString label;
  QString key;
  MenuTarget target;
};

struct MenuEntry {
  QString title;
  QString icon;
  enum class Kind { dashboard, section, sectionThenGo, select, logout } kind = Kind::select;
  bool chevron = false;
  MenuTarget target;            // "Journal", "Inventory", "Party", "Chart Of Accounts"
  std::vector<SubEntry> subEntries;
};

// The entries in menu order.
const std::vector<MenuEntry>& menuEntries();

// The dashboard rule: the stack brought back to "/dashboard" (when it is not on top), then the
// target pushed above it. `onReturn` runs when the target is closed.
void pushByDashboardRule(Navigator& navigator, const QString& route, const QVariant& argument,
                         std::function<void()> onReturn = {});

// The menu's state and actions, drivable without widgets.
class HomeDrawerController : public Controller {
  Q_OBJECT
 public:
  explicit HomeDrawerController(DashBoardBloc* bloc, QObject* parent = nullptr);

  Rx<QString> selectedEntry{QStringLiteral("Dashboard")};
  Rx<QString> selectedSubEntry;
  Rx<bool> syncEnabled{false};
  bool isOpen(const QString& section) const;
  Rx<bool>& openFlag(const QString& section);

  // A tap on a top-level entry or a sub-entry. `closeDrawer` is run by "Import Party" on phones
  // and tablets; `openLogout` by "Logout".
  void tapEntry(const MenuEntry& entry, Navigator* navigator, std::function<void()> openLogout = {});
  void tapSubEntry(const SubEntry& sub, Navigator* navigator, std::function<void()> closeDrawer = {});
  // Highlights the entry (and the section with its sub-entry) of the topmost route of the stack
  // that the menu leads to or that belongs to an entry (a party's details to "Party", an editor
  // to its listing, a payment form to "Payment"), opening that section; "Dashboard" when none is. `names` and
  // `arguments` run from the bottom of the stack to its top.
  void followStack(const std::vector<QString>& names, const std::vector<QVariant>& arguments);

  // The switch turned to a value: shown at once, stored under isSyncOn, then the connectivity
  // watcher started or stopped.
  void setSync(bool on);

  DashBoardBloc* bloc() const { return bloc_; }

 private:
  void toggleSection(const QString& title);
  // Highlights the entry leading to the route with this argument; false when none does.
  bool select(const QString& name, const QVariant& argument);
  void go(const MenuTarget& target, Navigator* navigator);

  QPointer<DashBoardBloc> bloc_;
  std::map<QString, std::unique_ptr<Rx<bool>>> open_;
};

class HomeDrawer : public QWidget {
  Q_OBJECT
 public:
  explicit HomeDrawer(DashBoardBloc* bloc = nullptr, QWidget* parent = nullptr);
  HomeDrawerController* controller() const { return controller_; }
  // What "Import Party" runs first on phones and tablets (the drawer's host closes it).
  void setCloseDrawer(std::function<void()> close) { closeDrawer_ = std::move(close); }

  // The navigator the entries act on: the one holding the menu, else the root view's.
  Navigator* navigator() const;

  // As wide as its entries need beside the scroll bar, which always stands.
  QSize minimumSizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void buildHeader(const StatePtr& state);
  void buildEntries();
  // The keys of the menu's rows: Up and Down (Home, End) move between the rows in sight, Right
  // opens a section and then goes into it, Left goes back to the section and then closes it,
  // Enter and Space run the row.
  bool menuKey(QWidget* row, QKeyEvent* event);
  // The entries and the rows of the open sections, in order.
  std::vector<QWidget*> reachableRows() const;

  HomeDrawerController* controller_;
  QWidget* header_;
  QVBoxLayout* headerLayout_;
  QWidget* entries_;
  std::function<void()> closeDrawer_;
  QPointer<Navigator> followed_;
  // What the header was built from (empty while it is not built): the business's name, logo and
  // e-mail and the user's mobile.
  QStringList headerShows_;
};

// The logout confirmation: "Are you sure you want to log out" with "Back" (or Esc) and "Log out"; while
// the sign-in holder logs off, a progress indicator with its message; once signed out the whole
// stack is replaced by "/login".
class LogOutDialog : public QWidget {
  Q_OBJECT
 public:
  explicit LogOutDialog(login::LoginBloc& bloc, Navigator* navigator, QWidget* parent = nullptr);
  // Opens the dialog over the window holding `context`; a tap outside does not close it.
  static LogOutDialog* open(QWidget* context, login::LoginBloc& bloc, Navigator* navigator);

 signals:
  void closeRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void render(const StatePtr& state);
  // The cloud backup moved on: which book to keep.
  void renderConflict(const BackupConflict& conflict);
  // The focus on the state's first button, else on the dialog.
  void focusFirstButton();
  // "Log out": work under way stopped first, then the sign-in holder logs off.
  void confirmLogout(bool uploadFirst);
  // A progress indicator with `text` in place of the question.
  void renderLoading(const QString& text);
  login::LoginBloc& bloc_;
  QPointer<HeldWork> held_;  // work under way held while the question is open
  QPointer<Navigator> navigator_;
  QVBoxLayout* layout_;
};

}  // namespace kv::app::home
