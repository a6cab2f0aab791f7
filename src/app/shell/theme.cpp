/*
 * Turns colours, roles, fonts and SVG drawings into what Qt widgets consume. Style sheets are
 * built as text from a role: `setRole` puts one on a single widget, while `appStyleSheet` joins
 * those of the roles listed in `kRoles`. Fonts and icons come from compiled-in resources, so
 * `loadFonts` and `svgPixmap` both call `initResources` before touching a ":/" path. `applyTheme`
 * loads the fonts before it sets the application font and palette. Drawn icons are shared through
 * Qt's pixmap cache, on the interface thread only.
 */
#include "shell/theme.h"

#include "shell/keyboard.h"

#include <QLabel>

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLocale>
#include <QPainter>
#include <QPixmapCache>
#include <QPalette>
#include <QSvgRenderer>
#include <QThread>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope.
static void initKvResources() { Q_INIT_RESOURCE(kvlumo); }

namespace kv::app {

// The alpha byte is dropped: 0xFF0076BC gives "#0076bc".
QString cssColor(unsigned value) { return argb(value).name(QColor::HexRgb); }

QString cssRgba(unsigned value) {
  const QColor c = argb(value);
  // Alpha is written as a fraction: a byte of 0x80 becomes 128/255, about 0.5.
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

namespace {
constexpr const char* kRoleProperty = "kvRole";
// A role missing here still works through `setRole` but is absent from `appStyleSheet`. A new role
// also needs its case in `roleName` and `roleStyleSheet`.
constexpr StyleRole kRoles[] = {StyleRole::plainButton, StyleRole::linkButton, StyleRole::primaryButton,
                                StyleRole::outlinedButton, StyleRole::band, StyleRole::page,
                                StyleRole::card, StyleRole::textField, StyleRole::divider,
                                StyleRole::gapBar};

// The same name is written to the widget's property and into the selector, which is how a rule
// finds its widget.
const char* roleName(StyleRole role) {
  switch (role) {
    case StyleRole::plainButton: return "plainButton";
    case StyleRole::linkButton: return "linkButton";
    case StyleRole::primaryButton: return "primaryButton";
    case StyleRole::outlinedButton: return "outlinedButton";
    case StyleRole::band: return "band";
    case StyleRole::page: return "page";
    case StyleRole::card: return "card";
    case StyleRole::textField: return "textField";
    case StyleRole::divider: return "divider";
    case StyleRole::gapBar: return "gapBar";
  }
  return "";
}

// The widget types a role's rules are written for ("*": any).
const char* roleType(StyleRole role) {
  switch (role) {
    case StyleRole::linkButton:
    case StyleRole::primaryButton:
    case StyleRole::outlinedButton: return "QPushButton";
    case StyleRole::textField: return "QLineEdit";
    // The other roles go on widgets of differing types, so only the property decides.
    default: return "*";
  }
}
}  // namespace

// Builds a main rule from `main` and `extra`, then any pseudo-state rules. The divider, for
// instance, gives `*[kvRole="divider"] { background: #e9e9e9; border: none; }`. Each `main` must
// end in a semicolon, since `extra` is appended straight after it.
QString roleStyleSheet(StyleRole role, const QString& extra) {
  const QString blue = cssColor(AppColors::accentBlue);
  QString main;      // the declarations of the role's main rule
  QString states;    // rules for pseudo-states, "%1" standing for the selector
  switch (role) {
    case StyleRole::plainButton:
      main = QStringLiteral("border: none; background: transparent;");
      break;
    case StyleRole::linkButton:
      // Room round the text for the focus ring, which is drawn just inside the button's edge.
      main = QStringLiteral("color: %1; border: none; background: transparent; text-align: left; padding: 4px 8px;").arg(blue);
      break;
    case StyleRole::primaryButton:
      main = QStringLiteral("background: %1; color: white; border: none; border-radius: 8px;").arg(blue);
      // "%1" is replaced by itself so that the selector can be filled in at the end.
      // `lighter(130)` raises the blue's HSV value from 188 to about 244; `lighter(150)` would
      // pass 255, so the excess is taken from the saturation and the disabled blue is paler.
      states = QStringLiteral("%1:pressed { background: %2; } %1:disabled { background: %3; }")
                   .arg(QStringLiteral("%1"), argb(AppColors::accentBlue).lighter(130).name(),
                        argb(AppColors::accentBlue).lighter(150).name());
      break;
    case StyleRole::outlinedButton:
      main = QStringLiteral("color: %1; background: white; border: 1px solid %1; border-radius: 8px;").arg(blue);
      break;
    case StyleRole::band:
      main = QStringLiteral("background: %1; border: none;").arg(cssColor(AppColors::lightBlue));
      break;
    case StyleRole::page:
      main = QStringLiteral("background: white;");
      break;
    case StyleRole::card:
      main = QStringLiteral("background: white; border: 1px solid %1; border-radius: 8px;")
                 .arg(cssColor(AppColors::borderGrey));
      break;
    case StyleRole::textField:
      main = QStringLiteral("border: 1px solid %1; border-radius: 8px; padding: 0 12px; background: white; font-size: 14px;")
                 .arg(cssColor(AppColors::dropdownBorder));
      states = QStringLiteral("%1:focus { border-color: %2; }").arg(QStringLiteral("%1"), blue);
      break;
    case StyleRole::divider:
      main = QStringLiteral("background: %1; border: none;").arg(cssColor(AppColors::borderGrey));
      break;
    case StyleRole::gapBar:
      main = QStringLiteral("background: %1; border: none;").arg(cssColor(AppColors::lineGrey));
      break;
  }
  const QString selector =
      QStringLiteral("%1[%2=\"%3\"]").arg(QLatin1String(roleType(role)), QLatin1String(kRoleProperty), QLatin1String(roleName(role)));
  // Later declarations win within a rule, so `extra` comes last. It does not reach the state
  // rules: a border colour given there still yields to the text field's `:focus` colour.
  QString sheet = QStringLiteral("%1 { %2%3 }").arg(selector, main, extra.isEmpty() ? QString() : QLatin1Char(' ') + extra);
  if (!states.isEmpty()) sheet += QLatin1Char(' ') + states.arg(selector);
  return sheet;
}

QString appStyleSheet() {
  QString sheet;
  for (StyleRole role : kRoles) sheet += roleStyleSheet(role) + QLatin1Char('\n');
  return sheet;
}

void setRole(QWidget* widget, StyleRole role, const QString& extra) {
  // The property is set before the sheet, because Qt does not evaluate selectors again when a
  // property changes. Setting the sheet also replaces the widget's previous one, with any earlier
  // `extra`.
  widget->setProperty(kRoleProperty, QString::fromLatin1(roleName(role)));
  widget->setStyleSheet(roleStyleSheet(role, extra));
}

void initResources() {
  // A local static is initialised once even when several threads arrive together.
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
      // One face that loads is enough; a failed load returns -1.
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
  // Starts from the current palette, so roles not set below keep their colours. Each `setColor`
  // covers the active, inactive and disabled groups alike.
  QPalette palette = app.palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::WindowText, argb(AppColors::textColor));
  palette.setColor(QPalette::Text, argb(AppColors::textColor));
  palette.setColor(QPalette::ButtonText, argb(AppColors::textColor));
  palette.setColor(QPalette::PlaceholderText, argb(AppColors::hintGrey));
  palette.setColor(QPalette::Highlight, argb(AppColors::accentBlue));
  app.setPalette(palette);
  installKeyboardConventions(app);
}

QFont appFont(int pixelSize, QFont::Weight weight) {
  QFont font(QString::fromLatin1(fontFamily));
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, unsigned color, QWidget* parent) {
  return textLabel(text, TextStyle{pixelSize, weight, color}, parent);
}

QLabel* textLabel(const QString& text, const TextStyle& style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // The font is set directly and the colour by style sheet, so `setTextColor` can later change the
  // colour and leave the font.
  setTextStyle(label, style);
  return label;
}

void setTextStyle(QLabel* label, const TextStyle& style) {
  label->setFont(appFont(style.pixelSize, style.weight));
  setTextColor(label, style.color);
}

// The label's own sheet keeps its colour and keeps the sheets of the views it stands in (a band's
// background, a card's border) from drawing on it.
void setTextColor(QLabel* label, unsigned color) {
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(cssColor(color)));
}

