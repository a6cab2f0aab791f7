#pragma once
// The application's look: the colours that carry meaning, the "Mulish" typeface shipped as a
// resource, the icons and the light theme.
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QApplication;
class QLabel;
class QWidget;

namespace kv::app {

// Colours as 0xAARRGGBB.
struct AppColors {
  static constexpr unsigned accentBlue = 0xFF0076BC;  // focus, open drop-downs, primary buttons, info
  static constexpr unsigned borderGrey = 0xFFE9E9E9;
  static constexpr unsigned hintGrey = 0xFF9A9A9A;
  static constexpr unsigned iconGrey = 0xFFBBBBBB;
  static constexpr unsigned textColor = 0xFF242424;
  static constexpr unsigned titleColor = 0xFF141414;
  static constexpr unsigned errorRed = 0xFFEF4444;
  static constexpr unsigned successGreen = 0xFF0BA700;
  static constexpr unsigned grey300 = 0xFF6C6C6C;  // floating labels, the more button
  static constexpr unsigned dropdownBorder = 0xFFE6E0E0;
  static constexpr unsigned white = 0xFFFFFFFF;
};

inline QColor argb(unsigned value) { return QColor::fromRgba(value); }
// "#RRGGBB" for style sheets.
QString cssColor(unsigned value);

inline constexpr const char* fontFamily = "Mulish";

// Registers the application's resources (icons, fonts) once; safe to call again.
void initResources();
// Loads the shipped "Mulish" faces; true when the family is available afterwards.
bool loadFonts();
// The light theme: white page background, "Mulish", the text colour; the English (United
// States) locale.
void applyTheme(QApplication& app);

// A font of the family at a size in logical pixels and a weight.
QFont appFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// The application's text: a label in its typeface at a size in logical pixels, a weight and a
// colour, drawn on whatever it stands on (no background, no border of its own). Screens make
// their labels with it rather than styling each one.
QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
                  unsigned color = AppColors::textColor, QWidget* parent = nullptr);

// The resource path of an icon, e.g. iconPath("calendar") gives ":/icons/calendar.svg".
QString iconPath(const QString& name);
// An SVG icon drawn at a size in one colour (the icons are line drawings in black); an invalid
// colour keeps the drawing's own colours.
QPixmap svgPixmap(const QString& path, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon svgIcon(const QString& path, QSize size, const QColor& color);

}  // namespace kv::app
