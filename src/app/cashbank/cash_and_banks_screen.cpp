/*
 * Shows the cash, bank and liability accounts as a grid of cards and turns the user's choices into
 * bloc events or page openings. A menu, search or add choice adds an event to bloc_ or pushes a
 * route; the bloc answers with a state, and onState picks the pane to show. The grid draws its
 * cards from model_, and menu choices come back as a row number and an action value. selectedType_
 * and the text of search_ together form the filter. With a null bloc the screen stays on its blank
 * pane.
 */
#include "cashbank/cash_and_banks_screen.h"

#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "shell/amounts.h"
#include "shell/ardeno_app.h"
#include "cashbank/cashbank_widgets.h"
#include "data/codes.h"
#include "shell/navigator.h"
#include "print_preview.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"

namespace kv::app::cashbank {

namespace {

struct TagLook {
  unsigned fill, border;
  QString icon;
};

// Works in two steps: the kind chooses fill, border and icon, then an inactive account overwrites
// both colours and keeps the icon. An inactive "BANK" is grey but still carries
// ic_bank_cash_and_banks. An unknown kind falls back to white, a grey border and the cash icon.
TagLook tagLook(const QString& type, bool active) {
  TagLook look{AppColors::white, AppColors::iconGrey, QStringLiteral("ic_money_cash_and_banks")};
  if (type == QLatin1String("CASH")) look = {AppColors::lightGreen, AppColors::successGreen, QStringLiteral("ic_money_cash_and_banks")};
  else if (type == QLatin1String("BANK")) look = {0xFFFEFAED, 0xFFF7CE46, QStringLiteral("ic_bank_cash_and_banks")};
  else if (type == QLatin1String("LIABILITY"))
    look = {0xFFFDF2EC, AppColors::orange, QStringLiteral("ic_liability_cash_and_banks")};
  if (!active) {
    look.fill = AppColors::borderGrey;
    look.border = AppColors::iconGrey;
  }
  return look;
}

// An account without a type compares unequal to both texts and so gets the liability form, as does
// a kind other than CASH and BANK.
QString routeOfKind(const std::optional<std::string>& type) {
  if (type == "CASH") return QString::fromLatin1(routes::cashForm);
  if (type == "BANK") return QString::fromLatin1(routes::bankForm);
  return QString::fromLatin1(routes::liabilityForm);
}

}  // namespace

QWidget* customTagCashAndBanks(const QString& type, bool isActive) {
  const TagLook look = tagLook(type, isActive);
  const bool known = type == QLatin1String("CASH") || type == QLatin1String("BANK") || type == QLatin1String("LIABILITY");
  auto* tag = new QFrame;
  tag->setObjectName(QStringLiteral("kindTag"));
  // The selector names the object so that the border and background stay off the labels inside;
  // bare declarations would cascade to them.
  tag->setStyleSheet(QStringLiteral("#kindTag { background: %1; border: 1px solid %2; border-radius: 10px; }")
                         .arg(cssColor(look.fill), cssColor(look.border)));
  auto* row = new QHBoxLayout(tag);
  row->setContentsMargins(8, 2, 8, 2);
  row->setSpacing(4);
  auto* icon = new QLabel(tag);
  icon->setPixmap(svgPixmap(cashBankIcon(look.icon), QSize(14, 14), argb(look.border)));
  auto* text = new QLabel(type, tag);
  setTextStyle(text, TextStyle{12, known && isActive ? QFont::Medium : QFont::Normal, look.border});
  row->addWidget(icon);
  row->addWidget(text);
  tag->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return tag;
}

// ---- Card -------------------------------------------------------------------------------------

CustomCardCashAndBanks::CustomCardCashAndBanks(CashAndBankDetail detail, QWidget* parent)
    : QWidget(parent), detail_(std::move(detail)) {
  setObjectName(QStringLiteral("accountCard"));
  setFixedHeight(213);
  const bool active = detail_.isActive();
  const QString name = QString::fromStdString(detail_.account.name.value_or(""));
  const QString type = QString::fromStdString(detail_.account.type.value_or(""));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* upper = new QFrame(this);
  upper->setObjectName(QStringLiteral("cardUpper"));
  upper->setStyleSheet(QStringLiteral("#cardUpper { background: %1; border: 1px solid %2; border-top-left-radius: 8px; "
                                      "border-top-right-radius: 8px; border-bottom: none; }")
                           .arg(cssColor(active ? AppColors::lightBlue : AppColors::borderGrey), cssColor(AppColors::borderGrey)));
  auto* top = new QHBoxLayout(upper);
  top->setContentsMargins(14, 14, 8, 14);
  top->setSpacing(12);
  const unsigned badge = type == QLatin1String("CASH")   ? AppColors::lightGreen
                         : type == QLatin1String("BANK") ? AppColors::lightBlue
                                                         : AppColors::lightRed;
  // An account without a name gets an empty circle. The radius of 22 is half the 44 pixel side,
  // which makes the square label round.
  auto* avatar = new QLabel(name.left(1).toUpper(), upper);
  avatar->setFixedSize(44, 44);
  avatar->setAlignment(Qt::AlignCenter);
  avatar->setFont(appFont(18, QFont::Bold));
  avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: 22px; color: %2; border: none;")
                            .arg(cssColor(badge), cssColor(active ? AppColors::navyBlue : AppColors::iconGrey)));
  top->addWidget(avatar, 0, Qt::AlignTop);
  auto* info = new QVBoxLayout;
  info->setSpacing(4);
  auto* title = new QLabel(upper);
  title->setObjectName(QStringLiteral("accountName"));
  setTextStyle(title, AppText::strong.in(active ? AppColors::navyBlue : AppColors::iconGrey));
  // The font has to be set before this line, because the cut is measured with title->font(). A
  // name wider than 200 pixels ends in an ellipsis; the tooltip keeps it whole.
  title->setText(QFontMetrics(title->font()).elidedText(name, Qt::ElideRight, 200));
  title->setToolTip(name);
  info->addWidget(title);
  // No label is made for an account without a number, so the tag moves up instead of leaving a
  // blank line.
  if (const QString line = numberLine(); !line.isEmpty()) {
    auto* number = new QLabel(line, upper);
    number->setObjectName(QStringLiteral("numberLine"));
    setTextStyle(number, AppText::caption.in(active ? AppColors::grey300 : AppColors::iconGrey));
    info->addWidget(number);
  }
  info->addWidget(customTagCashAndBanks(type, active), 0, Qt::AlignLeft);
  info->addStretch(1);
  top->addLayout(info, 1);
  auto* more = new QPushButton(upper);
  // cardList compares the clicked part with this object name to open the menu. The button has no
  // handler of its own, so the two names must change together.
  more->setObjectName(QStringLiteral("cardMenu"));
  more->setFlat(true);
  more->setCursor(Qt::PointingHandCursor);
  more->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(18, 18), argb(AppColors::grey300)));
  setRole(more, StyleRole::plainButton);
  more->setFixedSize(32, 32);
  top->addWidget(more, 0, Qt::AlignTop);
  column->addWidget(upper, 1);

  auto* lower = new QFrame(this);
  lower->setObjectName(QStringLiteral("cardLower"));
  setRole(lower, StyleRole::card, QStringLiteral("border-top-left-radius: 0px; border-top-right-radius: 0px;"));
  auto* bottom = new QVBoxLayout(lower);
  bottom->setContentsMargins(16, 12, 16, 14);
  auto* caption = new QLabel(QStringLiteral("Bank Balance"), lower);
  setTextStyle(caption, AppText::caption.in(active ? AppColors::grey300 : AppColors::iconGrey));
  auto* amount = new QLabel(amountText(), lower);
  amount->setObjectName(QStringLiteral("balance"));
  setTextStyle(amount, TextStyle{18, QFont::Bold, amountColor()});
  bottom->addWidget(caption);
  bottom->addWidget(amount);
  column->addWidget(lower);
}

