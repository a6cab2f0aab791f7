/*
 * Shows a module's vouchers as cards and lets the user search, filter, add, edit, void, delete and
 * share them. A gesture adds an event to the bloc, and the state that comes back goes through
 * onState, which swaps the visible pane and rebuilds the cards. Cards and rows_ keep the same
 * order, so a card's row number finds its voucher. The filter sheet edits the screen's own
 * selections and the drawer edits the module's settings in place; the filter is applied and the
 * settings are saved when the overlay closes.
 */
#include "cashbank/payment_receipt_screen.h"
#include "platform/data_log.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "cashbank/cashbank_widgets.h"
#include "cashbank/voucher_form.h"
#include "shell/formats.h"
#include "shell/metadata_bloc.h"
#include "platform/log.h"
#include "print_preview.h"
#include "shell/route_arguments.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"
#include "widgets/row_keys.h"

namespace kv::app::cashbank {

namespace {

// A title row with a close icon, as the sheets and drawers of these screens open.
QWidget* titleRow(const QString& title, std::function<void()> close) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 10, 16, 10);
  layout->addWidget(textLabel(title, AppText::strong.sized(16)), 1);
  auto* icon = new CustomIcon(std::move(close), iconPath(QStringLiteral("close")), 14, 14);
  icon->setObjectName(QStringLiteral("closeIcon"));
  layout->addWidget(icon);
  return row;
}

// A section header with an arrow that points up while the section is open.
QWidget* sectionHeader(const QString& title, bool open, std::function<void()> onTap) {
  auto* header = new QPushButton;
  header->setCursor(Qt::PointingHandCursor);
  setRole(header, StyleRole::band, QStringLiteral("text-align: left; padding: 10px 16px;"));
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(16, 8, 16, 8);
  layout->addWidget(textLabel(title, AppText::strong), 1);
  layout->addWidget(textLabel(open ? QStringLiteral("⌃") : QStringLiteral("⌄"), AppText::body.sized(16)));
  // QPushButton takes its size hint from its own text and icon, not from a layout inside it, so
  // without this height the labels could be cut off.
  header->setMinimumHeight(40);
  QObject::connect(header, &QPushButton::clicked, header, [onTap = std::move(onTap)] { onTap(); });
  return header;
}

}  // namespace

// ---- Card -------------------------------------------------------------------------------------

std::vector<QString> paymentCardMenu(const PaymentCardData& d) {
  // The kinds are told by their codes: the names come with the business's master data.
  const VoucherKind kind = voucherKind(d.kindCode.toStdString());
  // A voided voucher of whatever kind offers only "Delete". Otherwise an on-account or advance
  // voucher offers Share, Edit, Void; one against bills Share, Void; one of kind other Edit, Void.
  std::vector<QString> out;
  if (kind != VoucherKind::other && !d.voided) out.push_back(QStringLiteral("Share"));
  if (kind != VoucherKind::againstBills && !d.voided) out.push_back(QStringLiteral("Edit"));
  out.push_back(d.voided ? QStringLiteral("Delete") : QStringLiteral("Void"));
  return out;
}

namespace {
// The label fills both fields of the entry, and cardAction compares the chosen action with the
// same words, so renaming a label in paymentCardMenu means changing cardAction too.
std::vector<MenuEntry> paymentCardEntries(const PaymentCardData& d) {
  std::vector<MenuEntry> entries;
  for (const QString& label : paymentCardMenu(d)) entries.push_back({label, label});
  return entries;
}
}  // namespace

namespace {
// One line of text, ending in "…" where the label is narrower than it; the whole text is the
// tooltip. Every card of a list is one height, so a long account name cannot take more lines.
class OneLineLabel : public QLabel {
 public:
  explicit OneLineLabel(QString text) : whole_(std::move(text)) {
    setText(whole_);
    setToolTip(whole_);
  }
  // A plain QLabel asks for at least the width of its text, so the layout would not make it
  // narrower and nothing would be elided. Width 0 lets it shrink; the height stays the label's
  // own.
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Cut from whole_ and not from the current text, which may already be shortened: when the
    // label widens again, the missing part comes back.
    setText(fontMetrics().elidedText(whole_, Qt::ElideRight, contentsRect().width()));
  }

