/*
 * Builds the widgets for choosing a document's shipping address and for entering one. The
 * section's link narrows the address list and opens a bottom sheet of cards; Edit and "+Add
 * Address" hide the sheet, push the form page on the navigator, and bring the sheet back once the
 * page closes. Choices and typed text go to the two controllers, and Rebuilder widgets draw the
 * link, the cards and the form again from there. A picked card becomes the document's address when
 * "Save Address" is pressed.
 */
#include "editor/address_views.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/editor_widgets.h"
#include "shell/navigator.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/input_fields.h"
#include "shell/qs.h"

namespace kv::app::editor {

namespace {


QPushButton* linkButton(const QString& text, unsigned color) {
  auto* b = new QPushButton(text);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  setRole(b, StyleRole::plainButton,
          QStringLiteral("color: %1; font-size: 13px; font-weight: 600; padding: 2px 6px;").arg(cssColor(color)));
  return b;
}

using OpenScreen = std::function<void(std::optional<data::AddressDetail>)>;

// `index` has to be a valid place in shownAddresses. The click handlers keep the index, not the
// address, so they fit just the list the card was drawn from, and the cards must be drawn again
// when that list changes.
QWidget* addressCard(CommonAddressController* controller, int index, const OpenScreen& openScreen) {
  const auto& a = controller->shownAddresses[index];
  const bool chosen = controller->selectedIndex() == index;
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("addressCard"));
  card->setFixedHeight(155);
  setRole(card, StyleRole::card,
          chosen ? QStringLiteral("border-color: %1; background: %2;")
                       .arg(cssColor(AppColors::accentBlue), cssColor(AppColors::lightBlue))
                 : QString());
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(12, 8, 12, 8);
  auto* top = new QHBoxLayout;
  auto* radio = new QRadioButton(qs(a.type_name));
  radio->setChecked(chosen);
  radio->setFont(appFont(14, QFont::DemiBold));
  // Qt makes radio buttons exclusive among children of one parent, and these sit in separate
  // cards; the single choice comes from selectedIndex, whose change redraws the cards.
  QObject::connect(radio, &QRadioButton::clicked, controller, [controller, index] { controller->selectedIndex.set(index); });
  top->addWidget(radio);
  top->addStretch(1);
  v->addLayout(top);
  auto* text = textLabel(CommonAddressController::addressText(a), AppText::body.sized(13));
  text->setWordWrap(true);
  text->setMaximumHeight(54);
  v->addWidget(text);
  v->addWidget(textLabel(QStringLiteral("Area Pin: ") + (a.pincode ? QString::number(*a.pincode) : QString()), AppText::caption));
  auto* actions = new QHBoxLayout;
  auto* edit = linkButton(QStringLiteral("Edit"), AppColors::accentBlue);
  // The form gets a copy of the address, so edits there do not show on the card until the list is
  // reloaded.
  QObject::connect(edit, &QPushButton::clicked, controller,
                   [controller, index, openScreen] { openScreen(controller->shownAddresses.at(index)); });
  actions->addWidget(edit);
  // Missing flags count as 0. A party's or the business's own address can be edited here but gets
  // no Delete.
  if (a.is_party.value_or(0) == 0 && a.is_business.value_or(0) == 0) {
    auto* del = linkButton(QStringLiteral("Delete"), AppColors::errorRed);
    QObject::connect(del, &QPushButton::clicked, controller, [controller, index] { controller->deleteAddress(index); });
    actions->addWidget(del);
  }
  actions->addWidget(linkButton(QStringLiteral("Share"), AppColors::accentBlue));
  actions->addStretch(1);
  v->addLayout(actions);
  return card;
}

}  // namespace

QWidget* commonAddressSection(CommonAddressController* controller, const std::string& addressUuid, bool isVisible) {
  if (!isVisible || !controller) return nullptr;
  auto* r = new Rebuilder([controller, addressUuid]() -> QWidget* {
    auto* link = linkButton(controller->sectionLabel(), AppColors::accentBlue);
    link->setObjectName(QStringLiteral("shippingAddress"));
    link->setFont(appFont(16, QFont::Medium));
    setRole(link, StyleRole::linkButton, QStringLiteral("padding: 8px;"));
    QObject::connect(link, &QPushButton::clicked, controller, [controller, addressUuid, link] {
      // Narrowing comes first, so the sheet's cards are drawn from the list for this party.
      controller->openFor(addressUuid);
      openAddressChooser(link, controller);
    });
    auto* c = column({link});
    c->layout()->setContentsMargins(16, 4, 16, 4);
    return c;
  });
  r->follow(controller);
  return r;
}

