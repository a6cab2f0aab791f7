#include "cashbank/cashbank_widgets.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "shell/amounts.h"
#include "shell/formats.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/popup_place.h"
#include "widgets/menus.h"
#include "widgets/input_fields.h"

static void initCashBankQrc() { Q_INIT_RESOURCE(cashbank); }

namespace kv::app::cashbank {

void initCashBankResources() {
  static const bool done = [] {
    initResources();
    initCashBankQrc();
    return true;
  }();
  (void)done;
}

QString cashBankIcon(const QString& name) {
  initCashBankResources();
  return iconPath(name);
}

// ---- Menus ------------------------------------------------------------------------------------

QWidget* customPopupMenuItem(const QString& label, int rightPadding) {
  auto* text = new QLabel(label);
  text->setFont(appFont(14));
  const unsigned color = label == QLatin1String("Delete") ? AppColors::errorRed : AppColors::textColor;
  text->setStyleSheet(QStringLiteral("color: %1; padding: 16px %2px 16px 16px; background: transparent;")
                          .arg(cssColor(color))
                          .arg(rightPadding));
  text->setFixedHeight(48);
  return text;
}

QMenu* showPopupMenu(QWidget* anchor, const std::vector<MenuEntry>& entries,
                     std::function<void(const QString&)> onSelected) {
  QMenu* menu = anchoredMenu(anchor);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid %1; border-radius: 8px; }"
                                     "QMenu::item:selected { background: #F2F7FB; }")
                          .arg(cssColor(AppColors::borderGrey)));
  for (const auto& entry : entries) {
    auto* action = new QWidgetAction(menu);
    auto* item = customPopupMenuItem(entry.label, 40);
    item->setAttribute(Qt::WA_Hover);
    action->setDefaultWidget(item);
    action->setText(entry.label);
    action->setData(entry.value);
    menu->addAction(action);
  }
  QObject::connect(menu, &QMenu::triggered, anchor, [onSelected](QAction* action) {
    if (onSelected) onSelected(action->data().toString());
  });
  if (anchor->isVisible()) menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
  return menu;
}

CashAndBanksCustomPopupMenu::CashAndBanksCustomPopupMenu(std::vector<MenuEntry> items, QString iconPath,
                                                         std::function<void(const QString&)> onSelected,
                                                         QWidget* parent)
    : QAbstractButton(parent), items_(std::move(items)), iconPath_(std::move(iconPath)), onSelected_(std::move(onSelected)) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [this] { openMenu(); });
}

QMenu* CashAndBanksCustomPopupMenu::openMenu() { return showPopupMenu(this, items_, onSelected_); }

void CashAndBanksCustomPopupMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPixmap icon = svgPixmap(iconPath_, QSize(18, 12), argb(AppColors::textColor), devicePixelRatioF());
  p.drawPixmap(QRect(QPoint((width() - 18) / 2, (height() - 12) / 2), QSize(18, 12)), icon);
}

// ---- Small views ------------------------------------------------------------------------------

CustomIcon::CustomIcon(std::function<void()> onTap, QString iconPath, int height, int width, QWidget* parent,
                       unsigned color)
    : QAbstractButton(parent), iconPath_(std::move(iconPath)), height_(height), width_(width), color_(color) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) onTap();
  });
}

void CustomIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(QRect(10, 10, width_, height_),
               svgPixmap(iconPath_, QSize(width_, height_), argb(color_), devicePixelRatioF()));
}

CustomCheckbox::CustomCheckbox(bool value, std::function<void(bool)> onChanged, const QString& label, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(std::move(onChanged)), label_(label) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_StyledBackground, true);
  setStyleSheet(QStringLiteral("background: white;"));
}

QSize CustomCheckbox::sizeHint() const {
  return {10 + 20 + 12 + QFontMetrics(appFont(16)).horizontalAdvance(label_) + 10, 40};
}

void CustomCheckbox::tapBox() {
  if (onChanged_) onChanged_(!value_);
}
void CustomCheckbox::tapLabel() {
  if (onChanged_) onChanged_(!value_);
}

void CustomCheckbox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->position().x() < 34) tapBox();
  else tapLabel();
}

