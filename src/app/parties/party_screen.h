#pragma once
// The party list screen: the search box, the cards (phones and tablets) or the table (desktop
// types), the add button and the settings drawer of the "PARTY" switches.
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "parties/party_controller.h"

class QVBoxLayout;
class QTableWidget;

namespace kv::app {

class EdgeSheet;

class PartyScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PartyScreen(PartyController* controller, QWidget* parent = nullptr);
  PartyController* controller() const { return controller_; }
  QLineEdit* searchField() const { return search_; }
  // Opens the settings drawer; closing it stores the switches.
  EdgeSheet* openSettingsDrawer();
  void popupButtonAction(const QString& action, const std::string& ledgerUuid, const std::string& name,
                         const std::string& uuid) {
    controller_->popupButtonAction(action, ledgerUuid, name, uuid);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildBody();
  QWidget* card(const PartyListingItem& row);
  QWidget* table();
  QWidget* rowMenuButton(const PartyListingItem& row, bool desktop);

  PartyController* controller_;
  QLineEdit* search_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
  QPointer<QTableWidget> table_;
};

// The drawer's content: the header with its close button and the seven switches.
class SideDrawer : public QWidget {
  Q_OBJECT
 public:
  SideDrawer(PartyController* controller, std::function<void()> onClose, QWidget* parent = nullptr);
};

}  // namespace kv::app
