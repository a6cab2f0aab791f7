/*
 * Builds the small widgets the report screens share: icon paths, flat icon buttons, the period box
 * and its calendar icon, and the field that shows a period. Dates flow one way through the field:
 * its labels follow the two observed dates, while a picked range goes only to the callback. The
 * labels therefore change once the callback's owner sets those dates, not when the picker closes.
 */
#include "reports/report_views.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>

#include "shell/formats.h"
#include "shell/theme.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares an external function, which would
// not be found at link time from inside one.
static void initReportResources() { Q_INIT_RESOURCE(reports); }

namespace kv::app::reports {

QString reportIcon(const QString& name) {
  // The static's initializer runs on the first call only, so both resource sets are registered
  // before a path is returned.
  static const bool registered = [] {
    initResources();
    initReportResources();
    return true;
  }();
  (void)registered;
  return iconPath(QStringLiteral("reports/") + name);
}

QPushButton* iconButton(const QString& path, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setIcon(svgIcon(path, QSize(24, 24), argb(AppColors::titleColor)));
  button->setIconSize(QSize(24, 24));
  button->setFixedSize(40, 40);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  // The hover radius is half the fixed 40-pixel side, so the highlight is a circle; change the two
  // together.
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                       "QPushButton:hover { background: rgba(0, 0, 0, 15); border-radius: 20px; }"));
  return button;
}

void stylePeriodBox(QFrame* box) {
  box->setFixedHeight(52);
  box->setCursor(Qt::PointingHandCursor);
  box->setAttribute(Qt::WA_StyledBackground, true);
  setRole(box, StyleRole::card);
}

QLabel* calendarIcon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  // Rendered at the parent's pixel ratio to stay sharp on dense screens, so the parent must not be
  // null.
  icon->setPixmap(svgPixmap(iconPath(QStringLiteral("calendar")), QSize(24, 24), argb(AppColors::grey300),
                            parent->devicePixelRatioF()));
  return icon;
}

PeriodField::PeriodField(const QString& objectName, Rx<QDateTime>& from, Rx<QDateTime>& to,
                         std::function<void(QDate, QDate)> pick, QWidget* parent)
    : QFrame(parent), pick_(std::move(pick)) {
  setObjectName(objectName);
  stylePeriodBox(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 12, 0);
  row->setSpacing(12);
  from_ = textLabel({}, AppText::body.sized(16), this);
  from_->setObjectName(QStringLiteral("periodFrom"));
  to_ = textLabel({}, AppText::body.sized(16), this);
  to_->setObjectName(QStringLiteral("periodTo"));
  auto* arrow = new QLabel(this);
  arrow->setPixmap(svgPixmap(reportIcon(QStringLiteral("date_arrow")), QSize(18, 18), argb(AppColors::grey300),
                             devicePixelRatioF()));
  row->addWidget(from_);
  row->addWidget(arrow);
  row->addWidget(to_);
  row->addStretch(1);
  row->addWidget(calendarIcon(this));
  auto showFrom = [this](const QDateTime& d) { from_->setText(formatDate(d, dayBookDateFormat)); };
  auto showTo = [this](const QDateTime& d) { to_->setText(formatDate(d, dayBookDateFormat)); };
  // Fills the labels with the current dates; the listeners below take care of later changes.
  showFrom(from());
  showTo(to());
  from.listen(this, showFrom);
  to.listen(this, showTo);
  // A Tab stop: Enter, Space, Alt+Down or F4 open the range picker, as a click does; a digit
  // opens it too and starts the first day typed there.
  setFocusPolicy(Qt::StrongFocus);
  openOnKeys(this, [this] { openPicker(); });
  openOnDigits(this);
}

DialogOverlay* PeriodField::openPicker() {
  // The guarded pointer turns null if the field is destroyed while the picker is open, and a late
  // answer is then dropped. An answer without a range leaves the period as it was.
  return showDateRangePicker(this, [self = QPointer<PeriodField>(this)](std::optional<DateRange> r) {
    if (r && self && self->pick_) self->pick_(r->first, r->second);
  });
}

void PeriodField::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) openPicker();
  QFrame::mouseReleaseEvent(event);
}

}  // namespace kv::app::reports