void CustomCheckbox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(10, (height() - 18) / 2.0, 18, 18);
  p.setPen(QPen(argb(value_ ? AppColors::accentBlue : AppColors::iconGrey), 1.5));
  p.setBrush(value_ ? argb(AppColors::accentBlue) : QColor(Qt::white));
  p.drawRoundedRect(box, 3, 3);
  if (value_) {
    p.setPen(QPen(Qt::white, 2));
    p.drawPolyline(QPolygonF({box.topLeft() + QPointF(4, 9), box.topLeft() + QPointF(8, 13),
                              box.topLeft() + QPointF(14, 5)}));
  }
  p.setPen(argb(AppColors::textColor));
  p.setFont(appFont(16));
  p.drawText(QRect(42, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, label_);
}

ToggleSwitch::ToggleSwitch(bool on, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setChecked(on);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? argb(AppColors::accentBlue) : QColor(0xBD, 0xBD, 0xBD));
  p.drawRoundedRect(QRectF(0, 3, 36, 14), 7, 7);
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0, 0, 0, 40), 1));
  p.drawEllipse(QRectF(isChecked() ? 17 : 1, 1, 18, 18));
}

QWidget* customSwitch(const QString& label, bool value, std::function<void(bool)> onChanged, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 4, 8, 4);
  auto* text = new QLabel(label, row);
  text->setFont(appFont(14));
  text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(AppColors::grey300)));
  auto* toggle = new ToggleSwitch(value, row);
  toggle->setObjectName(QStringLiteral("switch"));
  layout->addWidget(text);
  layout->addStretch(1);
  layout->addWidget(toggle);
  QObject::connect(toggle, &QAbstractButton::toggled, row, [onChanged = std::move(onChanged)](bool on) {
    if (onChanged) onChanged(on);
  });
  return row;
}

QLabel* textWithPadding(const QString& text, int padding, Qt::Alignment alignment, int size, int weight,
                        unsigned color) {
  auto* label = new QLabel(text);
  label->setFont(appFont(size, static_cast<QFont::Weight>(weight)));
  label->setAlignment(alignment);
  label->setContentsMargins(padding, padding, padding, padding);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  return label;
}

// ---- SearchPicker -----------------------------------------------------------------------------

SearchPicker::SearchPicker(SearchPickerOptions options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("searchPicker"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  caption_ = new QLabel(options_.label, this);
  caption_->setFont(appFont(12));
  caption_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(AppColors::grey300)));
  column->addWidget(caption_);
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("pickerBox"));
  frame->setStyleSheet(QStringLiteral("#pickerBox { background: white; border: 1px solid %1; border-radius: 8px; }")
                           .arg(cssColor(AppColors::borderGrey)));
  frame->setFixedHeight(SizeConfig::isMobilePortrait ? 52 : 48);
  frame->setCursor(options_.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(14, 0, 10, 0);
  text_ = new QLabel(frame);
  text_->setFont(appFont(14));
  arrow_ = new QLabel(frame);
  row->addWidget(text_, 1);
  row->addWidget(arrow_);
  column->addWidget(frame);
  frame->installEventFilter(this);
  const bool chosen = captionShown();
  caption_->setVisible(chosen);
  text_->setText(shownText());
  text_->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(chosen ? AppColors::textColor : AppColors::hintGrey)));
  arrow_->setPixmap(svgPixmap(iconPath(QStringLiteral("arrow_drop_down")), QSize(20, 20),
                              argb(chosen ? AppColors::iconGrey : AppColors::borderGrey)));
}

QString SearchPicker::shownText() const { return captionShown() ? options_.items[options_.selected] : options_.label; }

bool SearchPicker::captionShown() const { return options_.selected >= 0 && options_.selected < options_.items.size(); }

