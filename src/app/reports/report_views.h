#pragma once
// Small pieces shared by the report screens: their icons, a text label and the period field's
// frame.
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

namespace kv::app::reports {

// Registers the reports' icons (once); a report icon's path, e.g. reportIcon("download").
QString reportIcon(const QString& name);

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, unsigned color, QWidget* parent = nullptr);

// A flat 40 by 40 button showing a 24 by 24 icon in the title colour.
QPushButton* iconButton(const QString& iconPath, const QString& objectName, QWidget* parent = nullptr);

// The bordered, rounded box of a period field: 52 high, a light grey one-pixel border.
void stylePeriodBox(QFrame* box);

}  // namespace kv::app::reports