std::vector<QString> CustomCardCashAndBanks::menuLabels(const CashAndBankDetail& detail) {
  if (!detail.isActive()) return {QStringLiteral("Mark as Active")};
  return {QStringLiteral("Edit"), QStringLiteral("Payment"), QStringLiteral("Receipt"), QStringLiteral("Contra"),
          QStringLiteral("Mark as Inactive")};
}

// Both status labels report the same value: "Mark as Inactive" gives "Active", while "Edit" gives
// "Edit". cardAction then reads the present state from the account itself. A new label starting
// with "Mark as" would be taken for the switch too.
std::vector<MenuEntry> CustomCardCashAndBanks::menuEntries(const CashAndBankDetail& detail) {
  std::vector<MenuEntry> entries;
  for (const QString& label : menuLabels(detail)) {
    const bool status = label.startsWith(QLatin1String("Mark as"));
    entries.push_back({label, status ? QStringLiteral("Active") : label});
  }
  return entries;
}

// The card number wins for a liability that has one, even beside an account number; a liability
// without one shows its account number.
QString CustomCardCashAndBanks::numberLine() const {
  const QString account = detail_.accountNumberText();
  const QString card = detail_.cardNumberText();
  if (account.isEmpty() && card.isEmpty()) return {};
  if (detail_.account.type == "LIABILITY" && !card.isEmpty()) return QStringLiteral("Card No. ") + card;
  return QStringLiteral("Acc No. ") + account;
}

