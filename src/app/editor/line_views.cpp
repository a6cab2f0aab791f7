#include "editor/line_views.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/codes.h"
#include "shell/amounts.h"
#include "editor/editor_widgets.h"
#include "editor/items_table.h"
#include "editor/line_item_screen.h"
#include "editor/suggest_field.h"
#include "shell/focus_order.h"
#include "editor/upload_file_section.h"
#include "shell/formats.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/cut_text.h"
#include "widgets/input_fields.h"
#include "widgets/popup_list.h"
#include "shell/qs.h"

namespace kv::app::editor {

namespace {

// What the figures show in place of the credit claimed when the business has no GSTIN.
const QString kNoInputCreditText = QStringLiteral("None: no GSTIN, tax is part of the cost");

bool isSalesModule(const std::string& m) {
  return m == "SOR" || m == "SQU" || m == "SCN" || m == "SDN" || m == "INV" || m == "SDC";
}

QWidget* hbox(std::initializer_list<QWidget*> parts, int spacing = 8, bool stretchAfter = false) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(spacing);
  for (QWidget* p : parts)
    if (p) h->addWidget(p);
  if (stretchAfter) h->addStretch(1);
  return w;
}

// Two blocks side by side where the room holds both at their natural width, else the second
// under the first, at the right. Its least width is that of the stacked blocks, so a narrow
// window stacks them instead of scrolling the page sideways.
class SideBySide : public QWidget {
 public:
  SideBySide(QWidget* first, QWidget* second, int spacing) : first_(first), second_(second) {
    box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(spacing);
    box_->addWidget(first, 1);
    box_->addWidget(second, 0, Qt::AlignTop | Qt::AlignRight);
  }
  QSize minimumSizeHint() const override {
    const int w = std::max(first_->minimumSizeHint().width(), second_->minimumSizeHint().width());
    return {w, box_->minimumSize().height()};
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    const int needed = first_->sizeHint().width() + box_->spacing() + second_->minimumSizeHint().width();
    const auto direction = width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (direction != box_->direction()) {
      box_->setDirection(direction);
      box_->setAlignment(second_, direction == QBoxLayout::LeftToRight ? Qt::AlignTop | Qt::AlignRight : Qt::AlignRight);
      updateGeometry();
    }
  }

 private:
  QBoxLayout* box_;
  QWidget* first_;
  QWidget* second_;
};

// A figure's title gives way to its amount where a row is short of room: it ends in "…" first.
QLabel* figureTitle(QLabel* title) {
  title->setMinimumWidth(1);
  markCutText(title);
  return title;
}

// A label at the left and a value at the right.
QWidget* figureRow(const QString& label, QWidget* value, unsigned labelColor = AppColors::textColor) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(figureTitle(textLabel(label, 14, QFont::Medium, labelColor)));
  h->addStretch(1);
  h->addWidget(value);
  return w;
}

// An amount shown: whole where the row has room for it, else its start and "…".
QLabel* amountLabel(double amount, const QString& name = {}) {
  auto* l = textLabel(amountText(amount), AppText::strong);
  if (!name.isEmpty()) l->setObjectName(name);
  markCutText(l);
  return l;
}

// An amount input: decimals up to the business's places, right aligned.
FormattedLineEdit* amountInput(const QString& initial, int maxLength, bool enabled) {
  auto* e = new FormattedLineEdit;
  makeNumberField(e, {.decimals = businessDecimalLimit(), .negative = false, .maxLength = maxLength, .largest = kBooksLimit});
  e->setTextKeepingFormat(initial);
  e->setPlaceholderText(QString::fromStdString(data::doubleString(0.0, businessDecimalLimit())));
  e->setAlignment(Qt::AlignRight);
  e->setEnabled(enabled);
  e->setStyleSheet(fieldStyle());
  return e;
}

// Sizes an amount box for the longest amount it takes (`chars` characters, or the text it holds
// when that is longer), so that no figure it shows is cut.
void fitAmountBox(FormattedLineEdit* e, int chars, int height) {
  e->ensurePolished();
  const int shown = std::max<int>(chars, static_cast<int>(e->text().size()));
  // Beside the figure: the padding (10) and border (1) of the field's style and the line edit's
  // own margin (2) at each side, and the caret.
  e->setFixedSize(e->fontMetrics().horizontalAdvance(QString(shown, QLatin1Char('0'))) + 2 * (10 + 1 + 2) + 2, height);
}

// The document discount's value as its field shows it: none (the hint shows) for no discount,
// else at the business's places, the places the field takes (a stored value with more places, a
// percentage kept from before the places were lowered, is shown as it is, never changed).
QString discountValueText(const std::optional<double>& value) {
  if (!value || *value == 0) return QString();
  const int places = businessDecimalLimit();
  if (data::roundToDecimalPlaces(*value, places) != *value) return plainDecimal(*value);
  return QString::fromStdString(data::doubleString(*value, places));
}

// "Flat" / "Perc" showing the first four letters of each title.
QComboBox* flatPercentageDropDown(CommonJournalController* header, bool enabled) {
  // A wheel turned over it without the focus scrolls the page (the application's conventions).
  auto* kind = new QComboBox;
  kind->setObjectName(QStringLiteral("discountKind"));
  kind->setFixedWidth(80);
  kind->addItem(QStringLiteral("Flat"), QStringLiteral("Flat"));
  kind->addItem(QStringLiteral("Perc"), QStringLiteral("Percentage(%)"));
  kind->setCurrentIndex(header->discountType() == data::FlatPercentageOptions::flat ? 0 : 1);
  kind->setEnabled(enabled);
  QObject::connect(kind, &QComboBox::activated, header,
                   [header, kind](int k) { header->chooseDiscountTitle(kind->itemData(k).toString()); });
  return kind;
}

QCheckBox* checkBox(const QString& label, bool checked) {
  auto* c = new QCheckBox(label);
  c->setChecked(checked);
  c->setCursor(Qt::PointingHandCursor);
  c->setFont(appFont(14, QFont::Medium));
  return c;
}

// The title of the receipts (payments) block with the "Multi Tender" check box when offered.
QHBoxLayout* receiptTitleRow(CommonJournalController* header, const QString& title, bool showMultiTender) {
  auto* row = new QHBoxLayout;
  row->addWidget(textLabel(title, AppText::title.sized(15)));
  row->addStretch(1);
  if (showMultiTender) {
    auto* mt = checkBox(QStringLiteral("Multi Tender"), header->isMultiTender());
    mt->setObjectName(QStringLiteral("multiTender"));
    QObject::connect(mt, &QCheckBox::clicked, header, [header](bool on) { header->setMultiTender(on); });
    row->addWidget(mt);
  }
  return row;
}

}  // namespace

// ---- Opening the line item editor -------------------------------------------------------------

void openLineItemEditor(QWidget* context, CommonAddedItemSectionController* lines, bool isGst, std::optional<int> index,
                        bool canEditBalance) {
  Navigator* nav = Navigator::of(context);
  if (!nav) return;
  QVariantMap args{{QStringLiteral("moduleCode"), qs(lines->moduleCode)}, {QStringLiteral("isGst"), isGst}};
  if (index && *index >= 0 && *index < static_cast<int>(lines->lineItems->size())) {
    args.insert(QStringLiteral("lineItem"), QVariant::fromValue((*lines->lineItems)[*index]));
    args.insert(QStringLiteral("index"), *index);
    args.insert(QStringLiteral("canEditBalance"), canEditBalance);
  }
  QPointer<CommonAddedItemSectionController> guard(lines);
  nav->push(QString::fromLatin1(routes::commonAddItem), args, [guard](const QVariant& result) {
    if (!guard) return;
    if (auto edited = lineItemResult(result)) guard->addItem(edited->first, edited->second);
  });
}

// ---- Phone list of lines ----------------------------------------------------------------------

QWidget* commonAddedItemSection(CommonAddedItemSectionController* lines, bool canEditBalance, bool storedReverseCharge,
                                bool showReverseCharge, bool isGst, CommonJournalController* header) {
  const QPointer<CommonJournalController> priced(header);
  auto* r = new Rebuilder([=]() -> QWidget* {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(16, 8, 16, 8);
    v->setSpacing(8);
    const auto& list = *lines->lineItems;
    // The figures as posted when the header has priced the lines it holds.
    const bool posted = priced && priced->postedLines.size() == list.size();
    if (!list.empty()) {
      auto* band = new QPushButton(QStringLiteral("Added Items"));
      band->setObjectName(QStringLiteral("addedItemsBand"));
      band->setIcon(svgIcon(iconPath(lines->isExpanded() ? QStringLiteral("chevron_up") : QStringLiteral("chevron_down")),
                            QSize(16, 16), argb(AppColors::titleColor)));
      band->setLayoutDirection(Qt::RightToLeft);
      setRole(band, StyleRole::band,
              QStringLiteral("text-align: left; padding: 10px; font-size: 15px; font-weight: 600; color: %1;")
                  .arg(cssColor(AppColors::titleColor)));
      QObject::connect(band, &QPushButton::clicked, lines, [lines] {
        lines->isExpanded.set(!lines->isExpanded());
        lines->update();
      });
      v->addWidget(band);
      if (lines->isExpanded()) {
        auto* rows = new QWidget;
        auto* rv = new QVBoxLayout(rows);
        rv->setContentsMargins(0, 0, 0, 0);
        for (size_t i = 0; i < list.size(); ++i) {
          const auto& line = list[i];
          auto* row = new ClickableFrame;
          row->setObjectName(QStringLiteral("lineRow"));
          row->setCursor(Qt::PointingHandCursor);
          // A stop of its own, opened by Enter or Space; the line's cells come back to it (the
          // focus in a cell of the wide table stays on its line here).
          row->setFocusPolicy(Qt::StrongFocus);
          row->setProperty("kvLine", static_cast<int>(i));
          row->setStyleSheet(QStringLiteral("#lineRow { border: none; border-bottom: 1px solid %1; background: white; }")
                                 .arg(cssColor(AppColors::borderGrey)));
          auto* g = new QVBoxLayout(row);
          g->setContentsMargins(4, 8, 4, 8);
          auto* head = new QHBoxLayout;
          auto* badge = textLabel(QString::number(i + 1), AppText::link.sized(13));
          badge->setAlignment(Qt::AlignCenter);
          badge->setFixedSize(32, 32);
          badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px; color: %2;")
                                   .arg(cssColor(AppColors::lightBlue), cssColor(AppColors::accentBlue)));
          head->addWidget(badge);
          auto* names = new QVBoxLayout;
          auto* name = textLabel(qs(line.item_name), AppText::subtitle);
          name->setWordWrap(true);
          name->setMaximumWidth(200);
          names->addWidget(name);
          if (lines->showHsnSac())
            names->addWidget(textLabel(QStringLiteral("HSN/SAC: ") +
                                           (line.hsn_sac_code && !line.hsn_sac_code->empty() ? qs(line.hsn_sac_code)
                                                                                            : QStringLiteral("N/A")), AppText::caption));
          names->addWidget(textLabel(rupees(line.unit_price.value_or(0)) + QStringLiteral("/Unit"),
                                     12, QFont::Normal, AppColors::hintGrey));
          head->addLayout(names, 1);
          if (canEditBalance) {
            auto* del = new QToolButton;
            del->setObjectName(QStringLiteral("deleteLine"));
            del->setIcon(svgIcon(iconPath(QStringLiteral("delete")), QSize(18, 18), argb(AppColors::errorRed)));
            del->setAutoRaise(true);
            QObject::connect(del, &QToolButton::clicked, lines, [lines, i] { lines->deleteItem(static_cast<int>(i)); });
            head->addWidget(del, 0, Qt::AlignTop);
          }
          g->addLayout(head);
          auto amountRow = [&](const QString& label, const QString& extra, const QString& value) {
            auto* h = new QHBoxLayout;
            h->addWidget(textLabel(label, 13, QFont::Medium, AppColors::textColor));
            if (!extra.isEmpty()) h->addWidget(textLabel(extra, AppText::caption));
            h->addStretch(1);
            h->addWidget(textLabel(value, AppText::strong.sized(13)));
            g->addLayout(h);
          };
          amountRow(QStringLiteral("Sub Total"),
                    QStringLiteral("(") + plainDecimal(line.qty.value_or(0)) + QStringLiteral("x ") +
                        app::groupedAmount(line.unit_price.value_or(0)) + QStringLiteral(")"),
                    amountText(line.subtotal.value_or(0)));
          amountRow(QStringLiteral("Taxes "), {},
                    amountText(posted ? priced->postedLines[i].gst + priced->postedLines[i].cess
                                      : line.gst_amount.value_or(0) + line.total_cess_amount.value_or(0)));
          amountRow(QStringLiteral("Discount"), {},
                    deductionText(line.total_discount_amount.value_or(0)));
          QObject::connect(row, &ClickableFrame::clicked, lines, [row, lines, i, isGst, canEditBalance] {
            openLineItemEditor(row, lines, isGst, static_cast<int>(i), canEditBalance);
          });
          rv->addWidget(row);
        }
        if (list.size() > 1) {
          auto* scroll = new QScrollArea;
          scroll->setWidgetResizable(true);
          scroll->setFrameShape(QFrame::NoFrame);
          scroll->setWidget(rows);
          scroll->setFixedHeight(360);
          v->addWidget(scroll);
        } else {
          rv->addStretch(1);
          rows->setFixedHeight(180);
          v->addWidget(rows);
        }
      }
      v->addWidget(new CustomDivider);
      auto pair = [&](const QString& a, const QString& b) {
        auto* h = new QHBoxLayout;
        h->addWidget(textLabel(a, 13, QFont::Medium, AppColors::textColor));
        h->addStretch(1);
        if (!b.isEmpty()) h->addWidget(textLabel(b, 13, QFont::Medium, AppColors::textColor));
        v->addLayout(h);
      };
      const double totalTax = posted ? priced->journal.total_tax_amount.value_or(0) : lines->totalTax;
      const double totalCess = posted ? priced->journal.total_cess_amount.value_or(0) : lines->totalCess;
      pair(QStringLiteral("Total Discount:    ") + amountText(lines->totalDiscount),
           lines->showTaxAmount() ? QStringLiteral("Total Tax Amount:   ") + amountText(totalTax) : QString());
      // A quantity, not money: no currency sign.
      pair(QStringLiteral("Total Quantity:     ") + app::groupedAmount(lines->totalQty),
           QStringLiteral("Sub Total:    ") + amountText(lines->subTotal));
      const bool reverseShown = showReverseCharge || storedReverseCharge;
      pair(QStringLiteral("Total Cess:     ") + amountText(totalCess),
           lines->isReverseCharge() && reverseShown ? QStringLiteral("Reverse Charge:  ") + amountText(totalTax)
                                                   : QString());
      auto* tax = checkBox(QStringLiteral("Show Tax Amount"), lines->showTaxAmount());
      QObject::connect(tax, &QCheckBox::clicked, lines, [lines] {
        lines->showTaxAmount.set(!lines->showTaxAmount());
        lines->update();
      });
      v->addWidget(tax);
      auto* hsn = checkBox(QStringLiteral("Show HSN/SAC Number"), lines->showHsnSac());
      QObject::connect(hsn, &QCheckBox::clicked, lines, [lines] {
        lines->showHsnSac.set(!lines->showHsnSac());
        lines->update();
      });
      v->addWidget(hsn);
      if (reverseShown) {
        auto* rc = checkBox(QStringLiteral("Reverse Charge"), lines->isReverseCharge());
        rc->setObjectName(QStringLiteral("reverseCharge"));
        QObject::connect(rc, &QCheckBox::clicked, lines, [lines, rc, canEditBalance] {
          if (!lines->toggleReverseCharge(canEditBalance)) rc->setChecked(lines->isReverseCharge());
        });
        v->addWidget(rc);
      }
    }
    auto* add = new QPushButton(QStringLiteral("Add Items"));
    add->setObjectName(QStringLiteral("addItems"));
    // The items are the form's next entry: a choice made above it (the place of supply) hands the
    // focus on to it, not past it to the notes.
    markAsField(add);
    add->setIcon(svgIcon(iconPath(QStringLiteral("add")), QSize(18, 18), Qt::white));
    add->setFixedHeight(48);
    add->setCursor(Qt::PointingHandCursor);
    add->setFont(appFont(15, QFont::Bold));
    add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; }")
                           .arg(cssColor(canEditBalance ? AppColors::accentBlue : AppColors::iconGrey)));
    QObject::connect(add, &QPushButton::clicked, lines, [add, lines, isGst, canEditBalance] {
      if (!canEditBalance) {
        lines->showMessage(QStringLiteral("Cannot add items to an invoice whose receipt is already generated"));
        return;
      }
      openLineItemEditor(add, lines, isGst);
    });
    v->addWidget(add);
    return w;
  });
  r->follow(lines);
  if (header) QObject::connect(header, &CommonJournalController::priced, r, &Rebuilder::rebuild);
  return r;
}

