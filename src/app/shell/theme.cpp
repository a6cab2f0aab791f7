#include "shell/theme.h"

#include <QLabel>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

static void initKvResources() { Q_INIT_RESOURCE(kvlumo); }

namespace kv::app {

QString cssColor(unsigned value) { return argb(value).name(QColor::HexRgb); }

void initResources() {
  static const bool done = [] {
    initKvResources();
    return true;
  }();
  (void)done;
}

bool loadFonts() {
  initResources();
  static const bool loaded = [] {
    bool any = false;
    for (const char* face : {"Mulish_400Regular", "Mulish_500Medium", "Mulish_600SemiBold", "Mulish_700Bold"}) {
      const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/%1.ttf").arg(QLatin1String(face)));
      any = any || id >= 0;
    }
    return any;
  }();
  return loaded && QFontDatabase::families().contains(QLatin1String(fontFamily));
}

void applyTheme(QApplication& app) {
  // Dates and numbers are written for English (United States) only.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  loadFonts();
  QFont font(QString::fromLatin1(fontFamily));
  font.setPixelSize(14);
  app.setFont(font);
  QPalette palette = app.palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::WindowText, argb(AppColors::textColor));
  palette.setColor(QPalette::Text, argb(AppColors::textColor));
  palette.setColor(QPalette::ButtonText, argb(AppColors::textColor));
  palette.setColor(QPalette::PlaceholderText, argb(AppColors::hintGrey));
  palette.setColor(QPalette::Highlight, argb(AppColors::accentBlue));
  app.setPalette(palette);
}

QFont appFont(int pixelSize, QFont::Weight weight) {
  QFont font(QString::fromLatin1(fontFamily));
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, unsigned color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(appFont(pixelSize, weight));
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(cssColor(color)));
  return label;
}

QString iconPath(const QString& name) { return QStringLiteral(":/icons/%1.svg").arg(name); }

QPixmap svgPixmap(const QString& path, QSize size, const QColor& color, qreal devicePixelRatio) {
  initResources();
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(path);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  if (color.isValid()) {
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
  }
  painter.end();
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

QIcon svgIcon(const QString& path, QSize size, const QColor& color) {
  QIcon icon;
  icon.addPixmap(svgPixmap(path, size, color, 1.0));
  icon.addPixmap(svgPixmap(path, size, color, 2.0));
  return icon;
}

}  // namespace kv::app