bool SearchPicker::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && options_.enabled) {
    openList();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

QListWidget* SearchPicker::openList() {
  if (popup_) popup_->deleteLater();
  popup_ = new QFrame(this, Qt::Popup);
  popup_->setAttribute(Qt::WA_DeleteOnClose);
  popup_->setObjectName(QStringLiteral("pickerPopup"));
  popup_->setStyleSheet(QStringLiteral("#pickerPopup { background: white; border: 1px solid %1; border-radius: 8px; }"
                                       "QListWidget { border: none; font-size: 14px; color: %2; }"
                                       "QListWidget::item { height: 40px; padding-left: 12px; }"
                                       "QListWidget::item:hover { background: #F2F7FB; }")
                            .arg(cssColor(AppColors::borderGrey), cssColor(AppColors::textColor)));
  auto* column = new QVBoxLayout(popup_);
  column->setContentsMargins(4, 4, 4, 4);
  if (!options_.searchHint.isEmpty()) {
    search_ = new QLineEdit(popup_);
    search_->setPlaceholderText(options_.searchHint);
    search_->addAction(svgIcon(iconPath(QStringLiteral("search")), QSize(16, 16), argb(AppColors::hintGrey)),
                       QLineEdit::LeadingPosition);
    search_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 6px; }")
                               .arg(cssColor(AppColors::borderGrey)));
    connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
    column->addWidget(search_);
  }
  list_ = new QListWidget(popup_);
  list_->setFont(appFont(14));
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { chooseRow(list_->row(item)); });
  column->addWidget(list_);
  refill();
  const int listHeight = std::min(200.0 * SizeConfig::heightMultiplier, 40.0 * std::max<qsizetype>(1, shown_.size()) + 4);
  list_->setFixedHeight(std::max(44, listHeight));
  popup_->setFixedWidth(std::max(width(), 200));
  if (isVisible()) {
    popup_->adjustSize();
    placeBesideField(popup_, this, list_);
    popup_->show();
    if (search_) search_->setFocus();
  }
  return list_;
}

void SearchPicker::refill() {
  if (!list_) return;
  list_->clear();
  shown_.clear();
  const QString typed = search_ ? search_->text() : QString();
  for (int i = 0; i < options_.items.size(); ++i) {
    if (!options_.items[i].contains(typed, Qt::CaseInsensitive)) continue;
    auto* item = new QListWidgetItem(options_.items[i], list_);
    item->setSizeHint(QSize(0, 40));
    if (options_.addEntryFirst && i == 0) item->setForeground(QColor(0x54, 0xA3, 0xD2));
    shown_.push_back(i);
  }
}

void SearchPicker::search(const QString& text) {
  if (!list_) openList();
  if (search_) search_->setText(text);
}

void SearchPicker::chooseRow(int row) {
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  const int index = shown_[row];
  if (popup_) popup_->close();
  if (options_.onChosen) options_.onChosen(index);
}

QStringList SearchPicker::shownEntries() const {
  QStringList out;
  for (int i : shown_) out << options_.items[i];
  return out;
}

namespace {
template <class T, class Name>
QStringList namesOf(const std::vector<T>& items, Name name) {
  QStringList out;
  for (const auto& item : items) out << QString::fromStdString(name(item).value_or(""));
  return out;
}
}  // namespace

SearchPicker* globalDataDropDown(const QString& label, const std::vector<data::GlobalData>& items,
                                 std::function<void(const data::GlobalData&)> onChanged,
                                 const std::optional<data::GlobalData>& value, bool isSearchable) {
  int selected = -1;
  for (size_t i = 0; value && i < items.size(); ++i)
    if (items[i].code == value->code && items[i].module == value->module) selected = static_cast<int>(i);
  return new SearchPicker({.label = label,
                           .items = namesOf(items, [](const data::GlobalData& g) { return g.name; }),
                           .selected = selected,
                           .onChosen = [items, onChanged](int i) { onChanged(items[i]); },
                           .searchHint = isSearchable ? QStringLiteral("Search Bank Providers") : QString()});
}

namespace {
template <class Row>
int indexByUuid(const std::vector<Row>& items, const std::optional<std::string>& uuid) {
  if (!uuid) return -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].uuid == uuid && items[i].id != -1) return static_cast<int>(i);
  return -1;
}
}  // namespace

SearchPicker* banksDropDown(const QString& label, std::vector<db::Cash_bank_account>& items,
                            std::function<void(const db::Cash_bank_account&)> onChanged,
                            const std::optional<std::string>& valueUuid) {
  if (std::none_of(items.begin(), items.end(), [](const auto& a) { return a.id == -1; })) {
    db::Cash_bank_account add;
    add.id = -1;
    add.name = "+ Add Account";
    items.insert(items.begin(), add);
  }
  return new SearchPicker({.label = label,
                           .items = namesOf(items, [](const db::Cash_bank_account& a) { return a.name; }),
                           .selected = indexByUuid(items, valueUuid),
                           .onChosen = [items, onChanged](int i) { onChanged(items[i]); },
                           .searchHint = QStringLiteral("Search Bank/Cash/Liability"),
                           .addEntryFirst = true});
}