QString CustomCardCashAndBanks::amountText() const {
  // A negative balance shows its minus; the red only adds to it.
  return rupees(detail_.balance);
}

// An inactive account is grey whatever its balance. Rounding comes before the sign test, so a
// remainder too small to show does not turn the amount red: with two decimal places -0.004 rounds
// to zero and stays green, while -0.01 is red.
unsigned CustomCardCashAndBanks::amountColor() const {
  if (!detail_.isActive()) return AppColors::iconGrey;
  return data::roundToDecimalPlaces(detail_.balance, businessDecimalLimit()) < 0 ? AppColors::errorRed
                                                                                 : AppColors::successGreen;
}

// ---- Screen -----------------------------------------------------------------------------------

CashAndBanksScreen::CashAndBanksScreen(CashAndBanksBloc* bloc, QWidget* parent) : QWidget(parent), bloc_(bloc) {
  initCashBankResources();
  auto* column = pageColumn(this, QStringLiteral("cashAndBanksScreen"),
                            new CustomAppBar({.title = QStringLiteral("Cash and Banks")}, this));

  search_ = new QLineEdit(this);
  auto* filter = new CashAndBanksCustomPopupMenu(
      {{QStringLiteral("Cash"), QStringLiteral("Cash")},
       {QStringLiteral("Bank"), QStringLiteral("Bank")},
       {QStringLiteral("Liability"), QStringLiteral("Liability")},
       {QStringLiteral("Remove Filter"), QStringLiteral("Remove Filter")}},
      cashBankIcon(QStringLiteral("ic_filter")), [this](const QString& v) { chooseFilter(v); });
  filter->setObjectName(QStringLiteral("filterMenu"));
  auto* searchBar = new SearchBar(
      [this](const QString& text) {
        // The chosen kind goes along with the text, so a search does not drop the kind filter.
        if (bloc_) bloc_->add<accounts::FilterList>(selectedType_, text);
      },
      AppColors::hintGrey, QStringLiteral("Search "), search_, filter);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 8, 16, 8);
  searchRow->addWidget(searchBar);
  column->addLayout(searchRow);

  // One pane is visible at a time: busy, empty, error, blank or grid. The blank one stands until
  // the first state arrives and onState takes over the switching.
  auto* area = new QWidget(this);
  area_ = new QStackedLayout(area);
  loading_ = busyPane(area);
  empty_ = new EmptyState(200, 200, QStringLiteral("No Cash&Bank made yet."), area);
  error_ = new QLabel(area);
  error_->setAlignment(Qt::AlignCenter);
  setTextColor(error_, AppColors::errorRed);
  nothing_ = new QWidget(area);
  model_ = new RowListModel<CashAndBankDetail>(
      [](const CashAndBankDetail& d) { return QString::fromStdString(d.account.name.value_or("")); }, this);
  // Cards, menu entries and actions are looked up in model_ by row, so the model has to exist
  // first. The entries come from a static function and need no card widget.
  grid_ = cardList(
      model_, [this](const QModelIndex& index) { return new CustomCardCashAndBanks(model_->at(index.row())); },
      cardColumns(QMargins(16, 8, 16, 80), 12),
      [this](int row) { return CustomCardCashAndBanks::menuEntries(model_->at(row)); },
      [this](int row, const QString& action) { cardAction(model_->at(row), action); }, area);
  for (QWidget* w : {loading_, empty_, static_cast<QWidget*>(error_), nothing_, static_cast<QWidget*>(grid_)})
    area_->addWidget(w);
  area_->setCurrentWidget(nothing_);
  column->addWidget(area, 1);

  // The button's own callback stays empty: the real handler needs the button itself as the menu's
  // anchor, and that exists only after this line.
  auto* add = new FloatingButton([] {}, this);
  add->setObjectName(QStringLiteral("addButton"));
  connect(add, &QPushButton::clicked, this, [this, add] {
    auto* menu = showPopupMenu(add,
                               {{QStringLiteral("Bank Account"), QStringLiteral("Bank Account")},
                                {QStringLiteral("Cash in Hand"), QStringLiteral("Cash in Hand")},
                                {QStringLiteral("Liability"), QStringLiteral("Liability")}},
                               [this](const QString& v) { addAccount(v); });
    // Lifts the menu above the button with their right edges in line: for a button 56 wide and a
    // menu of 180 by 144, its corner lands at (-124, -144) from the button's. showPopupMenu does
    // not open a menu for a hidden anchor, hence the test.
    if (menu->isVisible()) menu->move(add->mapToGlobal(QPoint(add->width() - menu->sizeHint().width(), -menu->sizeHint().height())));
  });

  if (bloc_) {
    // Listening starts before the first fetch is added, so a state sent at once is not missed.
    stateListener(*bloc_, this, [this](const StatePtr& s) { onState(s); });
    bloc_->add<accounts::FetchBanksCashLiability>();
  }
}