// ---- Receipt rows -----------------------------------------------------------------------------

void openAddAccountDialog(QWidget* context, CommonJournalController* header, std::function<void()> reloaded) {
  QWidget* window = context ? context->window() : nullptr;
  if (!window) return;
  auto* content = new QWidget;
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(8, 12, 8, 12);
  auto* overlay = new DialogOverlay(window, content, true);
  const std::pair<const char*, const char*> choices[] = {{"Add Bank Account", routes::bankForm},
                                                         {"Add Cash Account", routes::cashForm},
                                                         {"Add Liability Account", routes::liabilityForm}};
  QPointer<QWidget> anchor(context);
  for (const auto& [label, route] : choices) {
    auto* b = new TextButton(QString::fromLatin1(label));
    v->addWidget(b);
    const QString name = QString::fromLatin1(route);
    QObject::connect(b, &QPushButton::clicked, overlay, [overlay, anchor, header, name, reloaded] {
      overlay->dismiss();
      Navigator* nav = anchor ? Navigator::of(anchor) : nullptr;
      if (!nav) return;
      QPointer<CommonJournalController> guard(header);
      nav->push(name, {}, [guard, reloaded](const QVariant&) {
        if (guard) guard->reloadCashAndBanks(reloaded);
      });
    });
  }
  overlay->open();
}

namespace {

// A receipt's row: its account picker, then its amount (side by side, the amount the narrower on
// a phone; of a fixed width beside the picker on a desktop).
void layOutReceiptRow(QWidget* row, QWidget* picker, QWidget* amount, bool mobile) {
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(mobile ? 32 : 25);
  h->addWidget(picker, mobile ? 7 : 0);
  if (mobile) {
    amount->setFixedHeight(48);
    h->addWidget(amount, 6);
  } else {
    amount->setFixedSize(160, 48);
    h->addWidget(amount);
    h->addStretch(1);
  }
}

}  // namespace

QWidget* commonMultiTenderRow(CommonJournalController* header, int index, bool mobile) {
  const auto choices = header->receiptRowChoices(index);
  const bool holds = index < static_cast<int>(header->receipts.size());
  QStringList names;
  int chosen = -1;
  for (size_t k = 0; k < choices.size(); ++k) {
    names << qs(choices[k].name);
    if (holds && choices[k].uuid == header->receipts[index].account.uuid) chosen = static_cast<int>(k);
  }
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("receiptRow"));
  // A receipt whose amount is not typed yet shows the hint, ready to be typed into; one being
  // typed shows it as typed, so that the keys typed on after the form is laid out anew (another
  // size) join it ("87" became "87.00", and the next digit a refused third decimal).
  auto* amount = amountInput(header->receiptAmountText(index), 16, mobile ? !header->receipts.empty() : holds);
  amount->setObjectName(QStringLiteral("receiptAmount"));
  amount->setPlaceholderText(amountText(0.0));
  QObject::connect(amount, &FormattedLineEdit::edited, header,
                   [header, index](const QString& t) { header->changeReceiptAmount(index, t); });
  auto* picker = searchDropDown({.label = QStringLiteral("Select bank"),
                                 .items = names,
                                 .selected = chosen,
                                 .onChanged = [header, choices, amount, w, index](int k) {
                                   if (choices[k].uuid.empty()) {
                                     openAddAccountDialog(w, header, [header] { emit header->receiptsChanged(); });
                                     return;
                                   }
                                   header->chooseReceiptAccount(index, choices[k], amount->text());
                                 },
                                 .addEntry = true,
                                 .caption = CommonSearchDropDownOptions::Caption::none},
                                !mobile);
  picker->setObjectName(QStringLiteral("receiptAccount"));
  layOutReceiptRow(w, picker, amount, mobile);
  return w;
}

QWidget* storedReceiptRow(const data::TransactionReceiptModel& receipt, bool mobile) {
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("storedReceiptRow"));
  auto* picker = searchDropDown({.label = QStringLiteral("Select bank"),
                                 .items = {qs(receipt.account.name)},
                                 .selected = 0,
                                 .caption = CommonSearchDropDownOptions::Caption::none,
                                 .enabled = false},
                                !mobile);
  picker->setObjectName(QStringLiteral("storedReceiptAccount"));
  auto* amount = amountInput(qs(doubleString(receipt.amount)), 16, false);
  amount->setObjectName(QStringLiteral("storedReceiptAmount"));
  layOutReceiptRow(w, picker, amount, mobile);
  return w;
}

// ---- Phone footer -----------------------------------------------------------------------------

QWidget* commonTransactionLevelDiscountSection(CommonJournalController* header, CommonAddedItemSectionController* lines,
                                               FooterOptions o) {
  auto* r = new Rebuilder([=]() -> QWidget* {
    if (lines->lineItems->empty()) return nullptr;
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("transactionFooter"));
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(16, 8, 16, 8);
    v->setSpacing(12);
    auto& j = header->journal;
    // A charge the document holds is shown wherever the total counts it (typed in another layout,
    // or stored while the setting was on).
    const bool chargeHeld = j.other_charge && *j.other_charge != 0;
    if (o.showOtherCharge || chargeHeld) {
      if (!header->isOtherCharge() && !chargeHeld) {
        auto* link = new QPushButton(QStringLiteral(" + Add Other Charge"));
        link->setObjectName(QStringLiteral("addOtherCharge"));
        link->setFlat(true);
        setRole(link, StyleRole::linkButton, QStringLiteral("font-weight: 600;"));
        QObject::connect(link, &QPushButton::clicked, header, [header] {
          header->isOtherCharge.set(true);
          header->update();
        });
        v->addWidget(link);
      } else {
        CommonInputTextFieldOptions f;
        f.hintText = QStringLiteral("Other Charge");
        f.labelText = QStringLiteral("Other Charge");
        f.initialValue = header->otherChargeAsTyped().value_or(j.other_charge ? plainDecimal(*j.other_charge) : QString());
        f.keyboardType = KeyboardType::number;
        f.enabled = o.canEditBalance;
        f.horizontalPadding = 0;
        f.onChanged = [header](const QString& t) { header->setOtherChargeText(t); };
        auto* field = new CommonInputTextField(f);
        field->setObjectName(QStringLiteral("otherCharge"));
        // The same figure as the desktop's charge box: the keyboard's place goes from one to the
        // other when the window changes its arrangement.
        if (QLineEdit* edit = field->lineEdit()) edit->setObjectName(QStringLiteral("additionalCharge"));
        v->addWidget(field);
      }
    }
    if (o.showDiscount) {
      v->addWidget(textLabel(QStringLiteral("Invoice Level Discount"), AppText::subtitle));
      auto* value = amountInput(discountValueText(j.txn_discount_value), 7,
                                o.canEditBalance);
      value->setObjectName(QStringLiteral("discountValue"));
      value->setAlignment(Qt::AlignLeft);
      value->setFixedHeight(44);
      QObject::connect(value, &FormattedLineEdit::edited, header,
                       [header](const QString& t) { header->setDiscountValueText(t); });
      auto* amount = amountLabel(header->txnDiscountAmount(), QStringLiteral("discountAmount"));
      header->txnDiscountAmount.listen(amount, [amount](double d) { amount->setText(amountText(d)); });
      QComboBox* kind = flatPercentageDropDown(header, o.canEditBalance);
      kind->setFixedHeight(44);  // one height with the amount beside it
      auto* row = hbox({value, kind});
      auto* h = qobject_cast<QHBoxLayout*>(row->layout());
      h->addStretch(1);
      h->addWidget(amount);
      v->addWidget(row);
    }
    auto* round = checkBox(QStringLiteral("Round-Off"), header->isRoundOff());
    round->setObjectName(QStringLiteral("roundOff"));
    round->setLayoutDirection(Qt::RightToLeft);
    QObject::connect(round, &QCheckBox::clicked, header, [header, round, o](bool on) {
      if (!header->setRoundOff(on, o.canEditBalance)) round->setChecked(header->isRoundOff());
    });
    v->addWidget(hbox({round}, 0, true));
    if (o.noInputCredit)
      v->addWidget(figureRow(QStringLiteral("ITC Claimed"), textLabel(kNoInputCreditText, AppText::body)));
    else if (o.showItcClaimed)
      v->addWidget(figureRow(QStringLiteral("ITC Claimed"), amountLabel(j.total_itc_claimed.value_or(0))));
    auto* total = amountLabel(header->txnAmount(), QStringLiteral("totalAmount"));
    header->txnAmount.listen(total, [total](double d) { total->setText(amountText(d)); });
    v->addWidget(figureRow(QStringLiteral("Total Amount"), total));
    // A settled document takes no more receipts but still shows those it was settled by.
    const bool takesReceipts = o.showReceipt && header->showReceiptSection();
    if (takesReceipts || (o.showReceipt && !header->receivedBefore.empty())) {
      if (header->amountPaid > 0)
        v->addWidget(figureRow(QStringLiteral("Amount Paid : "), amountLabel(header->amountPaid)));
      v->addLayout(receiptTitleRow(header, o.showItcClaimed ? QStringLiteral("Payment") : QStringLiteral("Receipt"),
                                   takesReceipts && o.showMultiTender));
      for (const auto& before : header->receivedBefore) v->addWidget(storedReceiptRow(before, true));
    }
    if (takesReceipts) {
      for (int i = 0; i < header->tenderRowCount(); ++i) v->addWidget(commonMultiTenderRow(header, i, true));
      if (header->canOfferNewTenderRow()) {
        auto* more = new QPushButton(QStringLiteral("+Add New"));
        more->setObjectName(QStringLiteral("addTenderRow"));
        more->setFlat(true);
        setRole(more, StyleRole::linkButton, QStringLiteral("font-weight: 600;"));
        QObject::connect(more, &QPushButton::clicked, header, [header] {
          if (header->addTenderRow()) emit header->receiptsChanged();
        });
        v->addWidget(more);
      }
      auto* due = amountLabel(header->balanceDue(), QStringLiteral("balanceDue"));
      header->balanceDue.listen(due, [due](double d) { due->setText(amountText(d)); });
      auto* band = figureRow(QStringLiteral("Balance Due"), due);
      band->setAttribute(Qt::WA_StyledBackground, true);
      band->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(cssColor(AppColors::lightGreen)));
      band->layout()->setContentsMargins(12, 10, 12, 10);
      v->addWidget(band);
    }
    return w;
  });
  r->follow(lines);
  r->follow(header);
  QObject::connect(header, &CommonJournalController::receiptsChanged, r, &Rebuilder::rebuild);
  header->isMultiTender.listen(r, [r](bool) { r->rebuild(); });
  return r;
}

// ---- Desktop items table ----------------------------------------------------------------------