SearchPicker* partyDropDown(const QString& label, std::vector<db::Party>& items,
                            std::function<void(const db::Party&)> onChanged,
                            const std::optional<std::string>& valueUuid) {
  if (std::none_of(items.begin(), items.end(), [](const auto& p) { return p.id == -1; })) {
    db::Party add;
    add.id = -1;
    add.name = "+ Add Party";
    items.insert(items.begin(), add);
  }
  return new SearchPicker({.label = label,
                           .items = namesOf(items, [](const db::Party& p) { return p.name; }),
                           .selected = indexByUuid(items, valueUuid),
                           .onChosen = [items, onChanged](int i) { onChanged(items[i]); },
                           .searchHint = QStringLiteral("Search party"),
                           .addEntryFirst = true});
}

SearchPicker* chartOfAccountDropdown(const std::vector<db::Chart_of_account>& items,
                                     std::function<void(const db::Chart_of_account&)> onChanged,
                                     const std::optional<std::string>& valueUuid) {
  return new SearchPicker({.label = QStringLiteral("Account*"),
                           .items = namesOf(items, [](const db::Chart_of_account& a) { return a.name; }),
                           .selected = indexByUuid(items, valueUuid),
                           .onChosen = [items, onChanged](int i) { onChanged(items[i]); },
                           .searchHint = QStringLiteral("Search account")});
}

SearchPicker* stateDropdown(const std::vector<data::States>& items, std::function<void(const data::States&)> onChanged,
                            const std::optional<std::int64_t>& valueStateCode) {
  int selected = -1;
  for (size_t i = 0; valueStateCode && i < items.size(); ++i)
    if (items[i].stateCode == valueStateCode) selected = static_cast<int>(i);
  return new SearchPicker({.label = QStringLiteral("Place of Supply*"),
                           .items = namesOf(items, [](const data::States& s) { return s.name; }),
                           .selected = selected,
                           .onChosen = [items, onChanged](int i) { onChanged(items[i]); },
                           .searchHint = QStringLiteral("Search state")});
}

SearchPicker* gstRatesDropDown(const std::vector<data::GstRate>& items, std::function<void(const data::GstRate&)> onChanged,
                               const std::optional<std::string>& valueUuid) {
  int selected = -1;
  for (size_t i = 0; valueUuid && i < items.size(); ++i)
    if (items[i].uuid == valueUuid) selected = static_cast<int>(i);
  return new SearchPicker({.label = QStringLiteral("GST Rates"),
                           .items = namesOf(items, [](const data::GstRate& g) { return g.name; }),
                           .selected = selected,
                           .onChosen = [items, onChanged](int i) { onChanged(items[i]); },
                           .searchHint = QStringLiteral("Search GST Rates")});
}

// ---- TableEditText ----------------------------------------------------------------------------

TableEditText::TableEditText(const QString& text, std::function<void(const QString&)> onChanged, int decimalPlaces,
                             QWidget* parent)
    : QFrame(parent), edit_(new FormattedLineEdit(this)) {
  setObjectName(QStringLiteral("tableEditText"));
  setFixedHeight(32);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 0, 4, 0);
  layout->addWidget(edit_);
  edit_->setAlignment(Qt::AlignCenter);
  edit_->setFont(appFont(12));
  edit_->setFrame(false);
  edit_->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
  edit_->setFormatters({DecimalTextInputFormatter{decimalPlaces}});
  edit_->setTextKeepingFormat(text);
  edit_->setCursorPosition(static_cast<int>(text.size()));
  edit_->installEventFilter(this);
  connect(edit_, &FormattedLineEdit::edited, this, [onChanged = std::move(onChanged)](const QString& t) {
    if (onChanged) onChanged(t);
  });
  restyle();
}

bool TableEditText::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    focused_ = event->type() == QEvent::FocusIn;
    restyle();
  }
  return QFrame::eventFilter(watched, event);
}

void TableEditText::restyle() {
  setStyleSheet(QStringLiteral("#tableEditText { border: 1px solid %1; border-radius: 8px; background: white; }")
                    .arg(focused_ ? cssColor(AppColors::iconGrey) : QStringLiteral("transparent")));
}

