#include "reports/report_views.h"

#include "theme.h"

static void initReportResources() { Q_INIT_RESOURCE(reports); }

namespace kv::app::reports {

QString reportIcon(const QString& name) {
  static const bool registered = [] {
    initResources();
    initReportResources();
    return true;
  }();
  (void)registered;
  return iconPath(QStringLiteral("reports/") + name);
}

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, unsigned color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(appFont(pixelSize, weight));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  return label;
}

QPushButton* iconButton(const QString& path, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(objectName);
  button->setIcon(svgIcon(path, QSize(24, 24), argb(AppColors::titleColor)));
  button->setIconSize(QSize(24, 24));
  button->setFixedSize(40, 40);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                       "QPushButton:hover { background: rgba(0, 0, 0, 15); border-radius: 20px; }"));
  return button;
}

void stylePeriodBox(QFrame* box) {
  box->setFixedHeight(52);
  box->setCursor(Qt::PointingHandCursor);
  box->setAttribute(Qt::WA_StyledBackground, true);
  box->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid %2; border-radius: 8px; }")
                         .arg(box->objectName(), cssColor(AppColors::borderGrey)));
}

}  // namespace kv::app::reports