// The arguments are ignored. Without a root scope the screen is still made, with a null bloc.
QWidget* CashAndBanksScreen::page(const QVariant&, RouteContext&) {
  AppScope* scope = rootScope();
  return new CashAndBanksScreen(scope ? scope->find<CashAndBanksBloc>() : nullptr);
}

// An entry other than the three kinds, such as "Remove Filter", selects all kinds. The search text
// is sent along and so stays in force.
void CashAndBanksScreen::chooseFilter(const QString& entry) {
  if (entry == QLatin1String("Cash")) selectedType_ = BankDataTypes::cash;
  else if (entry == QLatin1String("Bank")) selectedType_ = BankDataTypes::bank;
  else if (entry == QLatin1String("Liability")) selectedType_ = BankDataTypes::liability;
  else selectedType_ = BankDataTypes::all;
  if (bloc_) bloc_->add<accounts::FilterList>(selectedType_, search_->text());
}

// Runs after the add form returns, so an old filter does not hide a new account. The kind is reset
// before the field is cleared: if clearing raises a search event, that event already carries
// BankDataTypes::all.
void CashAndBanksScreen::resetAndFetch() {
  selectedType_ = BankDataTypes::all;
  search_->clear();
  if (bloc_) bloc_->add<accounts::FetchBanksCashLiability>();
}