// Returns the opened sheet, or null when none could be made. The cards are built after the sheet
// because their Edit handler has to hide it and show it again.
DialogOverlay* openAddressChooser(QWidget* context, CommonAddressController* controller) {
  const bool desktop = isDesktop(AppService::deviceScreenType());
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("addressChooser"));
  content->setFixedHeight(480);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 16);
  auto* band = new QWidget;
  band->setAttribute(Qt::WA_StyledBackground, true);
  setRole(band, StyleRole::band, QStringLiteral("border-top-left-radius: 16px; border-top-right-radius: 16px;"));
  band->setFixedHeight(72);
  auto* bh = new QHBoxLayout(band);
  bh->setContentsMargins(16, 0, 16, 0);
  bh->addWidget(textLabel(QStringLiteral("Shipping Address"), AppText::title));
  bh->addStretch(1);
  auto* add = linkButton(QStringLiteral("+Add Address"), AppColors::accentBlue);
  bh->addWidget(add);
  v->addWidget(band);
  auto* available = textLabel(QStringLiteral("Available Addresses"), AppText::subtitle.in(AppColors::navyBlue));
  available->setContentsMargins(16, 8, 16, 8);
  v->addWidget(available);
  auto* sheet = showBottomSheet(context, content);
  if (!sheet) return nullptr;
  // The address screen opens over the chooser, which comes back with the addresses reloaded. It
  // is pushed on the navigator found now: the view that opened the chooser may be drawn again
  // (and gone) meanwhile.
  QPointer<DialogOverlay> guard(sheet);
  QPointer<QWidget> navigator(Navigator::of(context));
  // Both pointers are weak, since the sheet or the navigator can be gone while a handler still
  // holds this function. The navigator is tested before the sheet is hidden, so without one the
  // sheet stays in view.
  OpenScreen openScreen = [controller, navigator, guard](std::optional<data::AddressDetail> address) {
    if (!navigator) return;
    if (guard) guard->hide();
    openAddAddressScreen(navigator, std::move(address), [controller, guard] {
      // The reload runs on the worker, so the sheet can come back with the old cards first and
      // redraw when the new list arrives.
      controller->getAddress();
      if (guard) guard->open();
    });
  };
  auto* cards = new Rebuilder([controller, desktop, openScreen]() -> QWidget* {
    if (controller->shownAddresses.empty())
      return new EmptyState(150, 150, QStringLiteral("No Addresses added yet"));
    auto* grid = new QWidget;
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(16, 0, 16, 0);
    g->setHorizontalSpacing(11);
    g->setVerticalSpacing(15);
    // Cards fill row by row: on a desktop, card 4 goes to row 4 / 3 = 1 and column 4 % 3 = 1.
    const int perRow = desktop ? 3 : 1;
    for (size_t k = 0; k < controller->shownAddresses.size(); ++k)
      g->addWidget(addressCard(controller, static_cast<int>(k), openScreen), static_cast<int>(k) / perRow,
                   static_cast<int>(k) % perRow);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(grid);
    return scroll;
  });
  cards->follow(controller);
  // Picking a card sets selectedIndex without calling update(), so following the controller alone
  // would leave the old card marked.
  controller->selectedIndex.listen(cards, [cards](int) { cards->rebuild(); });
  v->addWidget(cards, 1);
  auto* save = new QPushButton(QStringLiteral("Save Address"));
  save->setObjectName(QStringLiteral("saveAddress"));
  save->setFixedHeight(48);
  save->setFont(appFont(16, QFont::Bold));
  setRole(save, StyleRole::primaryButton);
  auto* sh = new QHBoxLayout;
  sh->setContentsMargins(16, 0, 16, 0);
  if (desktop) {
    save->setFixedWidth(216);
    sh->addStretch(1);
  }
  sh->addWidget(save);
  v->addLayout(sh);
  sheet->open();
  // With no card chosen, saveChoice changes nothing and the sheet still closes. Closing the sheet
  // without this button leaves selectedAddress as it was.
  QObject::connect(save, &QPushButton::clicked, sheet, [controller, sheet] {
    controller->saveChoice();
    sheet->dismiss();
  });
  QObject::connect(add, &QPushButton::clicked, sheet, [openScreen] { openScreen(std::nullopt); });
  return sheet;
}

// ---- The address screen -----------------------------------------------------------------------

CommonAddAddressScreen::CommonAddAddressScreen(CommonAddAddressController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("commonAddAddressScreen"));
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
  controller_->view = this;
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(new CustomAppBar({.title = QStringLiteral("Add Address")}));
  // While a save runs, a hint replaces the form, so Save cannot be pressed again. The form comes
  // back filled from the controller, which is why its fields write there as they change.
  auto* body = new Rebuilder([this]() -> QWidget* {
    if (controller_->isSaving()) return textLabel(QStringLiteral("Saving…"), AppText::hint);
    return form();
  });
  body->follow(controller_);
  controller_->isSaving.listen(body, [body](bool) { body->rebuild(); });
  controller_->selectedTypeIndex.listen(body, [body](int) { body->rebuild(); });
  v->addWidget(body, 1);
  // Comes last, so that the update() inside finds the body already following the controller.
  controller_->onInit();
}