namespace {

// A cell's whole text in its tooltip, its start in sight while another cell has the focus.
void showWholeText(QLineEdit* edit) {
  auto follow = [edit](const QString& text) {
    // An item cell holding a name that names no item keeps the message as its tip.
    edit->setToolTip(edit->property("untaken").toBool() ? untakenItemMessage() : text);
    if (!edit->hasFocus()) edit->setCursorPosition(0);
  };
  follow(edit->text());
  QObject::connect(edit, &QLineEdit::textChanged, edit, follow);
}

// The unit after a cell's figure: the GST rate's "%" ("18.00 %", the rate its list names "GST 18%").
QString cellSuffix(RowItemType type) { return type == RowItemType::GSTRate ? QStringLiteral("%") : QString(); }

// The room a cell's suffix takes after its text.
int suffixRoom(const QFontMetrics& fm, const QString& suffix) {
  return suffix.isEmpty() ? 0 : fm.horizontalAdvance(suffix) + 8;
}

// The suffix drawn at the end of the cell while it holds a figure; the text keeps clear of it.
void showSuffix(QLineEdit* field, const QString& suffix) {
  auto* label = new QLabel(suffix, field);
  label->setObjectName(QStringLiteral("cellSuffix"));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label->setStyleSheet(QStringLiteral("background: transparent; border: none; padding: 0; color: %1;")
                           .arg(cssColor(AppColors::textColor)));
  const auto place = [field, label, suffix] {
    const int room = suffixRoom(field->fontMetrics(), suffix);
    const bool shown = !field->text().isEmpty();
    field->setTextMargins(0, 0, shown ? room : 0, 0);
    label->setGeometry(field->width() - room - 2, 0, room, field->height());
    label->setVisible(shown);
  };
  struct Follower : QObject {
    std::function<void()> place;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Resize || event->type() == QEvent::FontChange) place();
      return QObject::eventFilter(watched, event);
    }
  };
  auto* follower = new Follower;
  follower->setParent(label);
  follower->place = place;
  field->installEventFilter(follower);
  QObject::connect(field, &QLineEdit::textChanged, label, place);
  place();
}

// The cells that show a figure: what is typed, and what is worked out from it.
bool isFigureCell(RowItemType type) {
  switch (type) {
    case RowItemType::Qty: case RowItemType::PriceUnit: case RowItemType::Discount: case RowItemType::FreightUnit:
    case RowItemType::DeliveryUnit: case RowItemType::Taxable: case RowItemType::GSTAmt: case RowItemType::Cess:
    case RowItemType::AddCess: case RowItemType::GrossAmt:
      return true;
    default:
      return false;
  }
}

// The figure a figure cell keeps room for whatever it holds now: one in thousands at the cell's
// places ("0000.00" beside the hint "0.00"). Sized for its hint alone, a cell showed a price of
// 100.00 chosen later as "00.00".
QString typicalFigure(RowItemType type, const QString& zero) {
  return isFigureCell(type) && !zero.isEmpty() ? QStringLiteral("000") + zero : QString();
}

// The room a column's typing cells keep at the least, whatever they hold.
int typingRoom(RowItemType type) {
  switch (type) {
    case RowItemType::Item: return 140;
    case RowItemType::Description: return 120;
    case RowItemType::ITCEligibility: return 120;
    case RowItemType::Unit: case RowItemType::GSTRate: return 90;
    case RowItemType::HSNSAC: return 72;
    default: return 60;
  }
}

// What one cell needs to show its text, chooser and buttons whole; a long item name or
// description counts up to `textCap` (the rest is in the tooltip).
int cellNeed(QWidget* cell, RowItemType type) {
  if (auto* label = qobject_cast<QLabel*>(cell)) return label->sizeHint().width();
  if (auto* button = qobject_cast<QToolButton*>(cell)) return button->sizeHint().width() + 4;
  if (auto* button = qobject_cast<QPushButton*>(cell)) return button->sizeHint().width() + 12;
  constexpr int textCap = 260;
  int need = 0;
  auto* edit = qobject_cast<QLineEdit*>(cell);
  if (!edit) edit = cell->findChild<QLineEdit*>();
  if (edit) {
    const QFontMetrics& fm = edit->fontMetrics();
    const int shown = std::max(fm.horizontalAdvance(edit->text()), fm.horizontalAdvance(typicalFigure(type, edit->placeholderText())));
    const int text = shown + 20 + suffixRoom(fm, cellSuffix(type));
    need += std::max(typingRoom(type), std::min(text, textCap));
  }
  for (QComboBox* chooser : cell->findChildren<QComboBox*>())
    need += chooser->minimumWidth();  // as wide as its choice
  for (QToolButton* button : cell->findChildren<QToolButton*>()) need += button->sizeHint().width() + 4;
  return need;
}

// What one cell needs at the least: every figure, code and choice whole (a figure shown
// cut would read as another figure). Only an item's name and a description give way, showing
// their start with the whole text in the tooltip.
int cellLeast(QWidget* cell, RowItemType type) {
  if (auto* label = qobject_cast<QLabel*>(cell)) return label->sizeHint().width() + 6;
  if (auto* button = qobject_cast<QPushButton*>(cell)) return button->sizeHint().width() + 12;
  if (auto* button = qobject_cast<QToolButton*>(cell)) return button->sizeHint().width() + 4;
  int least = 0;
  auto* edit = qobject_cast<QLineEdit*>(cell);
  if (!edit) edit = cell->findChild<QLineEdit*>();
  if (edit) {
    const QFontMetrics& fm = edit->fontMetrics();
    if (type == RowItemType::Item) least += 110;  // an item's name is what a line is read by
    else if (type == RowItemType::Description) least += 60;
    else least += std::max(fm.horizontalAdvance(edit->text().isEmpty() ? edit->placeholderText() : edit->text()),
                           fm.horizontalAdvance(typicalFigure(type, edit->placeholderText()))) + 20 +
                  (edit->text().isEmpty() ? 0 : suffixRoom(fm, cellSuffix(type)));
  }
  for (QComboBox* chooser : cell->findChildren<QComboBox*>()) least += chooser->minimumWidth();
  for (QToolButton* button : cell->findChildren<QToolButton*>()) least += button->sizeHint().width() + 4;
  return least;
}

// The width a title needs on at most two lines, broken between words, with the section's
// padding and border.
int titleLeast(const QString& title, const QFont& font) {
  QFont bold = font;
  bold.setWeight(QFont::DemiBold);
  const QFontMetrics fm(bold);
  const QStringList words = title.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  int best = fm.horizontalAdvance(title);
  for (int k = 1; k < words.size(); ++k)
    best = std::min(best, std::max(fm.horizontalAdvance(words.mid(0, k).join(QLatin1Char(' '))),
                                   fm.horizontalAdvance(words.mid(k).join(QLatin1Char(' ')))));
  return best + 16;
}

// The width a title needs on one line.
int titleLine(const QString& title, const QFont& font) {
  QFont bold = font;
  bold.setWeight(QFont::DemiBold);
  return QFontMetrics(bold).horizontalAdvance(title) + 16;
}

// Each part of a cell names the entry of the column list it shows.
constexpr const char* kColumnProperty = "kvLineColumn";
// The height of one entry in a cell whose column holds several, one over the other.
constexpr int kTier = 32;
// The most entries one column holds.
constexpr int kTiers = 3;
// The space left under the table.
constexpr int kSpaceUnder = 10;
// The table's border (its style sheet's), on each side.
constexpr int kFrame = 1;

// The columns of the table: one per entry of the column list, or, where the room is short,
// related entries one over the other as a user reads an invoice line: what is sold, how much of
// it, at what price less what, what is charged beside, and what it comes to. An entry the plan
// does not name stands alone.
std::vector<std::vector<RowItemType>> columnGroups(const std::vector<RowItemType>& columns, bool stacked) {
  std::vector<std::vector<RowItemType>> groups;
  if (!stacked) {
    for (RowItemType t : columns) groups.push_back({t});
    return groups;
  }
  using T = RowItemType;
  const std::vector<std::vector<RowItemType>> plan = {
      {T::SerialNo},
      {T::Item, T::Description, T::HSNSAC},
      {T::Qty, T::Unit, T::GSTRate},
      {T::ITCEligibility},
      {T::PriceUnit, T::Discount, T::Cess},
      {T::FreightUnit, T::DeliveryUnit, T::AddCess},
      {T::Taxable, T::GSTAmt, T::GrossAmt}};
  auto shown = [&](RowItemType t) { return std::find(columns.begin(), columns.end(), t) != columns.end(); };
  std::vector<RowItemType> placed;
  for (const auto& wanted : plan) {
    std::vector<RowItemType> kept;
    for (RowItemType t : wanted)
      if (shown(t)) kept.push_back(t);
    placed.insert(placed.end(), kept.begin(), kept.end());
    if (!kept.empty()) groups.push_back(kept);
  }
  for (RowItemType t : columns)
    if (std::find(placed.begin(), placed.end(), t) == placed.end()) groups.push_back({t});
  return groups;
}

// The parts of a cell that show entries of the column list: the cell itself, or the entries
// stacked in it.
std::vector<QWidget*> cellParts(QWidget* cell) {
  if (!cell) return {};
  if (cell->property(kColumnProperty).isValid()) return {cell};
  std::vector<QWidget*> parts;
  for (QWidget* part : cell->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (part->property(kColumnProperty).isValid()) parts.push_back(part);
  return parts;
}

RowItemType partColumn(const QWidget* part) { return static_cast<RowItemType>(part->property(kColumnProperty).toInt()); }

// A cell of entries one over the other, each a tier high, parted by a thin rule it draws itself
// in the pixel left between them (a widget for each rule was a quarter of a long table's widgets).
class TieredCell : public QWidget {
 public:
  using QWidget::QWidget;
  void addRule(QSpacerItem* gap) { rules_.push_back(gap); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    for (QSpacerItem* gap : rules_) p.fillRect(QRect(0, gap->geometry().top(), width(), 1), QColor(0, 118, 188, 70));
  }

 private:
  std::vector<QSpacerItem*> rules_;  // owned by the cell's layout
};

// Entries one over the other in one cell, each a tier high, parted by a thin rule. The table's
// style draws the totals row's tint.
void stackTiers(TieredCell* cell, const std::vector<QWidget*>& parts, bool totals) {
  cell->setObjectName(totals ? QStringLiteral("totalsCell") : QStringLiteral("stackedCell"));
  if (totals) cell->setAttribute(Qt::WA_StyledBackground);
  auto* v = new QVBoxLayout(cell);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) {
      auto* gap = new QSpacerItem(0, 1, QSizePolicy::Minimum, QSizePolicy::Fixed);
      v->addSpacerItem(gap);
      cell->addRule(gap);
    }
    parts[k]->setFixedHeight(kTier);
    v->addWidget(parts[k]);
  }
  v->addStretch(1);
}

QWidget* stackedCell(const std::vector<QWidget*>& parts, bool totals) {
  auto* cell = new TieredCell;
  stackTiers(cell, parts, totals);
  return cell;
}

// The remove button's picture, drawn once.
const QIcon& removeIcon() {
  static const QIcon* icon = new QIcon(svgIcon(iconPath(QStringLiteral("delete")), QSize(16, 16), argb(AppColors::errorRed)));
  return *icon;
}

// The one style of the table: line rows alternate white and a pale blue under their cells, which
// stand on them; the totals row is tinted. Its cells carry none of their own.
QString itemsTableStyle() {
  const QString blue = cssColor(AppColors::accentBlue), pale = cssColor(AppColors::paleBlue),
                text = cssColor(AppColors::textColor);
  return
      QStringLiteral("QTableWidget { gridline-color: %1; border: 1px solid %1; background: white;"
                     " alternate-background-color: rgba(227, 242, 253, 51); }"
                     " QHeaderView::section { background: %2; border: 1px solid %1;"
                     " padding: 6px; font-weight: 600; color: %3; }"
                     " QLineEdit { border: none; background: transparent; padding: 0 6px; }"
                     " QLineEdit[untaken=\"true\"] { border: 2px solid %4; }"
                     " QComboBox { border: none; border-left: 1px solid %1; background: transparent; }"
                     " QWidget#totalsCell { background: %2; }"
                     " QLabel#lineTotal { background: %2; color: %3; }"
                     " QPushButton#addNewLine { color: %1; background: %2; border: none; }")
          .arg(blue, pale, text, cssColor(AppColors::errorRed));
}

// The least width of "+ Add New" in the totals row, as the table's style draws it.
int addNewLeast() {
  static const int least = [] {
    QWidget box;
    box.setStyleSheet(itemsTableStyle());
    auto* probe = new QPushButton(QStringLiteral("+ Add New"), &box);
    probe->setObjectName(QStringLiteral("addNewLine"));
    probe->setFlat(true);
    probe->ensurePolished();
    return probe->sizeHint().width() + 12;
  }();
  return least;
}

// A kind chooser of a line's cell. Its list is made when it first opens (a combo box's list is a
// window of its own with a view and scroll bars: made for every cell at once, they were most of
// what opening a document built), as wide as the widest choice.
class KindChooser : public QComboBox {
 public:
  using QComboBox::QComboBox;
  void showPopup() override {
    int widest = 0;
    for (int k = 0; k < count(); ++k) widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(k)));
    view()->setMinimumWidth(widest + 34);
    QComboBox::showPopup();
  }
};

// A click that brings the keyboard into a line's figure cell takes the whole figure, as Tab does,
// so that what is typed next replaces it: the caret the click left after "0.00" or "1.00" made
// every digit a third decimal, refused. A click into the cell that has the keyboard already, or
// a drag over part of the figure, places the caret or the selection as usual.
class WholeFigureOnEntry : public QObject {
 public:
  explicit WholeFigureOnEntry(QLineEdit* edit) : QObject(edit), edit_(edit) { edit->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != edit_) return false;
    switch (event->type()) {
      case QEvent::FocusIn:
        // The window system hands the keyboard over before the press itself arrives.
        entering_ = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
        break;
      case QEvent::FocusOut:
        entering_ = false;
        break;
      case QEvent::MouseButtonRelease:
        if (entering_ && edit_->hasFocus() && !edit_->hasSelectedText() && !edit_->isReadOnly()) edit_->selectAll();
        entering_ = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QLineEdit* edit_;
  bool entering_ = false;
};

// The table of the line rows: Tab and Backtab go from one editable cell to the next as the view
// says, before the table's own way of moving between its cells.
class ItemsGrid : public QTableWidget {
 public:
  ItemsGrid(int rows, int columns, std::function<bool(bool)> move) : QTableWidget(rows, columns), move_(std::move(move)) {}

 protected:
  bool focusNextPrevChild(bool next) override { return (move_ && move_(next)) || QTableWidget::focusNextPrevChild(next); }

