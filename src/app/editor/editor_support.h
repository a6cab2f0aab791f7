#pragma once
// What the document editor's controllers share: the base that shows their messages, the
// reading of typed numbers, and the lists the pickers load from the business database.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "data/drop_downs.h"
#include "db/value.h"
#include "ledger/numbering.h"
#include "shell/observable.h"
#include "shell/snack_bar.h"

namespace kv::app {
class MetaDataBloc;
}

namespace kv::app::editor {

// A page controller whose messages go to a snack bar over its view (the root window while it
// has none). Every message is also announced by messageShown.
class EditorController : public Controller {
  Q_OBJECT
 public:
  using Controller::Controller;
  QPointer<QWidget> view;  // the view the controller's messages appear over
  // Found in onInit (the root's holder) unless given before.
  MetaDataBloc* metaDataBloc = nullptr;

  void showMessage(const QString& text, SnackBarTypes type = SnackBarTypes::error);

 signals:
  void messageShown(const QString& text, kv::app::SnackBarTypes type);

 protected:
  // metaDataBloc, found now when it was not given.
  MetaDataBloc* metaData();
};

// A list held by an observable value: every set notifies (the elements have no equality).
template <class T>
struct RxList : std::vector<T> {
  RxList() = default;
  RxList(std::vector<T> list) : std::vector<T>(std::move(list)) {}  // NOLINT: implicit on purpose
  friend bool operator==(const RxList&, const RxList&) = delete;
};

// A typed number: the text without blanks, commas and "₹", read as a decimal; none when it is
// empty or no number (the arithmetic then counts it as 0).
std::optional<double> readNumber(const QString& text);
// A number as plain decimal text: the shortest form that reads back, ".0" on whole numbers
// (2 gives "2.0").
QString plainDecimal(double value);
inline QString plainDecimal(const std::optional<double>& value) { return value ? plainDecimal(*value) : QString(); }

// The number the document series suggests (or a stored document's own number).
using TxnNumber = ledger::TxnNumber;

// A party as the pickers show it. Every key may be absent.
struct PartyDropDownModel {
  std::optional<std::string> uuid;  // none only on "+ Add Party"
  std::optional<std::string> name;
  std::optional<std::string> party_code;
  std::optional<std::string> address_uuid;
  std::optional<std::string> mobile;
  std::optional<std::string> gstin;
  std::optional<std::string> pan;
  std::optional<double> discount_value;
  std::optional<std::string> discount_type;
  std::optional<std::string> place_of_supply;  // the party's state name: its GSTIN's, else its address's

  static PartyDropDownModel fromMap(const Json& map);
  static PartyDropDownModel addParty();  // "+ Add Party"
};

// The lists the editors' pickers load. They run queries: call them on the database worker (the
// parties: PartyChoices::read).
namespace sources {
// The active cash, bank and liability accounts of the selected business, in table order.
std::vector<data::AccountDropDownModel> accountDropDown();
}  // namespace sources

}  // namespace kv::app::editor