 private:
  QString whole_;
};
}  // namespace

// Only draws: the texts arrive ready from onState, and a field left blank there shows as blank
// space. The top row holds avatar, account, number, date, menu button and kind, the bottom row
// party and amount. A voided voucher differs by its grey background and by the colour of its
// amount.
QWidget* customCardPayment(const PaymentCardData& d) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("paymentCard"));
  setRole(card, StyleRole::card, d.voided ? QStringLiteral("background: %1;").arg(cssColor(AppColors::borderGrey)) : QString());
  // As tall as its content (the grid gives every card of the list the height of the first).
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 14, 8, 14);
  auto* top = new QHBoxLayout;
  // left(1) of an empty name is empty, so a voucher whose account was not matched gets a plain
  // circle.
  auto* avatar = textLabel(d.accountName.left(1).toUpper(), 18, QFont::Bold, AppColors::navyBlue);
  avatar->setFixedSize(44, 44);
  avatar->setAlignment(Qt::AlignCenter);
  avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px; color: %2;")
                            .arg(cssColor(AppColors::lightBlue), cssColor(AppColors::navyBlue)));
  top->addWidget(avatar, 0, Qt::AlignTop);
  auto* info = new QVBoxLayout;
  auto* account = new OneLineLabel(d.accountName);
  account->setObjectName(QStringLiteral("accountName"));
  setTextStyle(account, AppText::strong.weighted(QFont::Bold));
  info->addWidget(account);
  info->addWidget(textLabel((d.moduleCode == QLatin1String("RCP") ? QStringLiteral("Receipt") : QStringLiteral("Payment")) +
                           QStringLiteral(" No : ") + d.paymentNo, AppText::caption.in(AppColors::grey300)));
  info->addWidget(textLabel(QStringLiteral("Date: ") + d.date, AppText::caption.in(AppColors::grey300)));
  info->addStretch(1);
  top->addLayout(info, 1);
  auto* side = new QVBoxLayout;
  auto* more = new QPushButton;
  more->setObjectName(QStringLiteral("cardMenu"));
  more->setFlat(true);
  more->setFixedSize(32, 32);
  more->setCursor(Qt::PointingHandCursor);
  setRole(more, StyleRole::plainButton);
  more->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(18, 18), argb(AppColors::grey300)));
  side->addWidget(more, 0, Qt::AlignRight);
  auto* tag = textLabel(d.kindName, 11, QFont::Medium, AppColors::navyBlue);
  tag->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 9px; padding: 2px 8px; color: %3;")
                         .arg(cssColor(AppColors::lightBlue), cssColor(AppColors::outlineBlue), cssColor(AppColors::navyBlue)));
  side->addWidget(tag, 0, Qt::AlignRight);
  side->addStretch(1);
  top->addLayout(side);
  column->addLayout(top, 1);
  auto* divider = new CustomDivider;
  column->addWidget(divider);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(textLabel(d.partyName, AppText::body.weighted(QFont::Medium)), 1);
  bottom->addWidget(textLabel(QStringLiteral("₹") + d.amount, 16, QFont::Bold, d.voided ? AppColors::textColor : AppColors::successGreen));
  column->addLayout(bottom);
  return card;
}

// ---- Filter sheet -----------------------------------------------------------------------------