 private:
  std::function<bool(bool)> move_;
};

}  // namespace

QWidget* itemsTableCell(QTableWidget* table, int row, RowItemType column) {
  if (!table || row < 0 || row >= table->rowCount()) return nullptr;
  for (int c = 0; c < table->columnCount(); ++c)
    for (QWidget* part : cellParts(table->cellWidget(row, c)))
      if (partColumn(part) == column && !qobject_cast<QToolButton*>(part)) return part;
  return nullptr;
}


// The lists the type-ahead cells search: the table's copy, taken when the lines' lists change.
struct ItemsTableView::Lists {
  ItemChoices items;
  std::vector<data::InventoryUnit> units;
  std::vector<data::GstRate> gstRates;
};

namespace {

const std::vector<data::ItcClaimedOptions>& itcChoices() {
  static const std::vector<data::ItcClaimedOptions> all{
      data::ItcClaimedOptions::notSelected, data::ItcClaimedOptions::inputGoods,
      data::ItcClaimedOptions::inputServices, data::ItcClaimedOptions::capitalGoods,
      data::ItcClaimedOptions::inEligible, data::ItcClaimedOptions::blockedCredit};
  return all;
}

// The places in `names` of the choices a GST Rate or ITC cell offers for its text: every one while
// the cell shows a choice whole (as it does when the focus comes in) or nothing, else those that
// hold what is typed ("18" offers "GST 18%" alone). Typed "18", Enter took the first rate of the
// whole list, 0 %, without a word.
// A rate whose figure is the one typed comes first, as it is the one Enter takes: "5" holds
// "GST 0.25%", "GST 1.5%" and "GST 5%", and Enter took 0.25 %.
std::vector<size_t> offeredChoices(const QStringList& names, const QString& text) {
  const QString key = text.trimmed();
  const bool every = key.isEmpty() || names.contains(key);
  std::vector<size_t> offered;
  for (qsizetype i = 0; i < names.size(); ++i)
    if (every || names[i].contains(key, Qt::CaseInsensitive)) offered.push_back(static_cast<size_t>(i));
  if (every) return offered;
  std::stable_partition(offered.begin(), offered.end(),
                        [&](size_t i) { return rowIsTyped(names[static_cast<qsizetype>(i)], key); });
  return offered;
}

QStringList rateNames(const std::vector<data::GstRate>& rates) {
  QStringList names;
  for (const auto& g : rates) names << qs(g.name);
  return names;
}

QStringList itcNames() {
  QStringList names;
  for (auto o : itcChoices()) names << QString::fromUtf8(data::ItcClaimedOptionsFunction::title(o).data());
  return names;
}

// The row of cells a line's first cell text stands for: the rows of the lines controller keep
// their text objects while they live, so a row is known again after lines before it come or go.
const void* rowIdentity(const CellRow& row) { return row.empty() ? nullptr : row.front().get(); }

// The first entry of an item cell's suggestions.
QString addNewItemText() { return QStringLiteral("+ Add New Item"); }

// The item cell marks a name that names no item; the table's style draws the mark.
void markUntaken(QLineEdit* field, bool wrong) {
  if (field->property("untaken").toBool() == wrong) return;
  field->setProperty("untaken", wrong);
  // The words name this cell: an error saying them puts the focus here, not in the first line's
  // item cell.
  field->setProperty("kvErrors", wrong ? QVariant(QStringList{untakenItemMessage()}) : QVariant());
  field->setToolTip(wrong ? untakenItemMessage() : field->text());
  field->style()->unpolish(field);
  field->style()->polish(field);
}

}  // namespace

ItemsTableView::ItemsTableView(CommonAddedItemSectionController* lines, std::string moduleCode,
                               std::optional<std::string> defaultAccountUuid, bool canEditBalance, QWidget* parent)
    : QWidget(parent),
      lines_(lines),
      moduleCode_(std::move(moduleCode)),
      defaultAccount_(std::move(defaultAccountUuid)),
      canEditBalance_(canEditBalance) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, kSpaceUnder);
  v->setSpacing(0);
  logic_ = std::make_shared<ItemsTableLogic>(
      *lines_, moduleCode_, defaultAccount_,
      [this] {
        // The sums and the totals row follow an edit; the columns stay as they are (they change
        // with the room only, never under the pointer).
        lines_->updatePrices();
        fillTotals();
      },
      canEditBalance_);
  takeLists();
  lines_->inventoryDetails.listen(this, [this](const auto&) { takeLists(); });
  build();
  lines_->cellControllers.listen(this, [this](const std::vector<CellRow>&) { syncRows(); });
}

ItemsTableView::~ItemsTableView() = default;

void ItemsTableView::takePostedTotals(std::function<ItemsTableLogic::PostedTotals()> posted) {
  logic_->takePostedTotals(std::move(posted));
  fillTotals();
}

void ItemsTableView::takeLists() {
  lists_ = std::make_shared<const Lists>(Lists{lines_->inventoryDetails(),
                                               lines_->units ? *lines_->units : std::vector<data::InventoryUnit>{},
                                               lines_->gstRates ? *lines_->gstRates : std::vector<data::GstRate>{}});
}

void ItemsTableView::rebuild() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    pending_ = false;
    build();
  });
}

