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
  static constexpr unsigned lightBlue = 0xFFE6F1F8;    // bands, section headings, chosen chips
  static constexpr unsigned paleBlue = 0xFFE3F2FD;     // table headings, the "Add new" row
  static constexpr unsigned outlineBlue = 0xFFCCE3F1;  // outlines of the cash and bank cards
  static constexpr unsigned softBlue = 0xFFB0D5EA;     // outlines of the editor's header buttons
  static constexpr unsigned hoverBlue = 0xFFF5FAFD;    // rows under the pointer
  static constexpr unsigned navyBlue = 0xFF005485;     // avatars, chosen chips, the leave button
  static constexpr unsigned hoverGrey = 0xFFF4F4F4;    // list entries under the pointer
  static constexpr unsigned lineGrey = 0xFFEDEDED;     // thin bars under app bars
  static constexpr unsigned darkGrey = 0xFF505050;     // tabs not chosen
  static constexpr unsigned lightGreen = 0xFFE7F6E6;   // settled, cash, received
  static constexpr unsigned lightRed = 0xFFFDECEC;     // owed, failed
  static constexpr unsigned amber = 0xFFF59E0B;        // badges that ask for attention
  static constexpr unsigned orange = 0xFFEE7D3D;
};

// A text's look: a size in logical pixels, a weight and a colour.
struct TextStyle {
  int pixelSize = 14;
  QFont::Weight weight = QFont::Normal;
  unsigned color = AppColors::textColor;
  constexpr TextStyle in(unsigned c) const { return {pixelSize, weight, c}; }
  constexpr TextStyle sized(int px) const { return {px, weight, color}; }
  constexpr TextStyle weighted(QFont::Weight w) const { return {pixelSize, w, color}; }
};

// The named text styles; a screen takes one (or one changed in a single respect, e.g.
// `AppText::title.sized(18)`) rather than spelling size, weight and colour out.
struct AppText {
  static constexpr TextStyle heading{20, QFont::DemiBold, AppColors::titleColor};  // a page's heading
  static constexpr TextStyle title{16, QFont::DemiBold, AppColors::titleColor};    // card and dialog titles
  static constexpr TextStyle subtitle{14, QFont::DemiBold, AppColors::titleColor};  // section titles
  static constexpr TextStyle strong{14, QFont::DemiBold, AppColors::textColor};     // names, figures
  static constexpr TextStyle body{14, QFont::Normal, AppColors::textColor};
  static constexpr TextStyle label{14, QFont::Medium, AppColors::grey300};          // the caption of a value
  static constexpr TextStyle caption{12, QFont::Normal, AppColors::hintGrey};       // small print
  static constexpr TextStyle hint{14, QFont::Normal, AppColors::hintGrey};          // empty states, notes
  static constexpr TextStyle amount{14, QFont::DemiBold, AppColors::titleColor};    // money
  static constexpr TextStyle link{14, QFont::DemiBold, AppColors::accentBlue};
  static constexpr TextStyle error{14, QFont::Medium, AppColors::errorRed};
};

// Looks defined once: the theme holds the rules of each role (`roleStyleSheet`) and a widget takes
// one with `setRole`. The rules stand in the widget's own style sheet behind a `kvRole` property
// selector, so they reach that widget alone and win over the sheets of the views around it.
enum class StyleRole {
  plainButton,     // a button or tool button drawn as its content only: no border, no background
  linkButton,      // a flat button with its text at the left in the accent blue
  primaryButton,   // filled accent blue, white text, radius 8; lighter while pressed or disabled
  outlinedButton,  // white, accent-blue outline and text, radius 8
  band,            // the light-blue band of section headings, no border
  page,            // a white page, bar or panel
  card,            // white with a border-grey outline, radius 8
  textField,       // a line edit with the light outline, radius 8, accent blue with focus
  divider,         // a line in the border grey
  gapBar,          // the thicker grey bar between sections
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

// The rules of a role, for a widget of that role; `appStyleSheet` has the rules of every role.
QString roleStyleSheet(StyleRole role, const QString& extra = {});
QString appStyleSheet();
// Gives a widget a role. `extra` adds declarations of the widget's own to the role's main rule
// (a padding, a radius) and wins over the role's.
void setRole(QWidget* widget, StyleRole role, const QString& extra = {});

// The application's text: a label in its typeface at a size in logical pixels, a weight and a
// colour, drawn on whatever it stands on (no background, no border of its own). Screens make
// their labels with it rather than styling each one.
QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight = QFont::Normal,
                  unsigned color = AppColors::textColor, QWidget* parent = nullptr);
QLabel* textLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
// Gives an existing label a text style, or only a colour, as textLabel does.
void setTextStyle(QLabel* label, const TextStyle& style);
void setTextColor(QLabel* label, unsigned color);
// "rgba(r,g,b,a)" for style sheets, keeping the colour's transparency.
QString cssRgba(unsigned value);

// The resource path of an icon, e.g. iconPath("calendar") gives ":/icons/calendar.svg".
QString iconPath(const QString& name);
// An SVG icon drawn at a size in one colour (the icons are line drawings in black); an invalid
// colour keeps the drawing's own colours.
QPixmap svgPixmap(const QString& path, QSize size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon svgIcon(const QString& path, QSize size, const QColor& color);

}  // namespace kv::app
