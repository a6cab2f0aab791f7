#pragma once
// "/coa-settings": the chart of accounts settings page, two collapsible sections ("Sales" and
// "Purchase") over one list of rows with drop-down choices. Nothing is read or stored: the
// choices live as long as the page.
#include <functional>
#include <memory>
#include <tuple>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace kv::app {
class RouteContext;
}

namespace kv::app::accounts {

struct SettingDetail {
  QString title;
  std::optional<QStringList> options;
  std::optional<QString> value;
  std::optional<std::vector<std::shared_ptr<SettingDetail>>> children;

  // The chosen value, or the empty text.
  QString toString() const { return value.value_or(QString()); }
};
using SettingRows = std::vector<std::shared_ptr<SettingDetail>>;

// The rows of the page, made afresh: each row with its own four choices.
SettingRows coaSettingRows();

// One collapsible section: a header band with the title and an arrow, and the rows while open.
class AllSettingsRow : public QWidget {
  Q_OBJECT
 public:
  AllSettingsRow(const QString& title, SettingRows rows, std::function<void()> onChanged, QWidget* parent = nullptr);
  bool expanded() const { return expanded_; }
  void toggle();
  // Draws the rows again from their values.
  void refresh();
  // Chooses `value` on the shown row of that title at that depth (0: top level); false when none.
  bool choose(const QString& rowTitle, int depth, const QString& value);
  // The value each shown drop-down shows, as "title=value" in order ("  " per depth).
  QStringList shownValues() const;

 private:
  void addRows(const SettingRows& rows, QVBoxLayout* column, int depth);

  QString title_;
  SettingRows rows_;
  std::function<void()> onChanged_;
  bool expanded_ = false;
  QWidget* body_;
  QWidget* arrow_;
  QStringList shown_;
  std::vector<std::tuple<QString, int, std::shared_ptr<SettingDetail>>> choosable_;
};

class COASettings : public QWidget {
  Q_OBJECT
 public:
  explicit COASettings(QWidget* parent = nullptr);
  AllSettingsRow* sales() const { return sales_; }
  AllSettingsRow* purchase() const { return purchase_; }

  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  SettingRows rows_;
  AllSettingsRow* sales_;
  AllSettingsRow* purchase_;
};

}  // namespace kv::app::accounts