QWidget* formColumn(QWidget* inner) {
  auto* outer = new QWidget;
  auto* row = new QHBoxLayout(outer);
  row->setContentsMargins(0, 0, 0, 0);
  if (isDesktop(AppService::deviceScreenType())) inner->setMaximumWidth(760);
  row->addWidget(inner);
  return outer;
}

QHBoxLayout* buttonRow(std::initializer_list<QWidget*> buttons) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(20, 8, 20, 16);
  const bool desktop = isDesktop(AppService::deviceScreenType());
  if (desktop) row->addStretch(1);
  for (QWidget* b : buttons) {
    if (!desktop) {
      b->setMinimumWidth(0);
      b->setMaximumWidth(QWIDGETSIZE_MAX);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    row->addWidget(b, desktop ? 0 : 1);
  }
  return row;
}

// ---- Sheets -----------------------------------------------------------------------------------

DialogOverlay* showSheet(QWidget* context, QWidget* content, std::function<void()> closed) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) {
    content->deleteLater();
    return nullptr;
  }
  auto* overlay = new DialogOverlay(window, content, true);
  if (closed) QObject::connect(overlay, &DialogOverlay::dismissed, window, closed);
  overlay->open();
  QWidget* card = overlay->card();
  const int width = std::min(window->width(), std::max(480, card->sizeHint().width()));
  const int height = std::min(window->height(), card->sizeHint().height());
  card->setGeometry((window->width() - width) / 2, window->height() - height, width, height);
  return overlay;
}

DialogOverlay* showEndDrawer(QWidget* context, QWidget* content, std::function<void()> closed) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) {
    content->deleteLater();
    return nullptr;
  }
  auto* overlay = new DialogOverlay(window, content, true);
  if (closed) QObject::connect(overlay, &DialogOverlay::dismissed, window, closed);
  overlay->open();
  const int width = std::min(window->width(), std::max(320, content->sizeHint().width()));
  overlay->card()->setGeometry(window->width() - width, 0, width, window->height());
  return overlay;
}

DialogOverlay* customBottomSheet(QWidget* context, QLineEdit* number, const QString& moduleCode,
                                 std::function<void()> closed) {
  const bool receipt = moduleCode == QLatin1String("RCP");
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 16);
  auto* header = new QWidget(content);
  header->setObjectName(QStringLiteral("sheetHeader"));
  header->setAttribute(Qt::WA_StyledBackground, true);
  header->setStyleSheet(QStringLiteral("#sheetHeader { background: #E6F1F8; border-top-left-radius: 8px; "
                                       "border-top-right-radius: 8px; }"));
  auto* headerRow = new QHBoxLayout(header);
  auto* title = new QLabel(QStringLiteral("Change ") + (receipt ? QStringLiteral("Receipt") : QStringLiteral("Payment")) +
                               QStringLiteral(" No."),
                           header);
  title->setObjectName(QStringLiteral("sheetTitle"));
  title->setFont(appFont(16, QFont::DemiBold));
  headerRow->addWidget(title, 1);
  column->addWidget(header);

  // The field edits a copy; every change is written into the form's own text at once.
  auto* edit = new QLineEdit(number->text(), content);
  edit->setMaxLength(16);
  const QString label = receipt ? QStringLiteral("Receipt Number") : QStringLiteral("Payment Number");
  auto* field = new CustomTextFormField(label, label, edit, {.maxLength = 16}, content);
  QObject::connect(edit, &QLineEdit::textChanged, number, [number](const QString& t) { number->setText(t); });
  auto* fieldRow = new QHBoxLayout;
  fieldRow->setContentsMargins(16, 8, 16, 8);
  fieldRow->addWidget(field);
  column->addLayout(fieldRow);
  DialogOverlay* overlay = nullptr;
  auto* save = new CustomPrimaryButton({.text = QStringLiteral("Save"), .height = 48}, content);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(16, 0, 16, 0);
  buttonRow->addStretch(1);
  buttonRow->addWidget(save);
  column->addLayout(buttonRow);
  overlay = showSheet(context, content, std::move(closed));
  if (!overlay) return nullptr;
  auto* close = new CustomIcon([overlay] { overlay->dismiss(); }, iconPath(QStringLiteral("close")), 14, 14, header);
  close->setObjectName(QStringLiteral("sheetClose"));
  headerRow->addWidget(close);
  QObject::connect(save, &QPushButton::clicked, overlay, &DialogOverlay::dismiss);
  return overlay;
}

}  // namespace kv::app::cashbank