PaymentReceiptBottomSheet::PaymentReceiptBottomSheet(std::vector<data::GlobalData> kinds,
                                                     std::vector<db::Cash_bank_account> accounts,
                                                     std::vector<data::GlobalData>& selectedKinds,
                                                     std::vector<db::Cash_bank_account>& selectedAccounts,
                                                     std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      kinds_(std::move(kinds)),
      accounts_(std::move(accounts)),
      selectedKinds_(selectedKinds),
      selectedAccounts_(selectedAccounts),
      keptKinds_(selectedKinds),
      keptAccounts_(selectedAccounts),
      close_(std::move(close)) {
  // The two selections come in as references to the screen's vectors, so a tick is written there
  // at once and the vectors must outlive the sheet. keptKinds_ and keptAccounts_ are copies from
  // the moment of opening, which restore puts back.
  setObjectName(QStringLiteral("filterSheet"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 12);
  column->addWidget(titleRow(QStringLiteral("Filter Transaction"), [this] { restore(); }));
  column->addWidget(new CustomDivider(this));
  body_ = new QWidget(this);
  new QVBoxLayout(body_);
  body_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(body_);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 12, 16, 0);
  auto* clearButton = outlinedButton(QStringLiteral("Clear"), this);
  auto* applyButton = new CustomPrimaryButton({.text = QStringLiteral("Apply")}, this);
  connect(clearButton, &QPushButton::clicked, this, [this] { clear(); });
  connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
  buttons->addWidget(clearButton);
  buttons->addWidget(applyButton);
  column->addLayout(buttons);
  rebuild();
}

// Throws away both sections and builds them anew from the selections, so the checkboxes always
// match the data. It runs after each tick and each opening or closing of a section, and the new
// scroll areas start at the top again.
void PaymentReceiptBottomSheet::rebuild() {
  QLayout* layout = body_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    // deleteLater, because rebuild can be running inside a signal of one of these very widgets.
    // The layout item belongs to the caller after takeAt, so it is deleted directly.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // Gives a section a fixed height with its own scrolling, so a long list of accounts does not
  // stretch the sheet.
  auto list = [](int height) {
    auto* scroll = new QScrollArea;
    scroll->setFixedHeight(height);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    new QVBoxLayout(inner);
    scroll->setWidget(inner);
    return scroll;
  };
  layout->addWidget(sectionHeader(QStringLiteral("General"), generalOpen_, [this] { setSectionOpen(true, !generalOpen_); }));
  if (generalOpen_) {
    auto* scroll = list(220);
    for (size_t i = 0; i < kinds_.size(); ++i) {
      // Compared by code, since the selection holds copies of the kinds and not the kinds
      // themselves.
      const bool on = std::any_of(selectedKinds_.begin(), selectedKinds_.end(),
                                  [&](const auto& k) { return k.code == kinds_[i].code; });
      scroll->widget()->layout()->addWidget(new CustomCheckbox(on, [this, i](bool v) { toggleKind(i, v); },
                                                               QString::fromStdString(kinds_[i].name.value_or(""))));
    }
    layout->addWidget(scroll);
  }
  layout->addWidget(sectionHeader(QStringLiteral("Banks"), banksOpen_, [this] { setSectionOpen(false, !banksOpen_); }));
  if (banksOpen_) {
    auto* scroll = list(150);
    for (size_t i = 0; i < accounts_.size(); ++i) {
      const bool on = std::any_of(selectedAccounts_.begin(), selectedAccounts_.end(),
                                  [&](const auto& a) { return a.uuid == accounts_[i].uuid; });
      scroll->widget()->layout()->addWidget(new CustomCheckbox(on, [this, i](bool v) { toggleAccount(i, v); },
                                                               QString::fromStdString(accounts_[i].name.value_or(""))));
    }
    layout->addWidget(scroll);
  }
}

// An earlier copy is removed before the new one goes to the end, so a kind is held at most once;
// filterVouchers would otherwise list its vouchers twice. The order of ticking is kept: ticking A
// and B, then unticking and ticking A, leaves B, A, and the list is grouped that way.
void PaymentReceiptBottomSheet::toggleKind(size_t index, bool on) {
  std::erase_if(selectedKinds_, [&](const auto& k) { return k.code == kinds_[index].code; });
  if (on) selectedKinds_.push_back(kinds_[index]);
  rebuild();
}

void PaymentReceiptBottomSheet::toggleAccount(size_t index, bool on) {
  std::erase_if(selectedAccounts_, [&](const auto& a) { return a.uuid == accounts_[index].uuid; });
  if (on) selectedAccounts_.push_back(accounts_[index]);
  rebuild();
}

void PaymentReceiptBottomSheet::setSectionOpen(bool general, bool open) {
  (general ? generalOpen_ : banksOpen_) = open;
  rebuild();
}

// Closes as well as clearing: the close callback leads to the screen's filterClosed, which sends
// the now empty selections, and the list is no longer narrowed by kind or account.
void PaymentReceiptBottomSheet::clear() {
  selectedKinds_.clear();
  selectedAccounts_.clear();
  if (close_) close_();
}

void PaymentReceiptBottomSheet::restore() {
  selectedKinds_ = keptKinds_;
  selectedAccounts_ = keptAccounts_;
  if (close_) close_();
}

// Nothing is left to copy, since the ticks are already in the screen's selections; closing sends
// them to the bloc.
void PaymentReceiptBottomSheet::apply() {
  if (close_) close_();
}

// ---- Settings drawer --------------------------------------------------------------------------

ReceiptPaymentSettings::ReceiptPaymentSettings(Json& settingsMap, QString moduleCode, std::function<void()> close,
                                               QWidget* parent)
    : QWidget(parent), map_(settingsMap), moduleCode_(std::move(moduleCode)), close_(std::move(close)) {
  // settingsMap is held by reference and each accepted change is written into it at once. The
  // drawer has no undo: closing it leads to settingsClosed, which passes the changed row on for
  // saving.
  setObjectName(QStringLiteral("settingsDrawer"));
  setMinimumWidth(340);
  platform::customerDataLog(map_.dump());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 8);
  const bool receipt = moduleCode_ == QLatin1String("RCP");
  column->addWidget(titleRow((receipt ? QStringLiteral("Receipt") : QStringLiteral("Payment")) + QStringLiteral(" Settings"),
                             [this] {
                               if (close_) close_();
                             }));
  column->addWidget(new CustomDivider(this));
  body_ = new QWidget(this);
  new QVBoxLayout(body_);
  column->addWidget(body_);
  column->addStretch(1);
  rebuild();
}