void CashAndBanksScreen::addAccount(const QString& entry) {
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  const char* route = entry == QLatin1String("Bank Account")   ? routes::bankForm
                      : entry == QLatin1String("Cash in Hand") ? routes::cashForm
                                                               : routes::liabilityForm;
  // The form may return after this screen is gone; the guarded pointer then makes the callback do
  // nothing.
  QPointer<CashAndBanksScreen> self(this);
  nav->push(QString::fromLatin1(route), {}, [self](const QVariant&) {
    if (self) self->resetAndFetch();
  });
}

// The status switch comes first because it needs the bloc but no navigator. The other actions open
// a page and fetch again when it returns; an unknown action does nothing.
void CashAndBanksScreen::cardAction(const CashAndBankDetail& detail, const QString& action) {
  const QString uuid = QString::fromStdString(detail.account.uuid.value_or(""));
  if (action == QLatin1String("Active")) {
    // The number sent is the state the account has now, 1 for active and 0 for inactive.
    if (bloc_)
      bloc_->add<accounts::ActiveInactiveAccount>(detail.isActive() ? 1 : 0, uuid.toStdString(),
                                                  detail.chartOfAccount.uuid.value_or(""));
    return;
  }
  Navigator* nav = Navigator::of(this);
  if (!nav) return;
  // The callback holds the bloc, not the screen, and unlike resetAndFetch it leaves selectedType_
  // and the search text as they are.
  QPointer<CashAndBanksBloc> bloc = bloc_;
  auto reload = [bloc](const QVariant&) {
    if (bloc) bloc->add<accounts::FetchBanksCashLiability>();
  };
  // Payment and receipt are given a map with the key cashBankUuid, edit and contra the bare uuid
  // text.
  const QVariantMap account{{QStringLiteral("cashBankUuid"), uuid}};
  if (action == QLatin1String("Edit")) nav->push(routeOfKind(detail.account.type), uuid, reload);
  else if (action == QLatin1String("Payment")) nav->push(QString::fromLatin1(routes::paymentAgainstBill), account, reload);
  else if (action == QLatin1String("Receipt")) nav->push(QString::fromLatin1(routes::receiptForm), account, reload);
  else if (action == QLatin1String("Contra")) nav->push(QString::fromLatin1(routes::contra), uuid, reload);
}

// The pane is checked because model_ keeps its old rows when a later fetch comes back empty;
// reading the model alone would list accounts that are not shown.
std::vector<CashAndBankDetail> CashAndBanksScreen::cards() const {
  if (area_->currentWidget() != grid_) return {};
  return model_->rows();
}

// empty_ is held as a plain QWidget, so its text cannot be read back here: this literal has to
// match the one given to EmptyState in the constructor.
QString CashAndBanksScreen::shownMessage() const {
  if (area_->currentWidget() == empty_) return QStringLiteral("No Cash&Bank made yet.");
  if (area_->currentWidget() == error_) return error_->text();
  return {};
}

// A state of a type not tested here, or a null one, shows the blank pane.
void CashAndBanksScreen::onState(const StatePtr& state) {
  using namespace accounts;
  if (dynamic_cast<const LoadingState*>(state.get())) {
    area_->setCurrentWidget(loading_);
  } else if (auto* fetched = dynamic_cast<const FetchedBankDetailState*>(state.get())) {
    if (fetched->accounts.empty()) {
      area_->setCurrentWidget(empty_);
      return;
    }
    // The rows are replaced before the grid comes to the front, so the old ones do not appear
    // first.
    model_->setRows(fetched->accounts);
    area_->setCurrentWidget(grid_);
  } else if (auto* error = dynamic_cast<const ErrorState*>(state.get())) {
    error_->setText(error->message);
    area_->setCurrentWidget(error_);
  } else {
    area_->setCurrentWidget(nothing_);
  }
}

}  // namespace kv::app::cashbank
