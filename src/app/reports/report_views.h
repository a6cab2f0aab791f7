#pragma once
// Small pieces shared by the report screens: their icons, a text label and the period fields.
#include <functional>

#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "shell/observable.h"

namespace kv::app {
class DialogOverlay;
}

namespace kv::app::reports {

// Registers the reports' icons (once); a report icon's path, e.g. reportIcon("download").
QString reportIcon(const QString& name);


// A flat 40 by 40 button showing a 24 by 24 icon in the title colour.
QPushButton* iconButton(const QString& iconPath, const QString& objectName, QWidget* parent = nullptr);

// The bordered, rounded box of a period field: 52 high, a light grey one-pixel border.
void stylePeriodBox(QFrame* box);
// The grey 24 by 24 calendar icon at the right of a period field.
QLabel* calendarIcon(QWidget* parent);

// A period field: the first and the last date ("dd MMM, yy") with an arrow between them and the
// calendar icon, following the two dates; a tap opens the date-range picker, and a picked range
// goes to `pick` (first day, last day).
class PeriodField : public QFrame {
  Q_OBJECT
 public:
  PeriodField(const QString& objectName, Rx<QDateTime>& from, Rx<QDateTime>& to,
              std::function<void(QDate, QDate)> pick, QWidget* parent = nullptr);
  QString fromText() const { return from_->text(); }
  QString toText() const { return to_->text(); }
  DialogOverlay* openPicker();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void(QDate, QDate)> pick_;
  QLabel* from_;
  QLabel* to_;
};

}  // namespace kv::app::reports
