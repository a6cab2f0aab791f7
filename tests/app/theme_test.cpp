#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell/theme.h"

namespace kv::app {
namespace {

// A red page that a widget stands on, so that what the widget leaves undrawn shows red.
struct Stage {
  QWidget page;
  explicit Stage(QWidget* child, QSize size = QSize(200, 48)) {
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::red);
    page.setPalette(palette);
    page.setAutoFillBackground(true);
    page.resize(size);
    child->setParent(&page);
    child->setGeometry(QRect(QPoint(0, 0), size));
  }
  QColor at(QPoint p) {
    QApplication::processEvents();
    return page.grab().toImage().pixelColor(p).toRgb();
  }
};

QWidget* styledWidget() {
  auto* w = new QWidget;
  w->setAttribute(Qt::WA_StyledBackground, true);
  return w;
}

// Each role draws what it promises, on the widget alone (its parent's red shows where it draws
// nothing), whether the widget takes the role before it is first shown or afterwards.
TEST(Theme, EveryRoleDrawsItsLook) {
  struct Probe {
    QPoint at;
    QColor colour;
  };
  struct Case {
    const char* name;
    StyleRole role;
    QWidget* (*make)();
    std::vector<Probe> probes;
    QString extra = {};
  };
  const QColor blue = argb(AppColors::accentBlue);
  const std::vector<Case> cases = {
      {"primary", StyleRole::primaryButton, [] { return static_cast<QWidget*>(new QPushButton("Save")); },
       {{{100, 3}, blue}, {{0, 0}, Qt::red}}},  // filled, rounded corners
      {"primary, square", StyleRole::primaryButton, [] { return static_cast<QWidget*>(new QPushButton("Save")); },
       {{{0, 0}, blue}}, QStringLiteral("border-radius: 0px;")},  // the widget's own declaration wins
      {"outlined", StyleRole::outlinedButton, [] { return static_cast<QWidget*>(new QPushButton("Clear")); },
       {{{100, 0}, blue}, {{100, 4}, Qt::white}, {{0, 0}, Qt::red}}},
      {"plain push", StyleRole::plainButton, [] { return static_cast<QWidget*>(new QPushButton("x")); },
       {{{3, 3}, Qt::red}, {{100, 1}, Qt::red}}},
      {"plain tool", StyleRole::plainButton, [] { return static_cast<QWidget*>(new QToolButton); },
       {{{3, 3}, Qt::red}}},
      {"link", StyleRole::linkButton, [] { return static_cast<QWidget*>(new QPushButton("Add")); },
       {{{3, 3}, Qt::red}, {{190, 24}, Qt::red}}},  // no background; the text stands at the left
      {"band", StyleRole::band, styledWidget, {{{3, 3}, argb(AppColors::lightBlue)}}},
      {"divider", StyleRole::divider, styledWidget, {{{3, 3}, argb(AppColors::borderGrey)}}},
      {"gap bar", StyleRole::gapBar, styledWidget, {{{3, 3}, argb(AppColors::lineGrey)}}},
      {"page", StyleRole::page, styledWidget, {{{3, 3}, Qt::white}}},
      {"card", StyleRole::card, styledWidget,
       {{{0, 24}, argb(AppColors::borderGrey)}, {{10, 24}, Qt::white}, {{0, 0}, Qt::red}}},
      {"text field", StyleRole::textField,
       [] {
         auto* edit = new QLineEdit;
         edit->setFocusPolicy(Qt::NoFocus);
         return static_cast<QWidget*>(edit);
       },
       {{{0, 24}, argb(AppColors::dropdownBorder)}, {{10, 24}, Qt::white}}},
      {"text field with focus", StyleRole::textField, [] { return static_cast<QWidget*>(new QLineEdit); },
       {{{0, 24}, blue}}},
  };
  for (const Case& c : cases) {
    for (const bool afterShow : {false, true}) {
      QWidget* widget = c.make();
      if (!afterShow) setRole(widget, c.role, c.extra);
      Stage stage(widget);
      stage.page.show();
      if (widget->focusPolicy() != Qt::NoFocus) widget->setFocus();
      QApplication::processEvents();
      if (afterShow) setRole(widget, c.role, c.extra);
      for (const Probe& p : c.probes)
        EXPECT_EQ(stage.at(p.at).name().toStdString(), p.colour.name().toStdString())
            << c.name << (afterShow ? " (role given when shown)" : "") << " at " << p.at.x() << "," << p.at.y();
    }
  }
  // The link's text is drawn in the accent blue.
  auto* link = new QPushButton("WWWW");
  link->setFont(appFont(30, QFont::Bold));
  setRole(link, StyleRole::linkButton);
  Stage stage(link);
  stage.page.show();
  QApplication::processEvents();
  const QImage image = stage.page.grab().toImage();
  int bluePixels = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) bluePixels += image.pixelColor(x, y).toRgb() == blue;
  EXPECT_GT(bluePixels, 20);
}

// A label of the label maker draws its text only: the border that the view it stands in gives its
// descendants (a band's sheet without a selector, say) stays off it.
TEST(Theme, LabelsStayClearOfTheirParentsSheet) {
  QWidget parent;
  parent.setAttribute(Qt::WA_StyledBackground, true);
  parent.setStyleSheet(QStringLiteral("background: #00FF00; border: 3px solid #0000FF;"));
  auto* layout = new QVBoxLayout(&parent);
  layout->setContentsMargins(10, 10, 10, 10);
  QLabel* label = textLabel(QStringLiteral("."), AppText::caption, &parent);
  layout->addWidget(label);
  parent.resize(120, 60);
  parent.show();
  QApplication::processEvents();
  const QImage image = parent.grab().toImage();
  const QPoint corner = label->geometry().topLeft() + QPoint(1, 1);
  EXPECT_EQ(image.pixelColor(corner).toRgb().name().toStdString(), "#00ff00");  // no border, no fill of its own
}

}  // namespace
}  // namespace kv::app
