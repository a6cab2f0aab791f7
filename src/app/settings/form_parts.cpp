/*
 * Supplies the building blocks settings forms are made of: inputs tied both ways to an observable
 * text, rows, bands, a centred column, a scrolling body and buttons. A bound widget writes the
 * user's input into the observable and listens for changes coming from elsewhere. It keeps a
 * reference to that observable, which must therefore outlive it.
 */
#include "settings/form_parts.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "shell/theme.h"
#include "widgets/input_fields.h"

namespace kv::app {

FormattedLineEdit* boundEdit(Rx<QString>& value, std::vector<TextInputFormatter> formatters, int maxLength) {
  auto* edit = new FormattedLineEdit;
  // A negative maxLength means no limit.
  if (maxLength >= 0) edit->setMaxLength(maxLength);
  edit->setFormatters(std::move(formatters));
  edit->setTextKeepingFormat(value());
  QObject::connect(edit, &FormattedLineEdit::edited, edit, [&value](const QString& text) { value.set(text); });
  value.listen(edit, [edit](const QString& text) {
    // Typing sets the observable, which calls back here with the same text; skipping equal text
    // stops the field from rewriting itself and disturbing the cursor.
    if (edit->text() != text) edit->setTextKeepingFormat(text);
  });
  return edit;
}

CustomTextFormField* boundTextField(const QString& label, const QString& hint, Rx<QString>& value,
                                    CustomTextFormFieldOptions options, std::vector<TextInputFormatter> formatters) {
  auto* field = new CustomTextFormField(hint, label, boundEdit(value, std::move(formatters)), std::move(options));
  // The label doubles as the object name, so changing a label also changes what the field is found
  // by.
  field->setObjectName(label);
  return field;
}

void addFormRow(QVBoxLayout* column, QWidget* field, int sidePadding) {
  auto* row = new QWidget;
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(sidePadding, 6, sidePadding, 6);
  layout->addWidget(field);
  column->addWidget(row);
}

// Taking an item out of a layout does not remove its widget, so each is hidden and detached at
// once. Deletion waits for the event loop because the call often comes from a signal of one of
// these very widgets, such as a stepper button.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    delete item;
  }
}

namespace {
void placeDropDown(QWidget* holder, Rx<QString>& value, const CustomDropDownOptions& base) {
  auto* layout = static_cast<QVBoxLayout*>(holder->layout());
  clearLayout(layout);
  // A fresh copy each time, because it is moved into the new drop-down while the base must serve
  // later replacements.
  CustomDropDownOptions options = base;
  options.value = value();
  // Replaces any onChanged the caller put in the options; react to a choice by listening to the
  // observable instead.
  options.onChanged = [&value](const QString& text) { value.set(text); };
  layout->addWidget(new CustomDropDown(std::move(options), holder));
}
}  // namespace

// Returns a holder that stays in place while the drop-down inside is rebuilt whenever the value
// changes, whether by a choice or by code.
QWidget* boundDropDown(Rx<QString>& value, CustomDropDownOptions options) {
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("boundDropDown"));
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  placeDropDown(holder, value, options);
  value.listen(holder, [holder, &value, options](const QString&) { placeDropDown(holder, value, options); });
  return holder;
}

// Ask again after each change of value, as an earlier pointer refers to a replaced drop-down.
// Gives null for a null or empty holder.
CustomDropDown* currentDropDown(QWidget* boundDropDown) {
  if (!boundDropDown || !boundDropDown->layout() || boundDropDown->layout()->count() == 0) return nullptr;
  return qobject_cast<CustomDropDown*>(boundDropDown->layout()->itemAt(0)->widget());
}

QWidget* greyBand(int height, unsigned color) {
  auto* band = new QWidget;
  band->setObjectName(QStringLiteral("greyBand"));
  band->setAttribute(Qt::WA_StyledBackground, true);
  // The colour is tied to the object name, so renaming a band removes its background.
  band->setStyleSheet(QStringLiteral("#greyBand { background: %1; }").arg(cssColor(color)));
  band->setFixedHeight(std::max(1, height));
  return band;
}

QScrollArea* scrollBody(QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setRole(scroll, StyleRole::page);
  // A name the caller has given is kept.
  content->setObjectName(content->objectName().isEmpty() ? QStringLiteral("scrollContent") : content->objectName());
  content->setAutoFillBackground(true);
  scroll->setWidget(content);
  return scroll;
}

namespace {
// Keeps its one child column at most maxWidth wide and centred; on a narrower page the column
// takes the whole width less the side margins (and lets the page shrink with the window).
class CentredColumnPage : public QWidget {
 public:
  // With a maximum of 600 and no margins, a page 1000 wide leaves 200 on each side, while one 400
  // wide goes almost wholly to the column.
  CentredColumnPage(int maxWidth, int sideMargin) {
    column_ = new QWidget(this);
    column_->setObjectName(QStringLiteral("formColumn"));
    column_->setMaximumWidth(maxWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(sideMargin, 0, sideMargin, 0);
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(column_, 1000);  // the column grows first, up to its maximum
    row->addStretch(1);
  }
  QWidget* column() const { return column_; }

 private:
  QWidget* column_;
};
}  // namespace

// `column` must not be null: it receives the layout to fill, which belongs to the returned page.
QWidget* centredColumn(int maxWidth, int sideMargin, QVBoxLayout** column) {
  auto* page = new CentredColumnPage(maxWidth, sideMargin);
  auto* layout = new QVBoxLayout(page->column());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  *column = layout;
  return page;
}

QWidget* labelWithInfo(const QString& label) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* text = new QLabel(label, box);
  text->setObjectName(QStringLiteral("rowLabel"));
  setTextStyle(text, AppText::body.weighted(QFont::Medium));
  row->addWidget(text);
  auto* info = new QLabel(box);
  info->setPixmap(svgPixmap(iconPath(QStringLiteral("info_outline")), QSize(16, 16), argb(AppColors::hintGrey),
                            box->devicePixelRatioF()));
  row->addWidget(info);
  // Keeps the icon beside the label when the box is stretched across a row.
  row->addStretch(1);
  return box;
}

QPushButton* formButton(const QString& text, const QString& objectName) {
  auto* button = new QPushButton(text);
  button->setObjectName(objectName);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(appFont(16, QFont::Bold));
  button->setFixedHeight(48);
  setRole(button, StyleRole::primaryButton);
  return button;
}

}  // namespace kv::app