void ReceiptPaymentSettings::rebuild() {
  QLayout* layout = body_->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  // A missing key or a value that is not a boolean is shown as off, the same reading
  // setPaymentSwitch uses for the other switch.
  auto flag = [this](const char* key) { return map_.contains(key) && map_[key].is_boolean() && map_[key].get<bool>(); };
  auto labelRow = [](const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(16, 6, 16, 6);
    l->addWidget(textLabel(label, AppText::body), 1);
    if (control) l->addWidget(control);
    return row;
  };
  // The state is set in the constructor, before toggled is connected, so building a switch does
  // not call setSwitch. Only the pointer to the key is captured, so callers must pass text that
  // outlives the switch, such as a literal.
  auto toggle = [this, flag](const char* key) {
    auto* s = new ToggleSwitch(flag(key));
    s->setObjectName(QString::fromLatin1(key));
    connect(s, &QAbstractButton::toggled, this, [this, key](bool on) { setSwitch(key, on); });
    return s;
  };
  if (moduleCode_ == QLatin1String("RCP")) {
    const QString gstin = map_.contains("defaultGstin") && map_["defaultGstin"].is_string()
                              ? QString::fromStdString(map_["defaultGstin"].get<std::string>())
                              : QString();
    layout->addWidget(
        labelRow(QStringLiteral("Default GSTIN"), textLabel(gstin.isEmpty() ? QStringLiteral("N/A") : gstin, AppText::body)));
  }
  layout->addWidget(labelRow(QStringLiteral("Default Branch"), comingSoonTag()));
  if (moduleCode_ != QLatin1String("RCP")) {
    layout->addWidget(labelRow(QStringLiteral("Bill Payment"), toggle("billPayment")));
    layout->addWidget(labelRow(QStringLiteral("Expense Payment"), toggle("expensePayment")));
  }
  layout->addWidget(labelRow(QStringLiteral("GST Advance"), toggle("gstAdvance")));
  const QString adjust = map_.contains("adjustType") && map_["adjustType"].is_string()
                             ? QString::fromStdString(map_["adjustType"].get<std::string>())
                             : QString();
  auto* drop = new CustomDropDown({.value = adjust,
                                   .hintText = QStringLiteral("Adjust"),
                                   .onChanged = [this](const QString& v) { setAdjustType(v); },
                                   .items = {QStringLiteral("Auto"), QStringLiteral("Manual"), QStringLiteral("Both")}});
  drop->setFixedWidth(140);
  layout->addWidget(labelRow(QStringLiteral("Payment Adjust"), drop));
  layout->addWidget(labelRow(QStringLiteral("Time on Txn"), toggle("timeOnTxn")));
}