QString iconPath(const QString& name) { return QStringLiteral(":/icons/%1.svg").arg(name); }

// The key holds everything that changes the pixels, e.g.
// "kvsvg|:/icons/calendar.svg|24x24|#ff0076bc|2". Anything new that affects the drawing must join
// it, or a wrong pixmap would be returned.
QPixmap svgPixmap(const QString& path, QSize size, const QColor& color, qreal devicePixelRatio) {
  // The same icon is drawn on every card and row of a list: it is read from its SVG and painted
  // once, then shared (a pixmap is copied by reference).
  const QString key = QStringLiteral("kvsvg|%1|%2x%3|%4|%5")
                          .arg(path)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(color.isValid() ? color.name(QColor::HexArgb) : QStringLiteral("-"))
                          .arg(devicePixelRatio);
  // The cache is the interface thread's alone.
  const bool shared = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
  QPixmap cached;
  if (shared && QPixmapCache::find(key, &cached)) return cached;
  initResources();
  // Sized in device pixels: 24x24 at a ratio of 2 makes 48x48.
  QPixmap pixmap(size * devicePixelRatio);
  // A new pixmap's content is undefined, and the tinting below relies on the alpha being zero
  // where nothing is drawn.
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(path);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter);
  if (color.isValid()) {
    // SourceIn keeps the drawing's alpha and replaces its colour, so an edge pixel at half alpha
    // stays at half alpha under an opaque tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
  }
  painter.end();
  // Set after painting, so that the painter works in the pixmap's own pixels.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  if (shared) QPixmapCache::insert(key, pixmap);
  return pixmap;
}

// Holds the drawing at ratios 1 and 2, letting QIcon choose the sharper one on a high-density
// screen.
QIcon svgIcon(const QString& path, QSize size, const QColor& color) {
  QIcon icon;
  icon.addPixmap(svgPixmap(path, size, color, 1.0));
  icon.addPixmap(svgPixmap(path, size, color, 2.0));
  return icon;
}

}  // namespace kv::app
