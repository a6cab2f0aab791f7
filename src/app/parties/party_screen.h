#pragma once
// The party list screen: the search box, the cards (phones and tablets) or the table (desktop
// types) over one model of the rows, the add button and the settings drawer of the "PARTY"
// switches.
#include <QLineEdit>
#include <QWidget>

class QMenu;

#include "parties/party_controller.h"

class QStackedWidget;
class QTableView;

namespace kv::app {

class CardGridView;
class EdgeSheet;
class PartyListModel;

class PartyScreen : public QWidget {
  Q_OBJECT
 public:
  explicit PartyScreen(PartyController* controller, QWidget* parent = nullptr);
  PartyController* controller() const { return controller_; }
  QLineEdit* searchField() const { return search_; }
  // The desktop table and the cards' list (only the one of the screen type is shown).
  QTableView* table() const { return table_; }
  CardGridView* cards() const { return cards_; }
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
  QWidget* card(const PartyListingItem& row) const;
  QWidget* makeTable();
  QWidget* makeCards();
  // The entries of a row's menu; each runs popupButtonAction with the row.
  void fillRowMenu(QMenu* menu, const PartyListingItem& row);

  PartyController* controller_;
  QLineEdit* search_;
  QStackedWidget* body_;
  PartyListModel* model_;
  QWidget* progress_;
  QWidget* empty_;
  QTableView* table_ = nullptr;
  QWidget* tablePage_ = nullptr;
  CardGridView* cards_ = nullptr;
  QString shownSearch_;  // the search whose rows the list shows
};

// The drawer's content: the header with its close button and the seven switches.
class SideDrawer : public QWidget {
  Q_OBJECT
 public:
  SideDrawer(PartyController* controller, std::function<void()> onClose, QWidget* parent = nullptr);
};

}  // namespace kv::app