bool ItemsTableView::eventFilter(QObject* watched, QEvent* event) {
  // The viewport is resized after the table: its width is the room the columns share. Only a
  // change of that room lays the columns out anew.
  if (table_ && watched == table_->viewport() && event->type() == QEvent::Resize) {
    const int room = width() - (table_->width() - table_->viewport()->width());
    if (room != fittedRoom_) {
      fittedRoom_ = room;
      // A room that holds every entry side by side lays them side by side again.
      if (stacked_ && room > 0 && room >= wideLeast_) {
        stacked_ = false;
        rebuild();
        return QWidget::eventFilter(watched, event);
      }
      fit();
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ItemsTableView::fit() {
  if (!table_) return;
  floors_.assign(static_cast<size_t>(table_->columnCount()), 0);
  leasts_.assign(static_cast<size_t>(table_->columnCount()), 0);
  QHeaderView* header = table_->horizontalHeader();
  for (int c = 0; c < table_->columnCount(); ++c) {
    const auto& group = groups_[static_cast<size_t>(c)];
    int floor = 0, least = 0;
    if (group.size() == 1) {
      floor = header->sectionSizeHint(c);
      least = titleLeast(RowItemTypes::toString(group.front()), header->font());
    } else {
      for (RowItemType t : group) least = std::max(least, titleLine(RowItemTypes::toString(t), header->font()));
      floor = least;
    }
    for (int r = 0; r < table_->rowCount(); ++r)
      for (QWidget* part : cellParts(table_->cellWidget(r, c))) {
        const RowItemType type = partColumn(part);
        floor = std::max(floor, cellNeed(part, type));
        least = std::max(least, cellLeast(part, type));
      }
    floors_[static_cast<size_t>(c)] = floor + 1;  // the grid line takes a pixel of the cell
    leasts_[static_cast<size_t>(c)] = least + 1;
    floors_[static_cast<size_t>(c)] = std::max(floors_[static_cast<size_t>(c)], least + 1);
  }
  wideLeast_ = sideBySideLeast();
  shareWidth();
}

int ItemsTableView::sideBySideLeast() const {
  // What each entry needs at the least side by side with the others (its title on two lines, its
  // figures and choices whole), from what the lines hold: known before their cells are made, so
  // the table is made once in the layout its room takes.
  const auto& columns = RowItemTypes::currentList()();
  const QFont titleFont = table_ ? table_->horizontalHeader()->font() : font();
  const QFontMetrics fm = fontMetrics();  // the cells' (the table's style sheet keeps the font)
  const auto typed = [&fm](const QString& text, const QString& hint) {
    return fm.horizontalAdvance(text.isEmpty() ? hint : text) + 20;
  };
  const auto chooser = [&fm](const QString& shown) { return fm.horizontalAdvance(shown) + 34; };
  const auto kind = [](const std::optional<data::FlatPercentageOptions>& k) {
    return k == data::FlatPercentageOptions::flat ? QStringLiteral("Flat") : QStringLiteral("Percentage(%)");
  };
  static int removeWidth = [] {
    QToolButton probe;
    probe.setIcon(removeIcon());
    probe.setAutoRaise(true);
    return probe.sizeHint().width();
  }();
  // The widest placeholder a cell shows: zero at the business's places, or two.
  const QString zero = QString::fromStdString(data::doubleString(0, std::max(2, businessDecimalLimit())));
  const auto& cells = lines_->cellControllers();
  int sum = 0;
  for (size_t k = 0; k < columns.size(); ++k) {
    const RowItemType type = columns[k];
    int wide = titleLeast(RowItemTypes::toString(type), titleFont);
    for (size_t r = 0; r < cells.size() && r < lines_->lineItems->size(); ++r) {
      const QString text = k < cells[r].size() ? cells[r][k]->value() : QString();
      const auto& line = (*lines_->lineItems)[r];
      int need = 0;
      switch (type) {
        case RowItemType::Item: need = 110; break;
        case RowItemType::Description: need = 60; break;
        case RowItemType::SerialNo: need = typed(text, {}) + (logic_->locked() ? 0 : removeWidth + 4); break;
        case RowItemType::HSNSAC: need = typed(text, {}); break;
        case RowItemType::Unit: need = typed(text, QStringLiteral("Unit Type")); break;
        case RowItemType::GSTRate:
          need = typed(text, QStringLiteral("GST Rate")) + (text.isEmpty() ? 0 : suffixRoom(fm, cellSuffix(type)));
          break;
        case RowItemType::ITCEligibility: need = typed(text, QStringLiteral("ITC Eligibility")); break;
        case RowItemType::PriceUnit:
          need = typed(text, zero) + chooser(!line.tax_type ? QStringLiteral("Select Type")
                                             : *line.tax_type == data::TaxType::withTax ? QStringLiteral("With Tax")
                                                                                         : QStringLiteral("Without Tax"));
          break;
        case RowItemType::Discount:
          // A line without a kind shows the one its row will give it (addRowCells).
          need = typed(text, zero) + chooser(line.discount_type        ? kind(line.discount_type)
                                             : line.discount_value.value_or(0) != 0 ? kind(data::FlatPercentageOptions::percentage)
                                                                                   : kind(data::FlatPercentageOptions::flat));
          break;
        case RowItemType::Cess: need = typed(text, zero) + chooser(kind(line.cess_type)); break;
        default: need = typed(text, zero); break;
      }
      // A figure in thousands whole, whatever the cell holds now (as cellLeast keeps it).
      if (isFigureCell(type)) need = std::max(need, fm.horizontalAdvance(typicalFigure(type, zero)) + 20 + (need - typed(text, zero)));
      wide = std::max(wide, need);
    }
    // The totals row: the sum under the entry ("Total Item Value" under the description), and
    // "+ Add New" beside the serial numbers.
    if (type == RowItemType::SerialNo) wide = std::max(wide, addNewLeast());
    else
      wide = std::max(wide, fm.boundingRect(QRect(), Qt::AlignLeft, type == RowItemType::Description
                                                                           ? QStringLiteral("Total Item Value")
                                                                           : logic_->totalText(type)).width() + 18);
    sum += wide + 1;
  }
  return sum;
}

void ItemsTableView::shareWidth() {
  if (!table_ || floors_.size() != static_cast<size_t>(table_->columnCount())) return;
  // What the columns share is the viewport's width (inside the frame, the style's border and a
  // vertical scroll bar), the table being as wide as the view (a table just made is not laid out
  // yet).
  const int room = width() - (table_->width() - table_->viewport()->width());
  if (room > 0) fittedRoom_ = room;
  // Short of room for every entry side by side, related entries go one over the other.
  if (!stacked_ && room > 0 && room < wideLeast_) {
    stacked_ = true;
    rebuild();
    return;
  }
  std::vector<int> widths = floors_;
  int sum = 0;
  for (int w : widths) sum += w;
  // Room to spare goes to the columns by their size, twice as much to the item and the
  // description. Short of room, every column gives up the same share of what it can spare above
  // its least (its title on two lines, its figures and choices whole); short of even that, each
  // keeps its least and the table scrolls sideways.
  QHeaderView* header = table_->horizontalHeader();
  int least = 0;
  for (int w : leasts_) least += w;
  scrolls_ = room > 0 && room < least;
  table_->setHorizontalScrollBarPolicy(scrolls_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  if (scrolls_) {
    widths = leasts_;
  } else if (room > 0 && room < sum) {
    int given = 0;
    for (size_t c = 0; c < widths.size(); ++c) {
      widths[c] = leasts_[c] + static_cast<int>(static_cast<long>(floors_[c] - leasts_[c]) * (room - least) / std::max(1, sum - least));
      given += widths[c];
    }
    widths.back() += room - given;
  } else if (room > sum) {
    std::vector<int> weights(widths.size());
    long total = 0;
    for (size_t c = 0; c < widths.size(); ++c) {
      const auto& group = groups_[c];
      const bool wide = std::find(group.begin(), group.end(), RowItemType::Item) != group.end() ||
                        std::find(group.begin(), group.end(), RowItemType::Description) != group.end();
      weights[c] = widths[c] * (wide ? 2 : 1);
      total += weights[c];
    }
    const int spare = room - sum;
    int given = 0;
    for (size_t c = 0; c < widths.size(); ++c) {
      const int share = static_cast<int>(static_cast<long>(spare) * weights[c] / std::max(1L, total));
      widths[c] += share;
      given += share;
    }
    widths.back() += spare - given;
  }
  bool wrapped = false;
  for (size_t c = 0; c < widths.size(); ++c) {
    table_->setColumnWidth(static_cast<int>(c), widths[c]);
    wrapped = wrapped || (groups_[c].size() == 1 && widths[c] < header->sectionSizeHint(static_cast<int>(c)));
  }
  const int line = header->fontMetrics().lineSpacing();
  if (stacked_) {
    // A title over each entry, and a lone title on up to two lines.
    header->setFixedHeight(std::max(header->sizeHint().height(), kTiers * line + 14));
  } else {
    // A title narrower than its one line takes a second.
    header->setFixedHeight(header->sizeHint().height() + (wrapped ? line : 0));
  }
  updateHeight();
}

void ItemsTableView::updateHeight() {
  if (!table_) return;
  // As tall as its titles, rows and a sideways scroll bar where it scrolls, and the space under it.
  int height = table_->horizontalHeader()->height() + 2 * table_->frameWidth() + kSpaceUnder;
  for (int r = 0; r < table_->rowCount(); ++r) height += table_->rowHeight(r);
  if (scrolls_) height += table_->horizontalScrollBar()->sizeHint().height();
  // Scrolled sideways, the bar also stands over the titles, where a long table is entered.
  if (topBar_) {
    topBar_->setVisible(scrolls_);
    if (scrolls_) height += topBar_->sizeHint().height();
  }
  setFixedHeight(height);
}

void ItemsTableView::fillTotals() {
  if (!table_) return;
  logic_->showPostedLines();
  const auto& columns = RowItemTypes::currentList()();
  const int row = table_->rowCount() - 1;
  for (RowItemType type : columns) {
    if (type == RowItemType::SerialNo) continue;
    QString text = logic_->totalText(type);
    if (type == RowItemType::Description) text = QStringLiteral("Total Item Value");
    if (auto* cell = qobject_cast<QLabel*>(itemsTableCell(table_, row, type))) {
      cell->setText(text);
      cell->setToolTip(text);
    }
  }
}

bool ItemsTableView::moveAmongCells(bool next) {
  if (!table_) return false;
  QWidget* focused = QApplication::focusWidget();
  if (!focused) return false;
  if (keepsUntakenName(focused)) return true;
  std::vector<QWidget*> live;
  int at = -1;
  for (const Row& row : rows_)
    for (const auto& stop : row.stops) {
      if (!stop || !stop->isEnabled() || !(stop->focusPolicy() & Qt::TabFocus) || !stop->isVisibleTo(table_)) continue;
      if (stop == focused || stop->isAncestorOf(focused)) at = static_cast<int>(live.size());
      live.push_back(stop);
    }
  const int to = at + (next ? 1 : -1);
  // From outside the lines' cells, or past the first or the last: the table's own way.
  if (at < 0 || to < 0 || to >= static_cast<int>(live.size())) return false;
  QWidget* target = live[static_cast<size_t>(to)];
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  // A table scrolled sideways shows the cell.
  const QModelIndex cell = table_->indexAt(target->mapTo(table_->viewport(), target->rect().center()));
  if (cell.isValid()) table_->scrollTo(cell);
  return true;
}

bool ItemsTableView::keepsUntakenName(QWidget* focused) {
  auto* field = qobject_cast<SuggestField*>(focused);
  if (!field || logic_->locked() || field->property(kColumnProperty).toInt() != static_cast<int>(RowItemType::Item))
    return false;
  for (const Row& row : rows_)
    for (const auto& stop : row.stops)
      if (stop == field) {
        if (!logic_->itemNameUntaken(*row.line, field->text())) return false;
        // Tab and Shift+Tab are refused: the cell says why and keeps the keys, for an item to be
        // chosen or added (the list stays open with what the name finds).
        markUntaken(field, true);
        logic_->sayItemNameUntaken();
        if (!field->hasFocus()) field->setFocus(Qt::OtherFocusReason);
        return true;
      }
  return false;
}

void ItemsTableView::keyOnAfterChoice(QWidget* cell, int line, std::optional<RowItemType> preferred) {
  const auto takesKeys = [this](QWidget* w) {
    return w && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(table_) &&
           !(qobject_cast<QLineEdit*>(w) && qobject_cast<QLineEdit*>(w)->isReadOnly());
  };
  QWidget* target = nullptr;
  if (table_ && line >= 0 && line < static_cast<int>(rows_.size())) {
    const auto& stops = rows_[static_cast<size_t>(line)].stops;
    if (preferred)
      for (const auto& stop : stops)
        if (takesKeys(stop) && stop->property(kColumnProperty).toInt() == static_cast<int>(*preferred)) {
          target = stop;
          break;
        }
    for (size_t k = 0; !target && k < stops.size(); ++k)
      if (stops[k] == cell)
        for (size_t n = k + 1; !target && n < stops.size(); ++n)
          if (takesKeys(stops[n])) target = stops[n];
  }
  if (!target) {
    cell->setFocus(Qt::OtherFocusReason);
    return;
  }
  // As Tab reaches it: a figure there is selected, to be typed over.
  target->setFocus(Qt::TabFocusReason);
  const QModelIndex at = table_->indexAt(target->mapTo(table_->viewport(), target->rect().center()));
  if (at.isValid()) table_->scrollTo(at);
}

ItemsTableView::FocusedCell ItemsTableView::holdFocusedCell() {
  FocusedCell focused;
  QWidget* f = QApplication::focusWidget();
  if (!table_ || !f || !table_->isAncestorOf(f)) return focused;
  for (QWidget* w = f; w && w != table_; w = w->parentWidget())
    if (w->property(kColumnProperty).isValid() && w->property("kvLine").isValid()) {
      focused.line = w->property("kvLine").toInt();
      focused.column = w->property(kColumnProperty).toInt();
      break;
    }
  focused.chooser = qobject_cast<QComboBox*>(f) != nullptr;
  if (auto* e = qobject_cast<QLineEdit*>(f)) focused.cursor = e->cursorPosition();
  focused.seen = f->isVisible() && seenWhole(f);
  // What it holds is the line's already: leaving it now would write it over as it is shown.
  if (focused.line >= 0) f->blockSignals(true);
  return focused;
}

void ItemsTableView::dropTable() {
  if (table_) {
    layout()->removeWidget(table_);
    table_->hide();
    table_->deleteLater();
    table_ = nullptr;
  }
  if (topBar_) {
    layout()->removeWidget(topBar_);
    topBar_->deleteLater();
    topBar_ = nullptr;
  }
  rows_.clear();
}

void ItemsTableView::makeTable(int lineCount, int rowHeight) {
  auto* table = new ItemsGrid(lineCount + 1, static_cast<int>(groups_.size()), [this](bool next) { return moveAmongCells(next); });
  table_ = table;
  // In its place first: its cells are made where they stay (addRowCells).
  table->setParent(this);
  // A second sideways bar over the titles, moving with the table's own: a table taller than the
  // page shows one where it is entered.
  auto* top = new QScrollBar(Qt::Horizontal, this);
  topBar_ = top;
  top->setObjectName(QStringLiteral("itemsTableTopBar"));
  top->hide();
  layout()->addWidget(top);
  layout()->addWidget(table);
  table->setObjectName(QStringLiteral("itemsTable"));
  table->setProperty("stacked", stacked_);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(rowHeight);
  table->setSelectionMode(QAbstractItemView::NoSelection);
  // Tab walks the fields in the cells in reading order and leaves the table after the last (the
  // page's focus order does it); the table keeps no cursor of its own to move.
  table->setTabKeyNavigation(false);
  table->setFocusPolicy(Qt::NoFocus);
  // The columns share the width, whatever it is; the table is as tall as its rows (a row added
  // makes it taller, it never scrolls up and down, so its room does not change).
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  table->horizontalHeader()->setMinimumSectionSize(0);
  // A title longer than its column takes a second line.
  table->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
  // Line rows alternate white and a pale blue under their cells, which stand on them; the totals
  // row is tinted. One style for the whole table: its cells carry none of their own.
  table->setAlternatingRowColors(true);
  table->setStyleSheet(itemsTableStyle());
  QStringList headers;
  for (const auto& group : groups_) {
    QStringList titles;
    for (RowItemType c : group) titles << RowItemTypes::toString(c);
    headers << titles.join(QLatin1Char('\n'));
  }
  table->setHorizontalHeaderLabels(headers);
  QScrollBar* own = table->horizontalScrollBar();
  connect(own, &QScrollBar::rangeChanged, top, [top](int min, int max) { top->setRange(min, max); });
  connect(own, &QScrollBar::valueChanged, top, &QScrollBar::setValue);
  connect(top, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
}

void ItemsTableView::addTotalsRow(int lineCount) {
  // A label under each entry that has a sum, and "+ Add New" under the serial numbers, or, where
  // the entries are stacked, under "Total Item Value" in the item's place, which has no sum.
  auto* addNew = new QPushButton(QStringLiteral("+ Add New"));
  addNew->setObjectName(QStringLiteral("addNewLine"));
  addNew->setFlat(true);
  addNew->setCursor(Qt::PointingHandCursor);
  addNew->setProperty(kColumnProperty, static_cast<int>(RowItemType::SerialNo));
  QObject::connect(addNew, &QPushButton::clicked, this, [this] {
    focusAfterBuild_ = std::pair{static_cast<int>(rows_.size()), static_cast<int>(RowItemType::Item)};
    if (!logic_->addLine()) focusAfterBuild_.reset();
  });
  for (size_t g = 0; g < groups_.size(); ++g) {
    std::vector<QWidget*> parts;
    for (const RowItemType type : groups_[g]) {
      if (type == (stacked_ ? RowItemType::Item : RowItemType::SerialNo)) {
        parts.push_back(addNew);
        continue;
      }
      if (type == RowItemType::SerialNo) continue;
      auto* label = new QLabel;
      label->setObjectName(QStringLiteral("lineTotal"));
      label->setContentsMargins(6, 0, 6, 0);
      markCutText(label);
      label->setProperty(kColumnProperty, static_cast<int>(type));
      // Stacked, "Total Item Value" heads the row on the first tier, level with the first sums
      // (quantity, price, taxable value), and "+ Add New" goes under it.
      if (stacked_ && type == RowItemType::Description && !parts.empty() && parts.front() == addNew)
        parts.insert(parts.begin(), label);
      else
        parts.push_back(label);
    }
    if (parts.empty()) {
      auto* blank = new QLabel;
      blank->setObjectName(QStringLiteral("lineTotal"));
      table_->setCellWidget(lineCount, static_cast<int>(g), blank);
      continue;
    }
    table_->setCellWidget(lineCount, static_cast<int>(g), stacked_ ? stackedCell(parts, true) : parts.front());
  }
}

void ItemsTableView::focusCell(const FocusedCell& focused) {
  if (focused.line < 0 || focused.line >= static_cast<int>(rows_.size())) return;
  QWidget* part = itemsTableCell(table_, focused.line, static_cast<RowItemType>(focused.column));
  QWidget* target = nullptr;
  if (part && focused.chooser) target = part->findChild<QComboBox*>();
  if (part && !target) target = qobject_cast<QLineEdit*>(part) ? part : part->findChild<QLineEdit*>();
  if (!target) return;
  target->setFocus(Qt::OtherFocusReason);
  if (auto* e = qobject_cast<QLineEdit*>(target); e && focused.cursor >= 0) e->setCursorPosition(focused.cursor);
  // A cell that was in sight is in sight again, however the page round the table moved.
  if (focused.seen) revealOnceLaidOut(target);
}

void ItemsTableView::build() {
  // The cell that has the keyboard keeps it when the table is laid out anew (the room changed
  // across the side-by-side width).
  const FocusedCell focused = holdFocusedCell();
  dropTable();
  const auto columns = RowItemTypes::currentList()();
  // The table is drawn only while every line has its row of cells, and made once it is shown
  // (in the room the window gives it), side by side or stacked as that room takes it.
  const bool ready = lines_->cellControllers().size() == lines_->lineItems->size() && !columns.empty();
  waitingForRoom_ = ready && !isVisible();
  if (ready && !waitingForRoom_) {
    wideLeast_ = sideBySideLeast();
    stacked_ = width() - 2 * kFrame < wideLeast_;
  }
  groups_ = columnGroups(columns, stacked_);
  const int lineCount = static_cast<int>(lines_->lineItems->size());
  // A row of entries one over the other: a tier for each and the rules between them.
  const int rowHeight = stacked_ ? kTiers * kTier + (kTiers - 1) : 40;
  setFixedHeight(stacked_ ? rowHeight * (lineCount + 1) + kTiers * fontMetrics().lineSpacing() + 40
                          : 40 * lineCount + 124);  // room for titles on two lines
  if (!ready || waitingForRoom_) return;
  makeTable(lineCount, rowHeight);
  for (int r = 0; r < lineCount; ++r) {
    rows_.push_back(Row{rowIdentity(lines_->cellControllers()[static_cast<size_t>(r)]), std::make_shared<int>(r), {}});
    addRowCells(r);
  }
  addTotalsRow(lineCount);
  fillTotals();
  table_->viewport()->installEventFilter(this);
  // Shown and laid out now in the room it has: the columns are shared out for it at once (a
  // cell can take the focus at once).
  fittedRoom_ = -1;
  table_->show();
  layout()->activate();
  if (fittedRoom_ < 0) fit();
  focusRequested();
  // The cell that had the keyboard takes it again.
  focusCell(focused);
}

void ItemsTableView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shown at last: laid out in the room it is given, on the next turn.
  if (waitingForRoom_) rebuild();
}

void ItemsTableView::focusRequested() {
  const auto at = std::exchange(focusAfterBuild_, std::nullopt);
  if (!at || !isVisible() || !table_ || at->first >= static_cast<int>(rows_.size())) return;
  QWidget* cell = itemsTableCell(table_, at->first, static_cast<RowItemType>(at->second));
  auto* field = qobject_cast<QLineEdit*>(cell);
  if (!field && cell) field = cell->findChild<QLineEdit*>();
  if (field) field->setFocus(Qt::OtherFocusReason);
}

void ItemsTableView::syncRows() {
  if (!table_ || lines_->cellControllers().size() != lines_->lineItems->size()) {
    build();
    return;
  }
  const auto& now = lines_->cellControllers();
  std::vector<const void*> ids;
  for (const CellRow& row : now) ids.push_back(rowIdentity(row));
  // Rows whose line went go with it; the others stay as they are, with what is typed in them.
  for (int k = static_cast<int>(rows_.size()) - 1; k >= 0; --k)
    if (std::find(ids.begin(), ids.end(), rows_[static_cast<size_t>(k)].id) == ids.end()) {
      table_->removeRow(k);
      rows_.erase(rows_.begin() + k);
    }
  for (size_t k = 0; k < ids.size(); ++k) {
    if (k < rows_.size() && rows_[k].id == ids[k]) continue;
    // Lines that changed places: laid out anew.
    if (std::any_of(rows_.begin() + static_cast<long>(std::min(k, rows_.size())), rows_.end(),
                    [&](const Row& row) { return row.id == ids[k]; })) {
      build();
      return;
    }
    table_->insertRow(static_cast<int>(k));
    rows_.insert(rows_.begin() + static_cast<long>(k), Row{ids[k], std::make_shared<int>(static_cast<int>(k)), {}});
    addRowCells(static_cast<int>(k));
  }
  // Every row knows its line again.
  for (size_t k = 0; k < rows_.size(); ++k) {
    *rows_[k].line = static_cast<int>(k);
    for (int c = 0; c < table_->columnCount(); ++c) {
      QWidget* cell = table_->cellWidget(static_cast<int>(k), c);
      if (!cell) continue;
      if (cell->property("kvLine").isValid()) cell->setProperty("kvLine", static_cast<int>(k));
      for (QWidget* part : cell->findChildren<QWidget*>())
        if (part->property("kvLine").isValid()) part->setProperty("kvLine", static_cast<int>(k));
    }
  }
  fillTotals();
  updateHeight();
  focusRequested();
}

void ItemsTableView::addNewItem(std::shared_ptr<int> at, const QString& name) {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  std::vector<std::string> known;
  const ItemChoices& before = lines_->inventoryDetails();
  for (std::size_t i = 0; i < before.size(); ++i) known.push_back(before[i].item.uuid.value_or(""));
  QPointer<ItemsTableView> self(this);
  nav->push(QString::fromLatin1(routes::addInventoryScreenNew),
            QVariantMap{{QStringLiteral("IsProduct"), true}, {QStringLiteral("name"), name}},
            [self, at, known](const QVariant&) {
              if (!self) return;
              // Back from the item's screen: the items are read again and the line takes the
              // item just added (none when it was left without saving).
              self->lines_->loadInventoryData([self, at, known] {
                if (!self) return;
                const ItemChoices& items = self->lines_->inventoryDetails();
                std::optional<InventoryDetails> added;
                for (std::size_t i = 0; i < items.size() && !added; ++i)
                  if (InventoryDetails d = items[i];
                      std::find(known.begin(), known.end(), d.item.uuid.value_or("")) == known.end())
                    added = std::move(d);
                if (!added || *at >= static_cast<int>(self->lines_->lineItems->size())) return;
                self->logic_->chooseItem(*at, *added);
                self->refreshSelectors(*at);
                if (auto* field = qobject_cast<QLineEdit*>(itemsTableCell(self->table_, *at, RowItemType::Item))) {
                  markUntaken(field, false);
                  field->setFocus(Qt::OtherFocusReason);
                }
              });
            });
}

std::function<QString()> ItemsTableView::shownRate(RowItemType type, std::shared_ptr<int> at) const {
  if (type != RowItemType::GSTRate) return {};
  // The GST rate cell shows the line's rate as a figure; its list names the rate.
  return [lines = lines_, at]() -> QString {
    if (!lines->gstRates || *at < 0 || *at >= static_cast<int>(lines->lineItems->size())) return {};
    const auto& line = (*lines->lineItems)[static_cast<size_t>(*at)];
    for (const auto& rate : *lines->gstRates)
      if (line.gst_rate_uuid && rate.uuid == line.gst_rate_uuid) return qs(rate.name);
    for (const auto& rate : *lines->gstRates)
      if (line.gst_rate && rate.rate && std::abs(*rate.rate - *line.gst_rate) < 1e-9) return qs(rate.name);
    return {};
  };
}

void ItemsTableView::refreshSelectors(int line) {
  if (!table_ || line < 0 || line >= static_cast<int>(lines_->lineItems->size())) return;
  const auto& l = (*lines_->lineItems)[static_cast<size_t>(line)];
  for (RowItemType type : {RowItemType::PriceUnit, RowItemType::Discount, RowItemType::Cess}) {
    QWidget* part = itemsTableCell(table_, line, type);
    auto* sel = part ? part->findChild<QComboBox*>() : nullptr;
    if (!sel) continue;
    if (type == RowItemType::PriceUnit)
      sel->setCurrentIndex(l.tax_type ? (*l.tax_type == data::TaxType::withTax ? 0 : 1) : -1);
    else
      sel->setCurrentIndex((type == RowItemType::Discount ? l.discount_type : l.cess_type) ==
                                   data::FlatPercentageOptions::flat
                               ? 0
                               : 1);
  }
}

namespace {

// The kind chooser beside a line's price (with or without tax), discount or cess (flat or a
// percentage), showing the kind the line holds.
KindChooser* kindChooser(RowItemType type, const data::CommonLineItems& line, QWidget* box, bool stacked,
                         const std::shared_ptr<ItemsTableLogic>& logic, const std::shared_ptr<int>& at) {
  const bool locked = logic->locked();
  auto* sel = new KindChooser(box);
  sel->setFixedHeight(stacked ? kTier : 40);
  if (type == RowItemType::PriceUnit) {
    sel->setPlaceholderText(QStringLiteral("Select Type"));
    sel->addItems({QStringLiteral("With Tax"), QStringLiteral("Without Tax")});
    sel->setCurrentIndex(line.tax_type ? (*line.tax_type == data::TaxType::withTax ? 0 : 1) : -1);
    sel->setEnabled(!locked);
    QObject::connect(sel, &QComboBox::activated, sel, [logic, at](int k) {
      logic->chooseTaxType(*at, k == 0 ? data::TaxType::withTax : data::TaxType::withOutTax);
    });
  } else {
    sel->addItems({QStringLiteral("Flat"), QStringLiteral("Percentage(%)")});
    // The kind the line's arithmetic applies: only a line marked Flat takes the value
    // per unit; an unmarked one takes it as a percentage.
    const auto& kind = type == RowItemType::Discount ? line.discount_type : line.cess_type;
    sel->setCurrentIndex(kind == data::FlatPercentageOptions::flat ? 0 : 1);
    sel->setEnabled(!locked);
    QObject::connect(sel, &QComboBox::activated, sel, [logic, at, type](int k) {
      auto chosen = k == 0 ? data::FlatPercentageOptions::flat : data::FlatPercentageOptions::percentage;
      if (type == RowItemType::Discount) logic->chooseDiscountType(*at, chosen);
      else logic->chooseCessType(*at, chosen);
    });
  }
  // As wide as its choice and its arrow (the style sheet's size hint is not), the rest of
  // the cell left to the figure; the list it opens shows every choice whole.
  const auto keepWhole = [sel] {
    sel->setFixedWidth(sel->fontMetrics().horizontalAdvance(sel->currentIndex() < 0 ? sel->placeholderText() : sel->currentText()) + 34);
  };
  keepWhole();
  QObject::connect(sel, &QComboBox::currentIndexChanged, sel, keepWhole);
  return sel;
}

}  // namespace

// A cell of line `r` that offers choices (the item, unit, GST rate or ITC eligibility), searched
// as typed.
QWidget* ItemsTableView::addChooserCell(int r, RowItemType type, const CellText& cell, QWidget* holder) {
  const std::shared_ptr<int> at = rows_[static_cast<size_t>(r)].line;
  const auto logic = logic_;
  const bool locked = logic->locked();
  const QString hint = type == RowItemType::Item   ? QStringLiteral("Item Name")
                       : type == RowItemType::Unit ? QStringLiteral("Unit Type")
                       : type == RowItemType::GSTRate ? QStringLiteral("GST Rate")
                                                      : QStringLiteral("ITC Eligibility");
  auto* field = new SuggestField(
      [this, type, locked](const QString& t) -> SuggestField::Lookup {
        // Searched on the database worker, over the table's copy of the lists.
        return [lists = lists_, type, t, locked] {
          std::vector<SuggestField::Row> rows;
          // An item not in the book yet can be added from here, named as typed.
          if (type == RowItemType::Item && !locked) rows.push_back({addNewItemText(), true, true});
          if (type == RowItemType::Item)
            for (const auto& d : ItemsTableLogic::matchingItems(lists->items, t)) rows.push_back({qs(d.item.name)});
          else if (type == RowItemType::Unit)
            for (const auto& u : ItemsTableLogic::matchingUnits(lists->units, t)) rows.push_back({qs(u.name)});
          else if (type == RowItemType::GSTRate || type == RowItemType::ITCEligibility) {
            const QStringList names = type == RowItemType::GSTRate ? rateNames(lists->gstRates) : itcNames();
            for (size_t i : offeredChoices(names, t)) rows.push_back({names[static_cast<qsizetype>(i)]});
          }
          return rows;
        };
      },
      [this, logic, type, at](QLineEdit& f, int index) {
        const int r = *at;
        // The rows the box showed: what was typed, or every choice.
        const QString searched = static_cast<SuggestField&>(f).searched();
        if (type == RowItemType::Item && index == 0 && !logic->locked()) {
          addNewItem(at, f.text());
          return;
        }
        if (type == RowItemType::Item) {
          auto list = logic->itemSuggestions(searched);
          if (index - 1 < static_cast<int>(list.size())) logic->chooseItem(r, list[static_cast<size_t>(index - 1)]);
          // Every cell of the row and its selectors follow the item, in place.
          refreshSelectors(r);
          markUntaken(&f, logic->itemNameUntaken(r, f.text()));
        } else if (type == RowItemType::Unit) {
          auto list = logic->unitSuggestions(searched);
          if (index < static_cast<int>(list.size())) logic->chooseUnit(r, list[index]);
        } else if (type == RowItemType::GSTRate && lines_->gstRates) {
          const auto offered = offeredChoices(rateNames(*lines_->gstRates), searched);
          if (index < static_cast<int>(offered.size())) logic->chooseGstRate(r, (*lines_->gstRates)[offered[static_cast<size_t>(index)]]);
        } else if (type == RowItemType::ITCEligibility) {
          const auto offered = offeredChoices(itcNames(), searched);
          if (index < static_cast<int>(offered.size())) logic->chooseItc(r, itcChoices()[offered[static_cast<size_t>(index)]]);
        }
        // The line is keyed on from the next cell: after an item its quantity.
        keyOnAfterChoice(&f, *at, type == RowItemType::Item ? std::optional(RowItemType::Qty) : std::nullopt);
      },
      {hint, 200, {}, /*picker=*/type != RowItemType::Item, shownRate(type, at)}, holder);
  field->setObjectName(QStringLiteral("itemCell"));
  field->setText(cell->value());
  if (!cellSuffix(type).isEmpty()) showSuffix(field, cellSuffix(type));
  cell->listen(field, [field](const QString& t) {
    if (field->text() != t) field->setText(t);
  });
  if (type == RowItemType::Item) {
    // A name typed without choosing an item names no item: the cell says so at once and
    // stays marked until an item is chosen or the line's own name is back.
    markUntaken(field, logic->itemNameUntaken(r, field->text()));
    QObject::connect(field, &SuggestField::leftWithoutChoice, field, [logic, at, field](const QString& t) {
      // Hidden as the table or the page is laid out anew, the cell is not left: its
      // counterpart takes the focus and the text.
      if (logic->locked() || !field->isVisible()) return;
      logic->leaveItemCell(*at, t);
      const bool wrong = logic->itemNameUntaken(*at, t);
      markUntaken(field, wrong);
      if (wrong) logic->sayItemNameUntaken();
    });
    QObject::connect(field, &QLineEdit::textEdited, field, [logic, at, field](const QString& t) {
      if (logic->locked()) return;
      logic->keepItemText(*at, t);
      if (field->property("untaken").toBool() && !logic->itemNameUntaken(*at, t)) markUntaken(field, false);
    });
  } else {
    // Typing in the unit, GST rate and ITC cells only searches: left without a choice, the
    // cell shows again what its line holds.
    QObject::connect(field, &SuggestField::leftWithoutChoice, field, [logic, at, type, field, cell] {
      if (!field->isVisible()) return;
      logic->showStored(*at, type);
      if (field->text() != cell->value()) field->setText(cell->value());
    });
  }
  showWholeText(field);
  field->setReadOnly(locked);
  // A locked line (its document's receipt already made) is drawn as locked and takes no
  // keys, as the locked figures below it: a cell drawn as an input dropped every key typed.
  field->setEnabled(!locked);
  return field;
}

// A cell of line `r` that takes a figure or a text (or shows one worked out), with its kind
// chooser where it has one; `serialBox` is the serial number's box beside its remove button.
QWidget* ItemsTableView::addFigureCell(int r, RowItemType type, const CellText& cell, QWidget* holder,
                                       QWidget*& serialBox) {
  Row& row = rows_[static_cast<size_t>(r)];
  const std::shared_ptr<int> at = row.line;
  const auto logic = logic_;
  const bool locked = logic->locked();
  const auto& line = (*lines_->lineItems)[static_cast<size_t>(r)];
  QWidget* editor = nullptr;
  // A document line keeps no HSN/SAC code of its own (its item's is shown, taken with the
  // item, and printed): the cell shows it and takes no typing that no save could keep.
  const bool readOnly = type == RowItemType::SerialNo || type == RowItemType::Taxable ||
                        type == RowItemType::GSTAmt || type == RowItemType::GrossAmt ||
                        type == RowItemType::HSNSAC;
  const bool isText = type == RowItemType::Description || type == RowItemType::HSNSAC;
  const bool boxed = type == RowItemType::PriceUnit || type == RowItemType::Discount ||
                     type == RowItemType::Cess || (type == RowItemType::SerialNo && !locked && !stacked_);
  QWidget* box = boxed ? new QWidget(holder) : nullptr;
  auto* e = new FormattedLineEdit(boxed ? box : holder);
  if (type == RowItemType::SerialNo) serialBox = box;
  // Amounts take the business's decimal places; a quantity, a rate or a discount (an amount
  // or a percentage) at least two.
  const bool figure = type == RowItemType::Qty || type == RowItemType::Discount || type == RowItemType::Cess;
  const int places = figure ? std::max(2, businessDecimalLimit()) : businessDecimalLimit();
  if (!isText && type != RowItemType::SerialNo) {
    makeNumberField(e, {.decimals = places, .negative = false, .largest = kBooksLimit});
    if (!readOnly) new WholeFigureOnEntry(e);
  }
  e->setText(cell->value());
  e->setReadOnly(readOnly || locked);
  e->setEnabled(!locked);
  // A worked-out cell is passed by Tab, but a click on it takes the keyboard: what is typed
  // next goes nowhere rather than into the cell that had the keys before.
  if (readOnly) e->setFocusPolicy(Qt::ClickFocus);
  e->setPlaceholderText(isText || type == RowItemType::SerialNo ? QString()
                                                                : QString::fromStdString(data::doubleString(0, places)));
  showWholeText(e);
  cell->listen(e, [e](const QString& t) {
    if (e->text() != t && !e->hasFocus()) e->setText(t);
  });
  QObject::connect(e, &FormattedLineEdit::edited, e, [logic, type, at](const QString& t) {
    if (type == RowItemType::Description || type == RowItemType::HSNSAC) logic->editText(*at, type, t);
    else logic->editNumber(*at, type, t);
  });
  if (!readOnly && !isText) {
    // Enter, Tab or a click elsewhere: the cell shows the number its line holds, as every
    // redraw of the table will show it.
    // Hidden as the table or the page is laid out anew, it keeps the text as typed for its
    // counterpart.
    QObject::connect(e, &QLineEdit::editingFinished, e, [logic, type, at, e, cell] {
      if (!e->isVisible()) return;
      logic->showStored(*at, type);
      if (e->text() != cell->value()) e->setText(cell->value());
    });
  }
  editor = e;
  if (type == RowItemType::PriceUnit || type == RowItemType::Discount || type == RowItemType::Cess) {
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(e, 1);
    auto* sel = kindChooser(type, line, box, stacked_, logic, at);
    h->addWidget(sel);
    row.stops.push_back(e);
    row.stops.push_back(sel);
    editor = box;
  } else {
    row.stops.push_back(e);
  }
  return editor;
}

void ItemsTableView::addRowCells(int r) {
  const auto columns = RowItemTypes::currentList()();
  const CellRow& cells = lines_->cellControllers()[static_cast<size_t>(r)];
  Row& row = rows_[static_cast<size_t>(r)];
  row.stops.clear();
  const std::shared_ptr<int> at = row.line;
  const auto logic = logic_;
  const bool locked = logic->locked();
  // The discount selector shows the kind the line's arithmetic applies, and the line holds it:
  // a line without a kind shows "Flat" and takes a typed discount as a flat amount; one stored
  // with a discount and no kind was reckoned as a percentage and says so.
  if (auto& kind = (*lines_->lineItems)[static_cast<size_t>(r)].discount_type; !kind)
    kind = (*lines_->lineItems)[static_cast<size_t>(r)].discount_value.value_or(0) != 0
               ? data::FlatPercentageOptions::percentage
               : data::FlatPercentageOptions::flat;
  // Every widget is made where it stays (the table is in the window already): moved there after,
  // each would take the window's styles anew, and a chooser would make its list for it.
  QWidget* viewport = table_->viewport();
  for (size_t g = 0; g < groups_.size(); ++g) {
    std::vector<QWidget*> parts;
    TieredCell* tiers = stacked_ ? new TieredCell(viewport) : nullptr;
    QWidget* holder = tiers ? tiers : viewport;
    for (const RowItemType type : groups_[g]) {
      QWidget* serialBox = nullptr;  // the serial number beside its remove button
      const size_t c = static_cast<size_t>(std::find(columns.begin(), columns.end(), type) - columns.begin());
      const bool chooser = type == RowItemType::Item || type == RowItemType::Unit || type == RowItemType::GSTRate ||
                           type == RowItemType::ITCEligibility;
      QWidget* editor = chooser ? addChooserCell(r, type, cells[c], holder)
                                : addFigureCell(r, type, cells[c], holder, serialBox);
      if (type != RowItemType::SerialNo && type != RowItemType::PriceUnit && type != RowItemType::Discount &&
          type != RowItemType::Cess && qobject_cast<SuggestField*>(editor))
        row.stops.push_back(editor);
      editor->setProperty(kColumnProperty, static_cast<int>(type));
      editor->setProperty("kvLine", r);
      if (type == RowItemType::SerialNo && !locked) {
        auto* remove = new QToolButton(serialBox ? serialBox : holder);
        remove->setObjectName(QStringLiteral("removeLine"));
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setIcon(removeIcon());
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setFocusPolicy(Qt::NoFocus);  // Tab goes through the line's fields only
        QObject::connect(remove, &QToolButton::clicked, this, [logic, at] { logic->removeLine(*at); });
        remove->setProperty(kColumnProperty, static_cast<int>(type));
        if (stacked_) {
          // The remove button under the serial number.
          parts.push_back(editor);
          parts.push_back(remove);
          continue;
        }
        QWidget* box = serialBox;
        auto* h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 4, 0);
        h->setSpacing(0);
        h->addWidget(editor, 1);
        h->addWidget(remove);
        box->setProperty(kColumnProperty, static_cast<int>(type));
        box->setProperty("kvLine", r);
        editor->setProperty(kColumnProperty, QVariant());
        editor = box;
      }
      parts.push_back(editor);
    }
    if (tiers) stackTiers(tiers, parts, false);
    table_->setCellWidget(r, static_cast<int>(g), stacked_ ? holder : parts.front());
  }
}

// ---- Bank details, notes, attachments ---------------------------------------------------------

namespace {

QWidget* bankPicker(CommonJournalController* header, bool mobile) {
  QStringList names;
  int chosen = -1;
  for (size_t k = 0; k < header->accounts.size(); ++k) {
    names << qs(header->accounts[k].name);
    if (header->selectedBankAccount() && header->accounts[k].uuid == header->selectedBankAccount()->uuid)
      chosen = static_cast<int>(k);
  }
  auto* anchor = new QWidget;
  auto* d = searchDropDown({.label = mobile ? QStringLiteral("Select Account") : QStringLiteral("Bank Detail"),
                            .items = names,
                            .selected = chosen,
                            .onChanged = [header, anchor](int k) {
                              const auto account = header->accounts.at(k);
                              if (account.uuid.empty()) {
                                openAddAccountDialog(anchor, header);
                                return;
                              }
                              header->chooseBankAccount(account);
                            },
                            .addEntry = true},
                           !mobile, anchor);
  d->setObjectName(QStringLiteral("bankDetail"));
  auto* h = new QHBoxLayout(anchor);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(d);
  return anchor;
}

}  // namespace

QWidget* bankDetailWidget(CommonJournalController* header, bool visible) {
  if (!visible) return nullptr;
  auto* r = new Rebuilder([header]() -> QWidget* {
    const bool mobile = AppService::deviceScreenType() == DeviceScreenType::mobile;
    if (!mobile) return bankPicker(header, false);
    auto* c = column({textLabel(QStringLiteral("Bank Details"), AppText::subtitle),
                      bankPicker(header, true)},
                     16);
    c->layout()->setContentsMargins(16, 12, 16, 12);
    return c;
  });
  header->selectedBankAccount.listen(r, [r](const auto&) { r->rebuild(); });
  r->follow(header);
  return r;
}

QWidget* desktopBankDetailWidget(CommonJournalController* header, bool visible) {
  // The bank picker and the note side by side, the note under the picker where the room is
  // narrower than both.
  auto* w = new FlowBox(visible ? 25 : 12, 15, 0);
  if (visible) {
    auto* r = new Rebuilder([header]() -> QWidget* { return bankPicker(header, false); });
    header->selectedBankAccount.listen(r, [r](const auto&) { r->rebuild(); });
    w->add(r);
  }
  auto* note = plainLineEdit(qs(header->journal.notes), QStringLiteral("Add Note"), 300,
                             [header](const QString& t) { header->journal.notes = t.toStdString(); });
  note->setObjectName(QStringLiteral("note"));
  w->add(labelled(QStringLiteral("Add Note"), note, 300));
  return w;
}

QWidget* commonPurchaseBankSectionWidget(CommonPurchaseBankSectionController* controller) {
  auto* r = new Rebuilder([controller]() -> QWidget* {
    const bool mobile = AppService::deviceScreenType() == DeviceScreenType::mobile;
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("vendorBankSection"));
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(mobile ? 16 : 0, 8, mobile ? 16 : 0, 8);
    v->setSpacing(12);
    auto* title = new QHBoxLayout;
    title->addWidget(textLabel(QStringLiteral("Bank Details"), AppText::title.sized(15)));
    auto* info = new QLabel;
    info->setPixmap(svgPixmap(iconPath(QStringLiteral("info_outline")), QSize(14, 14), argb(AppColors::hintGrey)));
    title->addWidget(info);
    title->addStretch(1);
    auto* on = new QCheckBox;
    on->setObjectName(QStringLiteral("bankSwitch"));
    on->setChecked(controller->isSwitchOn);
    QObject::connect(on, &QCheckBox::clicked, controller, [controller](bool value) {
      controller->onSwitchChanged(value);
      controller->update();
    });
    title->addWidget(on);
    v->addLayout(title);
    if (controller->isSwitchOn) {
      const auto& b = controller->bankDetails;
      struct Field {
        const char* label;
        const char* key;
        std::optional<std::string> value;
      };
      const Field fields[] = {{"Bank Name*", "bank_name", b.bank_name},
                              {"Account Holder*", "account_holder_name", b.account_holder_name},
                              {"Bank Account Number*", "account_number", b.account_number},
                              {"IFSC Code*", "ifsc_code", b.ifsc_code},
                              {"Branch", "branch_name", b.branch_name},
                              {"UPI Id", "upi_id", b.upi_id}};
      auto* flow = new FlowBox(11, 15, 0);
      for (const auto& f : fields) {
        CommonInputTextFieldOptions o;
        o.hintText = QString::fromUtf8(f.label);
        o.labelText = QString::fromUtf8(f.label);
        o.initialValue = qs(f.value);
        o.horizontalPadding = 0;
        const std::string key = f.key;
        if (key == "account_number") {
          o.keyboardType = KeyboardType::number;
          o.isOnlyDigits = true;
          o.obscureText = true;
          o.changeOnFocus = true;
        }
        if (key == "ifsc_code") {
          o.maxLength = 11;
          o.isDesktopCaps = true;
        }
        o.onChanged = [controller, key](const QString& t) { controller->editField(key, t); };
        auto* field = new CommonInputTextField(o);
        field->setObjectName(QString::fromUtf8(f.label));
        if (mobile) v->addWidget(field);
        else flow->add(field);
      }
      if (!mobile) v->addWidget(flow);
      else delete flow;
    }
    return w;
  });
  r->follow(controller);
  return r;
}

QWidget* commonNotesSection(CommonJournalController* header) {
  CommonInputTextFieldOptions o;
  o.hintText = QStringLiteral("Add Note");
  o.labelText = QStringLiteral("Add Note");
  o.initialValue = qs(header->journal.notes);
  o.maxLength = 300;
  o.maxLines = 4;
  o.keyboardType = KeyboardType::multiline;
  o.borderColor = AppColors::iconGrey;
  o.horizontalPadding = 0;
  o.onChanged = [header](const QString& t) { header->journal.notes = t.toStdString(); };
  auto* f = new CommonInputTextField(o);
  f->setObjectName(QStringLiteral("notes"));
  f->setFixedHeight(100);
  auto* c = column({f});
  c->layout()->setContentsMargins(16, 12, 16, 12);
  return c;
}

// ---- Desktop line card ------------------------------------------------------------------------

namespace {

// The barcode field (when asked for) and the currency.
QWidget* barcodeAndCurrency(const LineStockItemOptions& o) {
  auto* top = new QWidget;
  auto* th = new QHBoxLayout(top);
  th->setContentsMargins(0, 0, 0, 0);
  if (o.showBarcode) {
    auto* barcode = plainLineEdit({}, QStringLiteral("Barcode"), 200, {});
    barcode->addAction(svgIcon(iconPath(QStringLiteral("scanner")), QSize(18, 18), argb(AppColors::accentBlue)),
                       QLineEdit::TrailingPosition);
    th->addWidget(labelled(QStringLiteral("Barcode"), barcode));
  }
  th->addStretch(1);
  auto* currency = new QComboBox;
  currency->addItem(QStringLiteral("INR"));
  currency->setFixedSize(216, 50);
  currency->setStyleSheet(fieldStyle());
  th->addWidget(currency);
  return top;
}

// The reverse-charge bar: its box and the tax it moves to the buyer.
QFrame* reverseChargeBar(CommonJournalController* header, CommonAddedItemSectionController* lines,
                         const LineStockItemOptions& o) {
  auto* bar = new QFrame;
  bar->setObjectName(QStringLiteral("reverseChargeBar"));
  bar->setFixedHeight(53);
  setRole(bar, StyleRole::card);
  auto* rh = new QHBoxLayout(bar);
  auto* rc = checkBox(QStringLiteral("Reverse Charge"), lines->isReverseCharge());
  rc->setObjectName(QStringLiteral("reverseCharge"));
  auto* tax = textLabel(QString(), AppText::strong);
  auto refreshTax = [header, lines, tax] {
    tax->setText(lines->isReverseCharge()
                     ? amountText(header->journal.total_reverse_charge.value_or(0)) + QStringLiteral("   ")
                     : QString());
  };
  refreshTax();
  QObject::connect(lines, &Controller::updated, tax, refreshTax);
  QObject::connect(header, &CommonJournalController::priced, tax, refreshTax);
  QObject::connect(rc, &QCheckBox::clicked, lines, [lines, rc, o] {
    if (!lines->toggleReverseCharge(o.canEditBalance)) rc->setChecked(lines->isReverseCharge());
  });
  rh->addWidget(rc);
  rh->addStretch(1);
  rh->addWidget(tax);
  return bar;
}

// The receipts, made again when they change or the document takes several tenders.
Rebuilder* receiptRows(CommonJournalController* header, const LineStockItemOptions& o, bool sales) {
  auto* receipts = new Rebuilder([header, o, sales]() -> QWidget* {
    auto* rw = new QWidget;
    auto* rv = new QVBoxLayout(rw);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(12);
    rv->addLayout(receiptTitleRow(header, sales ? QStringLiteral("Receipt") : QStringLiteral("Payment"),
                                  o.showReceipt && o.showMultiTender));
    // What was received before, then the rows of what is received now.
    for (const auto& before : header->receivedBefore) rv->addWidget(storedReceiptRow(before, false));
    for (int i = 0; o.showReceipt && i < header->tenderRowCount(); ++i) {
      auto* row = commonMultiTenderRow(header, i, false);
      auto* rh = qobject_cast<QHBoxLayout*>(row->layout());
      if (i == header->tenderRowCount() - 1) {
        if (header->canOfferNewTenderRow()) {
          auto* add = new QToolButton;
          add->setObjectName(QStringLiteral("addTenderRow"));
          add->setIcon(svgIcon(iconPath(QStringLiteral("add_circle")), QSize(22, 22), argb(AppColors::accentBlue)));
          add->setAutoRaise(true);
          QObject::connect(add, &QToolButton::clicked, header, [header] {
            if (header->addTenderRow()) emit header->receiptsChanged();
          });
          rh->insertWidget(rh->count() - 1, add);
        }
        if (header->tenderRowCount() >= 2) {
          auto* del = new QToolButton;
          del->setObjectName(QStringLiteral("deleteTenderRow"));
          del->setIcon(svgIcon(iconPath(QStringLiteral("delete")), QSize(20, 20), argb(AppColors::errorRed)));
          del->setAutoRaise(true);
          QObject::connect(del, &QToolButton::clicked, header, [header] { header->deleteLastTenderRow(); });
          rh->insertWidget(rh->count() - 1, del);
        }
      } else {
        rh->insertSpacing(rh->count() - 1, 100);
      }
      rv->addWidget(row);
    }
    return rw;
  });
  QObject::connect(header, &CommonJournalController::receiptsChanged, receipts, &Rebuilder::rebuild);
  header->isMultiTender.listen(receipts, [receipts](bool) { receipts->rebuild(); });
  return receipts;
}

// The payment column: reverse charge, receipts, bank, attachments.
QWidget* paymentColumn(CommonJournalController* header, CommonAddedItemSectionController* lines,
                       CommonDocumentController* documents, CommonPurchaseBankSectionController* bankSection,
                       const LineStockItemOptions& o, bool sales, bool showStoredReceipts) {
  auto* left = new QWidget;
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->setSpacing(16);
  if (o.showReverseCharge || o.storedReverseCharge) lv->addWidget(reverseChargeBar(header, lines, o));
  auto* box = new QFrame;
  box->setObjectName(QStringLiteral("paymentBox"));
  setRole(box, StyleRole::card);
  auto* bv = new QVBoxLayout(box);
  bv->setSpacing(16);
  if (o.showReceipt || showStoredReceipts) bv->addWidget(receiptRows(header, o, sales));
  if (sales) bv->addWidget(desktopBankDetailWidget(header, o.showBankDetails));
  else if (o.showBankDetails && bankSection) bv->addWidget(commonPurchaseBankSectionWidget(bankSection));
  if (documents) bv->addWidget(commonUploadFileSection(documents));
  lv->addWidget(box);
  lv->addStretch(1);
  return left;
}

// The figures column: the document's sub total, charge, tax, discount, round-off and totals, kept
// up to date as the document changes.
QWidget* figuresColumn(CommonJournalController* header, CommonAddedItemSectionController* lines,
                       const LineStockItemOptions& o, bool showReceivedFigures) {
  auto* right = new QWidget;
  right->setFixedWidth(322);
  auto* fv = new QVBoxLayout(right);
  fv->setContentsMargins(0, 0, 0, 0);
  fv->setSpacing(11);
  auto figure = [fv](const QString& label, QWidget* value, const QString& name) {
    auto* f = new QFrame;
    f->setObjectName(name);
    setRole(f, StyleRole::card);
    f->setFixedHeight(48);
    auto* h = new QHBoxLayout(f);
    h->setContentsMargins(12, 0, 12, 0);
    h->addWidget(figureTitle(textLabel(label, 14, QFont::Medium, AppColors::textColor)));
    h->addStretch(1);
    h->addWidget(value);
    fv->addWidget(f);
  };
  auto* sub = amountLabel(lines->subTotal);
  figure(QStringLiteral("Item Sub Total (INR)"), sub, QStringLiteral("figSubTotal"));
  // A charge the document holds is shown whatever the setting: the total counts it.
  const bool chargeHeld = header->journal.other_charge && *header->journal.other_charge != 0;
  if (o.showAdditionalCharge || chargeHeld) {
    // The charge as an amount, with the business's places ("1680.00"), in a box that shows the
    // longest amount it takes whole; one being typed shows it as typed.
    constexpr int chargeLength = 7;
    const QString chargeText = header->otherChargeAsTyped().value_or(
        header->journal.other_charge ? QString::number(*header->journal.other_charge, 'f', businessDecimalLimit())
                                     : QString());
    auto* charge = amountInput(chargeText, chargeLength, o.canEditBalance);
    charge->setObjectName(QStringLiteral("additionalCharge"));
    fitAmountBox(charge, chargeLength, 32);
    QObject::connect(charge, &FormattedLineEdit::edited, header, [header](const QString& t) { header->setOtherChargeText(t); });
    QObject::connect(charge, &QLineEdit::editingFinished, charge, [charge] { charge->clearFocus(); });
    figure(QStringLiteral("Additional Charge"), charge, QStringLiteral("figCharge"));
  }
  QLabel* gst = nullptr;
  if (lines->showTaxAmount()) {
    gst = amountLabel(header->journal.total_tax_amount.value_or(0));
    figure(QStringLiteral("GST"), gst, QStringLiteral("figGst"));
  }
  QLabel* itc = nullptr;
  if (o.noInputCredit) {
    figure(QStringLiteral("ITC Claimed"), textLabel(kNoInputCreditText, AppText::body), QStringLiteral("figItc"));
  } else if (o.showItcClaimed) {
    itc = amountLabel(header->journal.total_itc_claimed.value_or(0));
    figure(QStringLiteral("ITC Claimed"), itc, QStringLiteral("figItc"));
  }
  QLabel* discountAmount = nullptr;
  if (o.showDiscount) {
    auto* dbox = new QWidget;
    auto* dh = new QHBoxLayout(dbox);
    dh->setContentsMargins(0, 0, 0, 0);
    // The value (an amount or a percentage) in a box that shows a figure of six characters
    // whole ("100.00", "999.50"): the box, its kind and its amount share the figures' column.
    constexpr int discountLength = 7;
    auto* value = amountInput(discountValueText(header->journal.txn_discount_value), discountLength, o.canEditBalance);
    value->setObjectName(QStringLiteral("discountValue"));
    fitAmountBox(value, discountLength - 1, 32);
    QObject::connect(value, &FormattedLineEdit::edited, header, [header](const QString& t) { header->setDiscountValueText(t); });
    discountAmount = amountLabel(header->txnDiscountAmount());
    dh->addWidget(value);
    QComboBox* kind = flatPercentageDropDown(header, o.canEditBalance);
    kind->setFixedHeight(32);  // one height with the amount beside it
    dh->addWidget(kind);
    dh->addWidget(discountAmount);
    figure(QStringLiteral("Txn. Lvl. Disc."), dbox, QStringLiteral("figDiscount"));
  }
  auto* roundBox = new QWidget;
  auto* rh = new QHBoxLayout(roundBox);
  rh->setContentsMargins(0, 0, 0, 0);
  auto* round = new QCheckBox;
  round->setObjectName(QStringLiteral("roundOff"));
  round->setChecked(header->isRoundOff());
  auto* roundAmount = amountLabel(header->journal.round_off.value_or(0));
  QObject::connect(round, &QCheckBox::clicked, header, [header, round, o](bool on) {
    if (!header->setRoundOff(on, o.canEditBalance)) round->setChecked(header->isRoundOff());
  });
  rh->addWidget(round);
  rh->addWidget(roundAmount);
  figure(QStringLiteral("Round-Off"), roundBox, QStringLiteral("figRoundOff"));
  auto* grand = amountLabel(header->txnAmount(), QStringLiteral("grandTotal"));
  figure(QStringLiteral("Grand Total"), grand, QStringLiteral("figGrandTotal"));
  QLabel* due = nullptr;
  QLabel* received = nullptr;
  if (showReceivedFigures) {
    received = amountLabel(header->amountReceived(), QStringLiteral("received"));
    figure(QStringLiteral("Recieved"), received, QStringLiteral("figReceived"));
    due = amountLabel(header->balanceDue(), QStringLiteral("balanceDue"));
    figure(QStringLiteral("Balance Due"), due, QStringLiteral("figBalanceDue"));
  }
  fv->addStretch(1);
  auto refresh = [header, lines, sub, gst, itc, discountAmount, roundAmount, grand, due, received] {
    sub->setText(amountText(lines->subTotal));
    if (gst) gst->setText(amountText(header->journal.total_tax_amount.value_or(0)));
    if (itc) itc->setText(amountText(header->journal.total_itc_claimed.value_or(0)));
    if (discountAmount) discountAmount->setText(amountText(header->txnDiscountAmount()));
    roundAmount->setText(amountText(header->journal.round_off.value_or(0)));
    grand->setText(amountText(header->txnAmount()));
    if (due) due->setText(amountText(header->balanceDue()));
    if (received) received->setText(amountText(header->amountReceived()));
  };
  header->txnAmount.listen(right, [refresh](double) { refresh(); });
  header->balanceDue.listen(right, [refresh](double) { refresh(); });
  header->txnDiscountAmount.listen(right, [refresh](double) { refresh(); });
  QObject::connect(header, &CommonJournalController::receiptsChanged, right, refresh);
  QObject::connect(lines, &Controller::updated, right, refresh);
  QObject::connect(header, &CommonJournalController::priced, right, refresh);
  return right;
}

}  // namespace

QWidget* lineStockItem(CommonJournalController* header, CommonAddedItemSectionController* lines,
                       CommonDocumentController* documents, CommonPurchaseBankSectionController* bankSection,
                       LineStockItemOptions o) {
  const bool sales = isSalesModule(o.moduleCode);
  auto expanded = o.expanded ? o.expanded : std::make_shared<bool>(true);
  auto* w = new QWidget;
  w->setObjectName(QStringLiteral("lineStockItem"));
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(12);
  auto* titleRow = new QPushButton(QStringLiteral("Line Item Stock"));
  titleRow->setObjectName(QStringLiteral("lineItemStockTitle"));
  titleRow->setIcon(svgIcon(iconPath(*expanded ? QStringLiteral("chevron_up") : QStringLiteral("chevron_down")),
                            QSize(16, 16), argb(AppColors::titleColor)));
  titleRow->setLayoutDirection(Qt::RightToLeft);
  titleRow->setCursor(Qt::PointingHandCursor);
  setRole(titleRow, StyleRole::plainButton,
          // Room round the title and its arrow for the focus ring, drawn just inside the edge.
          QStringLiteral("text-align: left; font-size: 16px; font-weight: 600; color: %1; padding: 4px 8px;")
              .arg(cssColor(AppColors::titleColor)));
  v->addWidget(titleRow);
  v->addWidget(new CustomDivider);
  auto* content = new QWidget(w);  // a child from the start: shown unparented, it would open as a window of its own
  content->setVisible(*expanded);
  QObject::connect(titleRow, &QPushButton::clicked, titleRow, [titleRow, content, expanded] {
    *expanded = !*expanded;
    content->setVisible(*expanded);
    titleRow->setIcon(svgIcon(iconPath(*expanded ? QStringLiteral("chevron_up") : QStringLiteral("chevron_down")),
                              QSize(16, 16), argb(AppColors::titleColor)));
  });
  auto* cv = new QVBoxLayout(content);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(16);
  cv->addWidget(barcodeAndCurrency(o));
  // The table, 40 % of the window wide on desktops.
  auto* table = new ItemsTableView(lines, o.moduleCode, o.defaultAccountUuid, o.canEditBalance);
  // Its totals row shows the figures the document is priced at, those of its postings.
  table->takePostedTotals([header = QPointer<CommonJournalController>(header)] {
    ItemsTableLogic::PostedTotals posted;
    if (!header) return posted;
    const auto& j = header->journal;
    posted.taxable = j.total_taxable_amount.value_or(0);
    posted.cess = j.total_cess_amount.value_or(0);
    posted.gst = j.total_tax_amount.value_or(0) - posted.cess;
    posted.lines = header->postedLines;
    return posted;
  });
  QObject::connect(header, &CommonJournalController::priced, table, &ItemsTableView::refillTotals);
  cv->addWidget(table);
  // Bottom section: what follows the document's header (cash or credit, the receipts, the bank),
  // made again when the header changes; the table above stays as it is.
  auto* bottom = new Rebuilder([header, lines, documents, bankSection, base = o, sales]() -> QWidget* {
    LineStockItemOptions o = base;
    // A settled document takes no more receipts, but still says what it received and that
    // nothing is due.
    const bool showReceivedFigures = o.showReceipt && (header->showReceiptSection() || header->journal.txn_uuid);
    o.showReceipt = o.showReceipt && header->showReceiptSection();
    const bool showStoredReceipts = showReceivedFigures && !header->receivedBefore.empty();
    // Left: reverse charge, receipts, bank, attachments; right: the figures.
    auto* left = paymentColumn(header, lines, documents, bankSection, o, sales, showStoredReceipts);
    auto* right = figuresColumn(header, lines, o, showReceivedFigures);
    // Tab reads the payment column to its end, then the figures beside it down to Save.
    readAsBlock(left);
    readAsBlock(right);
    auto* sides = new SideBySide(left, right, 24);
    sides->setObjectName(QStringLiteral("paymentAndFigures"));
    return sides;
  });
  bottom->follow(header);
  cv->addWidget(bottom);
  v->addWidget(content);
  return w;
}

}  // namespace kv::app::editor