QWidget* CommonAddAddressScreen::form() {
  const bool desktop = isDesktop(AppService::deviceScreenType());
  auto& a = controller_->address;
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(desktop ? 160 : 16, 16, desktop ? 160 : 16, 16);
  v->setSpacing(16);
  auto field = [](const QString& label, const QString& initial, std::function<void(const QString&)> onChanged,
                  bool enabled = true, bool digits = false, int maxLength = 200) {
    CommonInputTextFieldOptions o;
    o.hintText = label;
    o.labelText = label;
    o.initialValue = initial;
    o.enabled = enabled;
    o.maxLength = maxLength;
    o.horizontalPadding = 0;
    if (digits) {
      o.keyboardType = KeyboardType::number;
      o.isOnlyDigits = true;
    }
    o.onChanged = std::move(onChanged);
    auto* f = new CommonInputTextField(o);
    f->setObjectName(label);
    if (isDesktop(AppService::deviceScreenType())) f->setMinimumWidth(420);
    return f;
  };
  v->addWidget(field(QStringLiteral("Address Line 1*"), qs(a.address1),
                     [this](const QString& t) { controller_->address.address1 = t.toStdString(); }));
  v->addWidget(field(QStringLiteral("Address Line 2"), qs(a.address2),
                     [this](const QString& t) { controller_->address.address2 = t.toStdString(); }));
  // The limit of 6 matches getCityAndStateFromPinCode, which ignores text of another length: five
  // digits do nothing, the sixth starts the lookup. address.pincode is set by a lookup that
  // succeeds, not by the typing itself.
  v->addWidget(field(QStringLiteral("Area PIN*"), a.pincode ? QString::number(*a.pincode) : QString(),
                     [this](const QString& t) { controller_->getCityAndStateFromPinCode(t); }, true, true, 6));
  auto* place = new QHBoxLayout;
  place->setSpacing(16);
  auto* city = field(QStringLiteral("City"), qs(a.city), {}, false);
  auto* state = field(QStringLiteral("State"), qs(a.state), {}, false);
  place->addWidget(city);
  place->addWidget(state);
  v->addLayout(place);
  // PIN lookups fill city and state in place.
  connect(controller_, &Controller::updated, city, [this, city, state] {
    // The connection hangs on `city`, so it ends when a redraw replaces this form; `state` belongs
    // to the same form, so its plain pointer is held no longer than that.
    if (auto* e = city->lineEdit()) e->setText(qs(controller_->address.city));
    if (auto* e = state->lineEdit()) e->setText(qs(controller_->address.state));
  });
  auto* chips = new FlowBox(32, 32, 0);
  for (int k = 0; k < CommonAddAddressController::typeNames().size(); ++k) {
    // A click does not restyle the chip itself: chooseType sets selectedTypeIndex, and the redraw
    // makes new chips with the colours for that index.
    const bool chosen = controller_->selectedTypeIndex() == k;
    auto* chip = new QPushButton(CommonAddAddressController::typeNames()[k]);
    chip->setObjectName(QStringLiteral("typeChip"));
    chip->setCheckable(true);
    chip->setChecked(chosen);
    chip->setFixedHeight(36);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setIcon(svgIcon(iconPath(CommonAddAddressController::typeIcons()[k]), QSize(16, 16),
                          argb(chosen ? AppColors::navyBlue : AppColors::iconGrey)));
    chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; color: %1; background: %2;"
                                       " padding: 0 14px; }")
                            .arg(cssColor(chosen ? AppColors::navyBlue : AppColors::iconGrey),
                                 chosen ? cssColor(AppColors::lightBlue) : QStringLiteral("transparent")));
    connect(chip, &QPushButton::clicked, this, [this, k] { controller_->chooseType(k); });
    chips->add(chip);
  }
  v->addWidget(chips);
  // The last of the four types is "Other", index 3, which chooseType treats as custom. The field
  // starts from typeNameController, so its text survives a failed save.
  if (controller_->selectedTypeIndex() == CommonAddAddressController::typeNames().size() - 1)
    v->addWidget(field(QStringLiteral("Enter Address Type"), QString::fromStdString(controller_->typeNameController),
                       [this](const QString& t) { controller_->editCustomType(t.toStdString()); }));
  v->addStretch(1);
  auto* save = new CustomPrimaryButton({.text = QStringLiteral("Save"), .onTap = [this] {
    // `stored` is false after a failed check or a refused write. The page then stays open with the
    // form back, since saveAddress clears isSaving before it calls this.
    controller_->saveAddress([this](bool stored) {
      if (!stored) return;
      if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
  }});
  save->setObjectName(QStringLiteral("saveAddressButton"));
  // Without an alignment the button may take the full width on a phone.
  v->addWidget(save, 0, desktop ? Qt::AlignLeft : Qt::Alignment());
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(w);
  return scroll;
}

// `closed` ignores the value the page hands back, so it cannot tell a stored address from an
// abandoned form. Without a navigator no page opens and `closed` does not run.
void openAddAddressScreen(QWidget* context, std::optional<data::AddressDetail> address, std::function<void()> closed) {
  Navigator* nav = Navigator::of(context);
  if (!nav) return;
  nav->pushPage(
      QStringLiteral("CommonAddAddressScreen"),
      [address](const QVariant&, RouteContext& route) -> QWidget* {
        auto* controller = route.registerController(new CommonAddAddressController(address));
        return new CommonAddAddressScreen(controller);
      },
      [closed](const QVariant&) {
        if (closed) closed();
      });
}

}  // namespace kv::app::editor