// Bill and expense payment go through setPaymentSwitch, which may refuse; the other keys are
// written directly. On refusal the widget has already flipped while the map has not changed, so
// the rebuild that follows in both cases puts the switch back on.
void ReceiptPaymentSettings::setSwitch(const char* key, bool value) {
  const std::string k = key;
  if (k == "billPayment" || k == "expensePayment") {
    if (!setPaymentSwitch(map_, key, value)) {
      const QString message = QStringLiteral("Cannot turn off both expense and bill payment");
      showSnackBar(this, message, SnackBarTypes::error);
      emit messageShown(message);
    }
  } else {
    map_[key] = value;
  }
  // Queued because this runs inside the toggled signal of a switch that rebuild replaces. With the
  // drawer as context object, the call is dropped if the drawer is destroyed first.
  QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

void ReceiptPaymentSettings::setAdjustType(const QString& value) {
  map_["adjustType"] = value.toStdString();
  QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// ---- Screen -----------------------------------------------------------------------------------

PaymentAndReceiptScreen::PaymentAndReceiptScreen(QString moduleCode, PaymentReceiptBloc* bloc, MetaDataBloc* metaData,
                                                 SettingsBloc* settingsBloc, QWidget* parent)
    : QWidget(parent), moduleCode_(std::move(moduleCode)), bloc_(bloc), metaData_(metaData), settingsBloc_(settingsBloc) {
  initCashBankResources();
  const bool receipt = moduleCode_ == QLatin1String("RCP");
  // kinds_ feeds both the filter sheet and the kind names on the cards. Without metadata it stays
  // empty: the sheet's General section lists nothing and the cards show no kind.
  if (metaData_)
    for (const auto& g : metaData_->globalData)
      if (g.module == (receipt ? "receipt_sub_type" : "payment_sub_type")) kinds_.push_back(g);
  if (bloc_ && metaData_) bloc_->decimalPlaces = metaData_->decimalLimit();

  auto* column = pageColumn(
      this, QStringLiteral("paymentAndReceiptScreen"),
      new CustomAppBar({.title = receipt ? QStringLiteral("Receipt") : QStringLiteral("Payment"), .showMore = true,
                        .onMore = [this] { openSettings(); }},
                       this));
  search_ = new QLineEdit(this);
  auto* filter = new CustomIcon([this] { openFilter(); }, cashBankIcon(QStringLiteral("ic_filter")), 12, 18, this);
  filter->setObjectName(QStringLiteral("filterIcon"));
  auto* searchBar = new SearchBar(
      [this](const QString& t) {
        // Text and ticks travel together in each event, since the bloc replaces its whole filter
        // with what the event holds.
        if (bloc_) bloc_->add<vouchers::FilterList>(t, selectedKinds_, selectedAccounts_);
      },
      AppColors::hintGrey, QStringLiteral("Search  by  A/c Name, A/c No, Bank Name"), search_, filter);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 8, 16, 8);
  searchRow->addWidget(searchBar);
  column->addLayout(searchRow);
  column->addWidget(new CustomDivider(this));

  auto* area = new QWidget(this);
  area_ = new QStackedLayout(area);
  loading_ = busyPane(area);
  empty_ = new EmptyState(200, 200, receipt ? QStringLiteral("No receipts made yet") : QStringLiteral("No Payment made yet"), area);
  nothing_ = new QWidget(area);
  model_ = new RowListModel<PaymentCardData>(
      [](const PaymentCardData& d) { return d.paymentNo + QLatin1Char(' ') + d.accountName + QLatin1Char(' ') + d.amount; },
      this);
  // These callbacks take a row number of model_. cardAction looks the same number up in rows_, so
  // the two must be filled in the same order, as onState does.
  grid_ = cardList(
      model_, [this](const QModelIndex& index) { return customCardPayment(model_->at(index.row())); },
      cardColumns(QMargins(16, 10, 16, 80), 10), [this](int row) { return paymentCardEntries(model_->at(row)); },
      [this](int row, const QString& action) { cardAction(static_cast<size_t>(row), action); }, area);
  for (QWidget* w : {loading_, empty_, nothing_, static_cast<QWidget*>(grid_)}) area_->addWidget(w);
  // The blank pane stands until the first state arrives, so the screen does not say that no
  // vouchers were made before anything has been read.
  area_->setCurrentWidget(nothing_);
  column->addWidget(area, 1);
  auto* add = new FloatingButton([] {}, this);
  add->setObjectName(QStringLiteral("addButton"));
  connect(add, &QPushButton::clicked, this, [this] { addVoucher(); });

  if (bloc_) {
    // The listener is attached before the fetch is added, so that its LoadingState is not missed.
    stateListener(*bloc_, this, [this](const StatePtr& s) { onState(s); });
    connect(bloc_, &PaymentReceiptBloc::previewReady, this,
            [this](const QByteArray& bytes, const QString& name, const QString& notice) {
              if (Navigator* nav = Navigator::of(this))
                nav->pushPage(QStringLiteral("InvoiceScreen"),
                              [bytes, name, notice](const QVariant&, RouteContext&) -> QWidget* {
                                return new print::journal::InvoiceScreen(bytes, name, notice);
                              });
            });
    bloc_->add<vouchers::FetchPaymentReceiptData>(moduleCode_);
  }
}

QWidget* PaymentAndReceiptScreen::page(const QVariant& arguments, RouteContext&) {
  AppScope* scope = rootScope();
  QString module = textArgument(arguments);
  // Any argument text other than "RCP" opens the payments list, so moduleCode_ is one of two codes
  // for a screen made here.
  if (module != QLatin1String("RCP")) module = QStringLiteral("PMT");
  // Each list has a state holder of its own, so that a receipts list above a payments list (or
  // two lists of one kind) never shows or acts on the other's rows.
  auto* bloc = new PaymentReceiptBloc;
  auto* screen = new PaymentAndReceiptScreen(module, bloc, scope ? scope->find<MetaDataBloc>() : nullptr,
                                             scope ? scope->find<SettingsBloc>() : nullptr);
  // The screen's constructor needs the bloc, so the bloc is made first and given its owner
  // afterwards. As a child of the screen it is destroyed with it.
  bloc->setParent(screen);
  return screen;
}

QString PaymentAndReceiptScreen::emptyText() const {
  if (area_->currentWidget() != empty_) return {};
  return moduleCode_ == QLatin1String("RCP") ? QStringLiteral("No receipts made yet") : QStringLiteral("No Payment made yet");
}

// Turns a bloc state into what is shown. Loading shows the busy pane and leaves rows_ alone; a
// fetched state replaces rows, accounts and cards together; other states give the blank pane.
void PaymentAndReceiptScreen::onState(const StatePtr& state) {
  if (dynamic_cast<const vouchers::LoadingState*>(state.get())) {
    area_->setCurrentWidget(loading_);
    return;
  }
  auto* fetched = dynamic_cast<const vouchers::FetchedState*>(state.get());
  if (!fetched) {
    area_->setCurrentWidget(nothing_);
    return;
  }
  rows_ = fetched->rows;
  accounts_ = fetched->accounts;
  std::vector<PaymentCardData> shownCards;
  const int places = metaData_ ? metaData_->decimalLimit() : 2;
  for (const auto& r : rows_) {
    PaymentCardData d;
    const VoucherKind kind = voucherKind(r.journal.module_sub_type);
    if (kind != VoucherKind::other) d.partyName = fetched->partyName(r.journal.party_uuid);
    d.amount = groupedAmount(r.journal.txn_amount.value_or(0.0), places);
    // A voucher whose account is not in the list keeps a blank account name.
    for (const auto& a : accounts_)
      if (a.uuid && a.uuid == r.journal.bank_details_uuid) d.accountName = QString::fromStdString(a.name.value_or(""));
    d.date = r.journal.txn_date ? formatDateMillis(*r.journal.txn_date, dateFormat) : QString();
    d.voided = r.journal.txn_status == "TRVD";
    d.moduleCode = moduleCode_;
    d.paymentNo = QString::fromStdString(r.journal.txn_number.value_or(""));
    d.kindCode = QString::fromStdString(r.journal.module_sub_type.value_or(""));
    for (const auto& k : kinds_)
      if (k.code == r.journal.module_sub_type) d.kindName = QString::fromStdString(k.name.value_or(""));
    shownCards.push_back(d);
  }
  model_->setRows(std::move(shownCards));
  // Tested on the rows after filtering, so a filter with no match shows the same pane as a book
  // with no vouchers.
  area_->setCurrentWidget(rows_.empty() ? empty_ : static_cast<QWidget*>(grid_));
  focusSavedCard();
}

// Selects the card of the voucher that the form has just saved. openForm leaves the number in
// savedNumber_; onState returns early for a loading state, so the next fetched state uses the
// number up.
void PaymentAndReceiptScreen::focusSavedCard() {
  if (savedNumber_.isEmpty()) return;
  // Taken out before the checks below, so it is spent even if they stop here, and a later search
  // does not move the focus.
  const QString number = std::exchange(savedNumber_, QString());
  if (rows_.empty()) return;
  // Only while the focus is on this screen or nowhere: a user gone to the menu meanwhile keeps it.
  QWidget* focused = QApplication::focusWidget();
  if (focused && !isAncestorOf(focused)) return;
  const auto& cards = model_->rows();
  // The first card with the number becomes current. If none has it, the grid still takes the
  // focus.
  for (int r = 0; r < static_cast<int>(cards.size()); ++r)
    if (cards[static_cast<size_t>(r)].paymentNo == number) {
      setCurrentRow(grid_, r);
      break;
    }
  grid_->setFocus(Qt::OtherFocusReason);
}

void PaymentAndReceiptScreen::cardAction(size_t row, const QString& action) {
  if (row >= rows_.size() || !bloc_) return;
  // The status below is set on a copy, so rows_ keeps the stored state if the void or delete
  // fails.
  PaymentReceiptDetail detail = rows_[row];
  if (action == QLatin1String("Void")) {
    detail.journal.txn_status = "TRVD";
    bloc_->add<vouchers::CancelPaymentReceipt>(detail.journal);
  } else if (action == QLatin1String("Delete")) {
    detail.journal.is_deleted = 1;
    bloc_->add<vouchers::DeletePaymentReceipt>(detail.journal);
  } else if (action == QLatin1String("Edit")) {
    openForm(detail);
  } else if (action == QLatin1String("Share")) {
    bloc_->add<vouchers::ShareInvoices>(detail);
  }
}

void PaymentAndReceiptScreen::addVoucher() { openForm(std::nullopt); }

// Resets ticks, search box and the bloc's filter before leaving, since the fetch on return shows
// unfiltered rows and the controls have to agree with them. Without a navigator the filter is
// reset but no form opens. The voucher is taken by value, so a list refreshed meanwhile does not
// change it; nullopt stands for a new voucher.
void PaymentAndReceiptScreen::openForm(std::optional<PaymentReceiptDetail> voucher) {
  selectedKinds_.clear();
  selectedAccounts_.clear();
  search_->clear();
  if (bloc_) bloc_->add<vouchers::FilterList>(QString(), selectedKinds_, selectedAccounts_);
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  const VoucherModule module = moduleCode_ == QLatin1String("RCP") ? VoucherModule::receipt : VoucherModule::payment;
  // The form's result may come after this screen is gone; QPointer then reads null and the
  // callback stops.
  QPointer<PaymentAndReceiptScreen> self(this);
  VoucherOpening opening;
  opening.voucher = std::move(voucher);
  const char* route = module == VoucherModule::receipt ? routes::receiptForm : routes::paymentAgainstBill;
  nav->pushPage(QString::fromLatin1(route), VoucherForm::pageFor(module, std::move(opening)), [self](const QVariant& result) {
    if (!self) return;
    // Only a map result carries a number to focus. The reload below happens in either case.
    if (result.typeId() == QMetaType::QVariantMap)
      self->savedNumber_ = result.toMap().value(QStringLiteral("txnNumber")).toString();
    if (self->bloc_) self->bloc_->add<vouchers::FetchPaymentReceiptData>(self->moduleCode_);
  });
}

// The sheet needs its close callback before the overlay exists, so the callback holds a shared
// pointer that is filled after showSheet returns. Closing through it dismisses the overlay, whose
// own callback runs filterClosed; with no overlay, filterClosed is called directly. The QPointer
// reads null once the overlay is deleted.
PaymentReceiptBottomSheet* PaymentAndReceiptScreen::openFilter() {
  DialogOverlay* overlay = nullptr;
  auto closer = std::make_shared<QPointer<DialogOverlay>>();
  auto* sheet = new PaymentReceiptBottomSheet(kinds_, accounts_, selectedKinds_, selectedAccounts_, [closer, this] {
    if (*closer) (*closer)->dismiss();
    else filterClosed();
  });
  overlay = showSheet(this, sheet, [this] { filterClosed(); });
  *closer = overlay;
  return overlay ? sheet : nullptr;
}

// Serves Clear, Apply and the close icon alike: the selections already hold the outcome, and the
// current search text is kept.
void PaymentAndReceiptScreen::filterClosed() {
  if (bloc_) bloc_->add<vouchers::FilterList>(search_->text(), selectedKinds_, selectedAccounts_);
}

// Opens nothing when the metadata has no settings row for the module. The closer works as in
// openFilter.
ReceiptPaymentSettings* PaymentAndReceiptScreen::openSettings() {
  data::ModuleSettings* row = metaData_ ? metaData_->moduleSetting(moduleCode_.toStdString()) : nullptr;
  if (!row) return nullptr;
  // The drawer binds to this Json by reference, so it must exist first. An absent one starts as an
  // empty object, in which each switch reads as off.
  if (!row->currentJson) row->currentJson = Json::object();
  auto closer = std::make_shared<QPointer<DialogOverlay>>();
  auto* drawer = new ReceiptPaymentSettings(*row->currentJson, moduleCode_, [closer, this] {
    if (*closer) (*closer)->dismiss();
    else settingsClosed();
  });
  *closer = showEndDrawer(this, drawer, [this] { settingsClosed(); });
  return *closer ? drawer : nullptr;
}

// Looks the row up again instead of keeping a pointer while the drawer is open, then hands over
// the whole row, changed or not.
void PaymentAndReceiptScreen::settingsClosed() {
  data::ModuleSettings* row = metaData_ ? metaData_->moduleSetting(moduleCode_.toStdString()) : nullptr;
  if (row && settingsBloc_) settingsBloc_->add<SaveSettings>(*row);
}

}  // namespace kv::app::cashbank
