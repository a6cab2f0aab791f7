#pragma once
// The two searchable pickers of the account and group editors, shown as dialogs: account types
// in sections by master name, and top-level groups in sections by type name (with their
// sub-groups under them when asked). They only report the tapped choice; the caller closes the
// dialog and keeps the choice.
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "accounts/chart_of_account_bloc.h"

class QLineEdit;
class QVBoxLayout;

namespace kv::app {
class DialogOverlay;
}

namespace kv::app::accounts {

// The type sections the search leaves: per section the types whose name holds the text; a
// section without such types is kept whole when its master name holds the text, else dropped.
std::vector<SearchAccountType> filterTypeSections(const std::vector<SearchAccountType>& types, const std::string& text);

// What the group picker shows for a search text: the sections, and the sub-groups laid out
// under their parents (the search may have narrowed them).
struct GroupPickerView {
  std::vector<SearchAccountGroup> sections;
  std::vector<db::Chart_of_accounts_group> subGroups;
};
GroupPickerView filterGroupSections(const std::vector<SearchAccountGroup>& groups,
                                    const std::vector<db::Chart_of_accounts_group>& subGroups, bool showSubGroups,
                                    const std::string& text);

// Two uuids that are both there and equal.
inline bool sameUuid(const std::optional<std::string>& a, const std::optional<std::string>& b) { return a && b && *a == *b; }

// The sub-groups of `list` whose parent is `group`, in list order.
std::vector<db::Chart_of_accounts_group> subGroupsOf(const db::Chart_of_accounts_group& group,
                                                     const std::vector<db::Chart_of_accounts_group>& list);

// The frame both pickers share: header band with the title, a search field, the sections. The
// keys stay in the search field: Up and Down move a current row (shown on the pale blue), Enter
// chooses it (the first row when none is current).
class PickerFrame : public QWidget {
  Q_OBJECT
 public:
  PickerFrame(const QString& title, const QString& searchHint, QWidget* parent = nullptr);
  QLineEdit* searchField() const { return search_; }
  // The shown entries' texts in order (captions and rows), for tests and accessibility.
  QStringList shownTexts() const;
  // Taps the shown row whose text is `text` (the first of that text); false when there is none.
  bool tapRow(const QString& text);
  // The row the keys have made current (-1: none), among the rows shown.
  int currentRow() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Empties the list and starts filling it again.
  void clearList();
  void addCaption(const QString& text);
  // A row in the text colour, or grey (a parent).
  enum class RowStyle { plain, grey };
  void addRow(const QString& text, int indent, RowStyle style, std::function<void()> onTap);
  void addEmptyState(const QString& message);
  void finishList();
  virtual void refill() = 0;

 private:
  std::vector<QWidget*> rowWidgets() const;
  void markCurrent(int index);
  QLineEdit* search_;
  QWidget* list_;
  QVBoxLayout* rows_;
  int current_ = -1;
};

class SearchableTypeDropDown : public PickerFrame {
  Q_OBJECT
 public:
  SearchableTypeDropDown(std::vector<SearchAccountType> types, std::function<void(const data::COAType&)> onSelected,
                         QWidget* parent = nullptr);

 protected:
  void refill() override;

 private:
  std::vector<SearchAccountType> types_;
  std::function<void(const data::COAType&)> onSelected_;
};

class SearchableGroupDropDown : public PickerFrame {
  Q_OBJECT
 public:
  SearchableGroupDropDown(const QString& title, std::vector<SearchAccountGroup> groups,
                          std::vector<db::Chart_of_accounts_group> subGroups, bool showSubGroups,
                          std::function<void(const db::Chart_of_accounts_group&)> onSelected,
                          QWidget* parent = nullptr);

 protected:
  void refill() override;

 private:
  std::vector<SearchAccountGroup> groups_;
  std::vector<db::Chart_of_accounts_group> subGroups_;
  bool showSubGroups_;
  std::function<void(const db::Chart_of_accounts_group&)> onSelected_;
};

// Opens a picker as a dialog over the window of `context`; tapping outside closes it.
DialogOverlay* showPicker(QWidget* context, PickerFrame* picker);

}  // namespace kv::app::accounts
