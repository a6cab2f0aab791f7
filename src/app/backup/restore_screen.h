#pragma once
// "/backup-restore": in the application ("Backup & Restore") the backup rows and the backups to
// restore from; during onboarding ("Restore") the backups only, and back signs the half-finished
// sign-in out. A restore is asked for confirmation first: it replaces the data on this machine.
#include <QWidget>

class QVBoxLayout;
class QStackedLayout;

namespace kv::app {

class BusyView;
struct BackupConflict;

namespace backup {

class RestoreBackupBloc;
struct FileDetail;

class RestoreScreen : public QWidget {
  Q_OBJECT
 public:
  RestoreScreen(RestoreBackupBloc& bloc, bool inApp, QWidget* parent = nullptr);

  bool inApp() const { return inApp_; }
  QString title() const;
  // The user's uuid whose backups are listed.
  std::string userUuid() const;
  // A tap on the n-th entry of the list: asks, then restores.
  void tapEntry(int index);
  void back();

 private:
  void rebuild();
  // The row that has the focus as work starts (a backup, the list read again) is noted; once the
  // rows are shown again the focus goes back to it (by its title, else its place) unless the user
  // has made a key or click meanwhile.
  void holdFocusedRow();
  void giveFocusBack(int tries = 0);
  // The cloud backup moved on since this computer last restored or backed up.
  void askWhichBookToKeep(const BackupConflict& conflict);

  RestoreBackupBloc& bloc_;
  bool inApp_;
  QStackedLayout* stack_;
  BusyView* busy_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QString heldRow_;
  int heldPlace_ = -1;
  quint64 heldAt_ = 0;
  bool holding_ = false;
};

}  // namespace backup
}  // namespace kv::app
