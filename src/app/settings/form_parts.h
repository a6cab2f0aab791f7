#pragma once
// Pieces the settings forms share: line edits kept in step with a controller's observable text,
// the grey bands between groups, a scrolling body whose form column is centred on wide windows,
// and a row that puts a label and an information icon before a value.
#include <vector>

#include <QString>

#include "shell/formats.h"
#include "shell/observable.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace kv::app {

// A line edit showing `value`: typing (after the formatters) sets the value, and a value set
// elsewhere (loading, clearing) is shown. A negative maxLength keeps the edit's own limit.
FormattedLineEdit* boundEdit(Rx<QString>& value, std::vector<TextInputFormatter> formatters = {}, int maxLength = -1);

// A CustomDropDown showing `value`, made again with the new value whenever the value changes;
// choosing an item sets the value (the options' own onChanged and value are replaced).
QWidget* boundDropDown(Rx<QString>& value, CustomDropDownOptions options);

// A CustomTextFormField over a boundEdit of `value`, with the object name of its label (by which
// the screens and their tests find it).
CustomTextFormField* boundTextField(const QString& label, const QString& hint, Rx<QString>& value,
                                    CustomTextFormFieldOptions options = {},
                                    std::vector<TextInputFormatter> formatters = {});

// Adds `field` to a form column in a row padded by 6 above and below and `sidePadding` at each side.
void addFormRow(QVBoxLayout* column, QWidget* field, int sidePadding = 16);

// The CustomDropDown shown now inside a boundDropDown (null when there is none).
CustomDropDown* currentDropDown(QWidget* boundDropDown);

// Takes every widget out of the layout and out of the view tree at once, deleting it once the
// current event is done (the widget may be the one whose signal runs now).
void clearLayout(QLayout* layout);

// A full-width band of the given height and colour.
QWidget* greyBand(int height, unsigned color = 0xFFEDEDED);

// A vertical scroll area over `content`, without a frame, on the page background.
QScrollArea* scrollBody(QWidget* content);

// The column of a form: `maxWidth` wide and centred on a wider page, the whole width (less
// `sideMargin` each side) on a narrower one. Returns the page and hands back the column's layout.
QWidget* centredColumn(int maxWidth, int sideMargin, QVBoxLayout** column);

// A label (14, medium) followed by the information icon, as the settings rows start.
QWidget* labelWithInfo(const QString& label);

// The action button at the foot of a settings form: as wide as the form, 48 high, accent blue
// with white bold text, lighter while pressed and paler still while disabled.
QPushButton* formButton(const QString& text, const QString& objectName);

}  // namespace kv::app
