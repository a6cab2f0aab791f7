/*
 * Collects the details of a new business on a form and sends them to the bloc as one SetUpBusiness
 * event. The registration kind decides which fields exist: a change of kind rebuilds them and
 * drops the entries made so far, except the logo. Each drop-down reports the index of the chosen
 * row, which submit() uses to look up the entry in the bloc's list, so names and entries must keep
 * the same order. The bloc's states come back through one listener, which swaps the form for the
 * busy view and shows errors. The location look-up runs in its own dialog, which owns all that
 * belongs to it.
 */
#include "login/create_business_screen.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QTimer>
#include <QVBoxLayout>

#include "data/validations.h"
#include "login/sign_in_widgets.h"
#include "shell/navigator.h"
#include "shell/picked_file.h"
#include "platform/log.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "shell/regions.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/form_keys.h"
#include "widgets/popup_list.h"
#include "widgets/popup_place.h"
#include "widgets/input_fields.h"

namespace kv::app::login {

namespace {

constexpr int kLogoSize = 120;

// Gives the picture cropped to a circle with a blue ring, or a null pixmap when the file can't be
// read or decoded. Callers test for null to tell whether a path is usable as a logo.
QPixmap roundPicture(const QString& path, int size) {
  // Read as a picked file: only an ordinary file of a picture's size.
  QPixmap source;
  if (const auto bytes = readPickedFile(path, kPictureBytesLimit)) source.loadFromData(*bytes);
  if (source.isNull()) return {};
  // Scales until the shorter side fills the square, so the circle has no empty edges: at size 120
  // a 400x200 picture becomes 240x120.
  source = source.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QPixmap out(size, size);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, size, size));
  painter.setClipPath(circle);
  // Centres the oversized picture by a negative offset. The 240x120 example is drawn at x = (120 -
  // 240) / 2 = -60, y = 0, so 60 pixels are cut off at the left and at the right.
  painter.drawPixmap((size - source.width()) / 2, (size - source.height()) / 2, source);
  painter.setClipping(false);
  painter.setPen(QPen(argb(AppColors::accentBlue), 3));
  // The pen is 3 wide and centred on its path, so an inset of 1.5 puts the ring exactly on the
  // outermost 3 pixels; without the inset half of it would fall outside the pixmap.
  painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
  return out;
}

}  // namespace

// ---- BusinessIndustryDropDown -------------------------------------------------------------------

BusinessIndustryDropDown::BusinessIndustryDropDown(std::vector<QString> names, std::optional<int> chosen,
                                                   QString hintText, std::function<void(int)> onChanged, QWidget* parent)
    : QWidget(parent),
      names_(std::move(names)),
      chosen_(chosen),
      hint_(std::move(hintText)),
      onChanged_(std::move(onChanged)),
      button_(new QPushButton),
      label_(new QLabel),
      value_(new QLabel) {
  setObjectName(QStringLiteral("businessIndustryDropDown"));
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(16, 0, 8, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  setTextStyle(label_, AppText::caption.sized(10).in(AppColors::grey300));
  value_->setFont(appFont(16));
  texts->addStretch(1);
  texts->addWidget(label_);
  texts->addWidget(value_);
  texts->addStretch(1);
  row->addLayout(texts, 1);
  auto* arrow = new QLabel;
  arrow->setPixmap(svgPixmap(iconPath(QStringLiteral("arrow_drop_down")), QSize(24, 24), argb(AppColors::iconGrey)));
  row->addWidget(arrow);
  auto* box = new BoxContainer(content, AppColors::borderGrey, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(box);
  // The button is laid over the frame instead of being put in the layout, so a click anywhere on
  // the field opens the list. Its size therefore comes from eventFilter(), which follows the
  // resizes of the box.
  button_->setParent(box);
  button_->setFlat(true);
  button_->setCursor(Qt::PointingHandCursor);
  setRole(button_, StyleRole::plainButton);
  box->installEventFilter(this);
  connect(button_, &QPushButton::clicked, this, [this] { open(); });
  openOnKeys(button_, [this] { open(); });
  // Comes last because it fills the label and the value made above. It doesn't call onChanged_, so
  // an initial choice isn't reported back to the owner.
  setChosen(chosen_);
}

// Shows the choice without reporting it. With a valid index the hint moves up to the small label
// and the name takes its place; with none, or an index outside names_, the hint stands alone in
// the value's place and the label is hidden.
void BusinessIndustryDropDown::setChosen(std::optional<int> index) {
  chosen_ = index;
  const bool has = chosen_ && *chosen_ >= 0 && *chosen_ < static_cast<int>(names_.size());
  label_->setText(has ? hint_ : QString());
  label_->setVisible(has);
  value_->setText(has ? names_[*chosen_] : hint_);
  setTextColor(value_, has ? AppColors::textColor : AppColors::hintGrey);
}

// Watches two objects: the open pop-up, for its closing, and the button's frame, for its size.
// Neither event is consumed.
bool BusinessIndustryDropDown::eventFilter(QObject* watched, QEvent* event) {
  // A closed list is gone for the field (its window lingers a moment): the next open builds it.
  if (watched == popup_ && event->type() == QEvent::Hide) {
    // All three are children of the pop-up or the pop-up itself, so they are cleared together.
    // filter(), listed() and placePopup() take null to mean that no list is open.
    popup_ = nullptr;
    list_ = nullptr;
    search_ = nullptr;
  }
  // The transparent button covers the whole frame.
  if (watched == button_->parentWidget() && event->type() == QEvent::Resize)
    button_->setGeometry(static_cast<QWidget*>(watched)->rect());
  return QWidget::eventFilter(watched, event);
}

QString BusinessIndustryDropDown::shownText() const { return value_->text(); }

// Builds the pop-up anew for each opening and returns its list. While one is visible the same list
// is returned, so a second call doesn't stack another pop-up.
QListWidget* BusinessIndustryDropDown::open() {
  if (popup_ && popup_->isVisible()) return list_;
  auto* popup = new QFrame(this, Qt::Popup);
  popup_ = popup;
  deleteWhenClosed(popup);
  // Lets eventFilter() see the pop-up hide, however it gets closed, and reset the pointers to it.
  popup->installEventFilter(this);
  popup->setObjectName(QStringLiteral("dropDownList"));
  popup->setStyleSheet(QStringLiteral("#dropDownList { background: white; border: 1px solid %1; border-radius: 8px; }")
                           .arg(cssColor(AppColors::dropdownBorder)));
  auto* column = new QVBoxLayout(popup);
  column->setContentsMargins(8, 8, 8, 8);
  search_ = new QLineEdit(popup);
  search_->setObjectName(QStringLiteral("searchType"));
  search_->setPlaceholderText(QStringLiteral("Search type"));
  search_->addAction(svgIcon(iconPath(QStringLiteral("search")), QSize(18, 18), argb(AppColors::hintGrey)),
                     QLineEdit::LeadingPosition);
  search_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 18px; padding: 6px 8px; }")
                             .arg(cssColor(AppColors::borderGrey)));
  column->addWidget(search_);
  list_ = new QListWidget(popup);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setStyleSheet(QStringLiteral("QListWidget::item { height: 40px; padding-left: 16px; }"));
  for (int i = 0; i < static_cast<int>(names_.size()); ++i) {
    auto* item = new QListWidgetItem(names_[i], list_);
    // The row carries its index into names_, so the choice is told by position and not by text:
    // two equal names, or an empty one, still lead to the right entry. A row without this value is
    // no choice.
    item->setData(Qt::UserRole, i);
    item->setFont(appFont(14));
  }
  noticeWhenEmpty(list_, nothingToChoose());
  // 40 pixels a row plus 4, with room for at least one row and a limit of 200: three names give
  // 124, five would give 204 and are held to 200, beyond which the list scrolls.
  list_->setFixedHeight(std::min(200, 40 * std::max(1, static_cast<int>(names_.size())) + 4));
  column->addWidget(list_);
  connect(search_, &QLineEdit::textChanged, this, &BusinessIndustryDropDown::filter);
  listKeys(popup, list_, search_, [this](QListWidgetItem* item) {
    // Read before the pop-up closes: closing sends the Hide event that clears list_, and the item
    // belongs to that list.
    const int index = item->data(Qt::UserRole).toInt();
    if (popup_) popup_->close();
    setChosen(index);
    // After a choice the next field takes the focus.
    focusAfterChoice(this);
    // Reported last, when the field already shows the new choice and the pop-up is closed.
    if (onChanged_) onChanged_(index);
  });
  closeWithField(popup, this);
  // Rows were added in the order of names_, so the chosen index is also the row number. An index
  // out of range leaves no row selected.
  if (chosen_ && *chosen_ >= 0 && *chosen_ < list_->count()) list_->setCurrentRow(*chosen_);
  popup->setFixedWidth(width());
  popup->adjustSize();
  // Below the frame, else above it, else on the roomier side with the list shortened; a search
  // keeps that side and that height at most.
  placeBesideField(popup, this, list_);
  // Both are taken after placing, which may have moved the pop-up above the field or shortened the
  // list. placePopup() reads the side and filter() the height while the user searches.
  above_ = popup->y() < mapToGlobal(QPoint(0, 0)).y();
  longestList_ = list_->height();
  popup->show();
  search_->setFocus(Qt::PopupFocusReason);
  return list_;
}

// Fits the pop-up to the list's new height while keeping the edge that touches the field in place.
// Above the field, a pop-up 100 high goes to y = -100 and so still ends at the field's top; below,
// it starts at the field's height.
void BusinessIndustryDropDown::placePopup() {
  if (!popup_) return;
  // Lifts any height limits set earlier, which would keep adjustSize() from following the list.
  // The width stays as open() fixed it.
  popup_->setMinimumHeight(0);
  popup_->setMaximumHeight(QWIDGETSIZE_MAX);
  popup_->adjustSize();
  popup_->move(mapToGlobal(QPoint(0, above_ ? -popup_->height() : height())));
}

// Hides the rows that don't contain the typed text, ignoring case. Rows are hidden and not
// removed, so their indexes stay valid and an emptied search shows all the names again.
void BusinessIndustryDropDown::filter(const QString& text) {
  if (!list_) return;
  const QString wanted = text.toLower();
  int shown = 0;
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    if (!item->data(Qt::UserRole).isValid()) continue;  // the row saying nothing is there
    item->setHidden(!item->text().toLower().contains(wanted));
    shown += item->isHidden() ? 0 : 1;
  }
  // Tells a list that never had names from a search that found none. It runs after the loop
  // because it depends on which rows are hidden now.
  noticeWhenEmpty(list_, names_.empty() ? nothingToChoose() : nothingMatches());
  // The height follows the matches but never exceeds the one that fitted beside the field. With
  // longestList_ at 120, one match gives 44 and three give 120 instead of 124; no match keeps the
  // room of one row for the notice.
  list_->setFixedHeight(std::min({200, longestList_, 40 * std::max(shown, 1) + 4}));
  placePopup();
}

// The indexes into names_ of the rows now visible, in list order and without the notice row; empty
// while the list is closed.
std::vector<int> BusinessIndustryDropDown::listed() const {
  std::vector<int> out;
  if (!list_) return out;
  for (int row = 0; row < list_->count(); ++row)
    if (!list_->item(row)->isHidden() && list_->item(row)->data(Qt::UserRole).isValid())
      out.push_back(list_->item(row)->data(Qt::UserRole).toInt());
  return out;
}

// ---- CreateBusinessScreen -----------------------------------------------------------------------

CreateBusinessScreen::CreateBusinessScreen(LoginBloc& bloc, QWidget* parent)
    : QWidget(parent), bloc_(bloc), stack_(new QStackedLayout), busy_(new BusyView) {
  setObjectName(QStringLiteral("createBusinessScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  auto* bar = new CustomAppBar(
      {.title = QStringLiteral("Create Business"), .onBack = [this] { leaveForm(this); }, .centerTitle = true}, this);
  // Enter submits; Esc and the back arrow go back to sign-in, asking first once something was
  // typed or chosen. An Enter before any other key or click on the screen is the one that ended
  // the one-time password (whose sixth digit already sent it): it does nothing here.
  setFormKeys(this, {.save =
                         [this] {
                           if (touched_) submit();
                         },
                     .leave = [this] { back(); },
                     .changedOnceTyped = true});
  // Installed on the application because key presses and clicks go to the child widgets and to
  // pop-up windows, not to this screen. eventFilter() removes it after the first one that counts.
  qApp->installEventFilter(this);
  page->addWidget(bar);
  page->addLayout(stack_);

  auto* form = new QWidget(this);
  auto* formLayout = new QVBoxLayout(form);
  formLayout->setContentsMargins(0, 0, 0, 16);
  auto* scroll = new QScrollArea(form);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QWidget* body = centredColumn(nullptr, &column_);
  scroll->setWidget(body);
  formLayout->addWidget(scroll, 1);
  auto* submitButton = new CustomPrimaryButton({.text = QStringLiteral("Submit"), .onTap = [this] { submit(); }}, form);
  submitButton->setObjectName(QStringLiteral("submitButton"));
  formLayout->addSpacing(12);
  // No alignment of its own: aligned, a layout gives a widget no more than its size hint, and the
  // button, as wide as the screen on a phone's or a tablet's layout, shrank to its text there
  // (200 wide elsewhere, it stands in the middle either way).
  formLayout->addWidget(submitButton);
  // The form must be added first: the state listener goes back to it by index 0.
  stack_->addWidget(form);
  stack_->addWidget(busy_);

  QWidget* host = column_->parentWidget();
  // Logo picker: a circle with the picture or the placeholder and a "+" badge.
  auto* logoHolder = new QWidget(host);
  logoHolder->setFixedSize(kLogoSize, kLogoSize);
  logoView_ = new QLabel(logoHolder);
  logoView_->setObjectName(QStringLiteral("logoPicker"));
  logoView_->setFixedSize(kLogoSize, kLogoSize);
  logoView_->setAlignment(Qt::AlignCenter);
  logoView_->setCursor(Qt::PointingHandCursor);
  auto* badge = new QLabel(QStringLiteral("+"), logoHolder);
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(28, 28);
  badge->setFont(appFont(18, QFont::Bold));
  badge->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 14px;").arg(cssColor(AppColors::accentBlue)));
  badge->move(kLogoSize - 30, kLogoSize - 30);
  // A flat button over the whole circle takes the clicks. It is made after the picture and the
  // badge and so lies above both.
  auto* pick = new QPushButton(logoHolder);
  pick->setFlat(true);
  pick->setFixedSize(kLogoSize, kLogoSize);
  pick->setCursor(Qt::PointingHandCursor);
  setRole(pick, StyleRole::plainButton);
  connect(pick, &QPushButton::clicked, this, &CreateBusinessScreen::pickLogo);
  column_->addSpacing(16);
  column_->addWidget(logoHolder, 0, Qt::AlignHCenter);
  column_->addSpacing(16);
  setLogo({});

  radioRow_ = new QWidget(host);
  // The row needs its layout before the first rebuildNumberField(), which fetches it from the
  // widget and fills it.
  new QHBoxLayout(radioRow_);
  radioRow_->layout()->setContentsMargins(0, 0, 0, 0);
  column_->addWidget(radioRow_);
  column_->addSpacing(8);

  // The fields from here on are rebuilt when the kind changes.
  rebuildNumberField();

  column_->addSpacing(12);
  auto* location = new QPushButton(svgIcon(iconPath(QStringLiteral("my_location")), QSize(20, 20), argb(AppColors::accentBlue)),
                                   QStringLiteral("use current location"), host);
  location->setObjectName(QStringLiteral("useCurrentLocation"));
  location->setFlat(true);
  location->setCursor(Qt::PointingHandCursor);
  location->setFont(appFont(14, QFont::Medium));
  setRole(location, StyleRole::linkButton);
  connect(location, &QPushButton::clicked, this, &CreateBusinessScreen::useCurrentLocation);
  column_->addWidget(location, 0, Qt::AlignLeft);
  address_ = new QLabel(host);
  address_->setObjectName(QStringLiteral("addressText"));
  address_->setWordWrap(true);
  setTextStyle(address_, AppText::hint);
  column_->addWidget(address_);
  column_->addStretch(1);

  // The form is only hidden while the bloc works, so what was typed is still there when it
  // returns. Any state other than loading brings it back, and an error also shows its message over
  // it.
  stateListener(bloc_, this, [this](const StatePtr& state) {
    if (auto* loading = dynamic_cast<const LoadingState*>(state.get())) {
      busy_->setMessage(QString::fromStdString(loading->message));
      stack_->setCurrentWidget(busy_);
      return;
    }
    stack_->setCurrentIndex(0);
    if (auto* error = dynamic_cast<const ErrorState*>(state.get()))
      showSnackBar(this, QString::fromStdString(error->message), SnackBarTypes::error);
  });
}

// Keeps the path that submit() sends and shows its picture; an empty path, or one without a
// readable picture, shows the placeholder. The path is kept in either case, which is why
// pickLogo() checks the file first.
void CreateBusinessScreen::setLogo(const QString& path) {
  logo_ = path;
  const QPixmap picture = path.isEmpty() ? QPixmap() : roundPicture(path, kLogoSize);
  if (!picture.isNull()) {
    logoView_->setPixmap(picture);
    logoView_->setStyleSheet(QString());
  } else {
    logoView_->setPixmap(svgPixmap(iconPath(QStringLiteral("upload_logo")), QSize(60, 60), argb(AppColors::iconGrey)));
    // The style is limited to the label's object name, and a radius of half the size (60 of 120)
    // turns the border into a circle. A real picture brings its own ring, so the style is cleared
    // for it.
    logoView_->setStyleSheet(QStringLiteral("#logoPicker { border: 1px solid %1; border-radius: %2px; }")
                                 .arg(cssColor(AppColors::borderGrey))
                                 .arg(kLogoSize / 2));
  }
}

// Takes the new logo only if it can be drawn; after a cancel or an unusable file the previous one
// stays.
void CreateBusinessScreen::pickLogo() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Choose a logo"), QString(),
                                                    QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.webp)"));
  if (path.isEmpty()) return;  // cancelled
  // Read without waiting: a FIFO, a device or a link at the name is never read.
  if (roundPicture(path, kLogoSize).isNull()) {
    kv::platform::debugLog("The picked logo is not an image: " + path.toStdString());
    return;
  }
  setLogo(path);
}

// Makes the radios and the fields that depend on kind_ afresh, both for the first build and after
// each change of kind. Text typed in the old fields is gone, since name_ and number_ point to new,
// empty ones afterwards.
void CreateBusinessScreen::rebuildNumberField() {
  // Radios: exactly one kind chosen.
  QLayout* radios = radioRow_->layout();
  while (QLayoutItem* item = radios->takeAt(0)) {
    // Deleted later, not at once, because this may run inside the callback of one of these radios,
    // by way of chooseKind(). The layout item is ours after takeAt() and can go immediately.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  radios_.clear();
  const std::pair<RegistrationKind, const char*> kinds[] = {
      {RegistrationKind::gstin, "GSTIN"}, {RegistrationKind::pan, "PAN"}, {RegistrationKind::none, "None"}};
  for (const auto& [k, label] : kinds) {
    // The callback gets its own copy of the kind: k refers to an element of the local array, which
    // is gone by the time a radio is clicked.
    auto* radio = new CustomRadioTile(kind_ == k, QString::fromLatin1(label), [this, k = k](bool) { chooseKind(k); },
                                      radioRow_);
    radio->setObjectName(QStringLiteral("kind") + QString::fromLatin1(label));
    radios->addWidget(radio);
    radios_.push_back(radio);
  }
  static_cast<QHBoxLayout*>(radios)->addStretch(1);

  // Number, name and the two drop-downs: made afresh in their own box.
  if (fields_) {
    column_->removeWidget(fields_);
    fields_->deleteLater();
  }
  fields_ = new QWidget(column_->parentWidget());
  auto* fields = new QVBoxLayout(fields_);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(16);
  numberBox_ = nullptr;
  // Stays null for the kind without a number; submit() checks for that before reading it.
  number_ = nullptr;
  if (kind_ != RegistrationKind::none) {
    // The kind sets the wording and the longest input: 15 characters for a GSTIN, 10 for a PAN.
    const bool gstin = kind_ == RegistrationKind::gstin;
    number_ = new QLineEdit;
    number_->setObjectName(QStringLiteral("registrationNumber"));
    numberBox_ = new CustomTextFormField(gstin ? QStringLiteral("Enter GSTIN*") : QStringLiteral("Enter PAN*"),
                                         gstin ? QStringLiteral("GSTIN*") : QStringLiteral("PAN*"), number_,
                                         CustomTextFormFieldOptions{.isCaps = true, .maxLength = gstin ? 15 : 10},
                                         fields_);
    fields->addWidget(numberBox_);
  }
  name_ = new QLineEdit;
  name_->setObjectName(QStringLiteral("businessName"));
  fields->addWidget(
      new CustomTextFormField(QStringLiteral("Enter Business Name*"), QStringLiteral("Business Name*"), name_, {}, fields_));
  std::vector<QString> typeNames, industryNames;
  // An entry without a name becomes an empty row and isn't skipped. Skipping it would shift the
  // rows after it, and submit() would then pick the wrong constitution; the same holds for the
  // industries.
  for (const auto& c : bloc_.constitutions()) typeNames.push_back(QString::fromStdString(c.name.value_or("")));
  for (const auto& i : bloc_.industries()) industryNames.push_back(QString::fromStdString(i.name.value_or("")));
  types_ = new BusinessIndustryDropDown(typeNames, type_, QStringLiteral("Select Organisation Type*"),
                                        [this](int index) { type_ = index; }, fields_);
  industries_ = new BusinessIndustryDropDown(industryNames, industry_, QStringLiteral("Select Industry Type*"),
                                             [this](int index) { industry_ = index; }, fields_);
  fields->addWidget(types_);
  fields->addWidget(industries_);
  // Two places after the row of kinds, since the spacing added below that row takes the place
  // between. The position is computed from the row, so rebuilt fields land where the old ones
  // were, above the location button.
  column_->insertWidget(column_->indexOf(radioRow_) + 2, fields_);
}

// Choosing the current kind again changes nothing, so a click on the radio already set doesn't
// wipe the entries. The choices are reset before the rebuild because the new drop-downs start from
// type_ and industry_.
void CreateBusinessScreen::chooseKind(RegistrationKind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  // Everything but the logo starts again.
  type_.reset();
  industry_.reset();
  place_.reset();
  if (address_) address_->clear();
  rebuildNumberField();
}

namespace {
// One factory for the whole process, made on first use. While it is empty, useCurrentLocation()
// takes Qt's default source.
PositionSourceFactory& positionSources() {
  static PositionSourceFactory factory;
  return factory;
}
}  // namespace

// Returns the factory that was in force, so that the caller can put it back later. An empty one
// restores the default source.
PositionSourceFactory setPositionSourceFactory(PositionSourceFactory factory) {
  PositionSourceFactory previous = std::move(positionSources());
  positionSources() = std::move(factory);
  return previous;
}

// Shows a waiting dialog and asks for one position. The source is a child of the dialog, and the
// connections and timers have it as their context, so none of them outlives it.
void CreateBusinessScreen::useCurrentLocation() {
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(24, 24, 24, 24);
  auto* pin = new QLabel(content);
  pin->setPixmap(svgPixmap(iconPath(QStringLiteral("location_pin")), QSize(28, 28), argb(AppColors::accentBlue)));
  row->addWidget(pin);
  row->addWidget(new QLabel(QStringLiteral("   Fetching location..."), content), 1);
  // Esc or a click beside it ends the wait (and nothing else): the look-up is dropped with it.
  auto* dialog = new DialogOverlay(window(), content, /*barrierDismissible=*/true);
  dialog->setObjectName(QStringLiteral("fetchingLocation"));
  dialog->open();
  // The dialog belongs to the window and not to this screen, so the screen may be gone when an
  // outcome arrives; the message is then left out.
  QPointer<CreateBusinessScreen> self(this);
  // Once only: the previous location and address stay.
  auto over = std::make_shared<bool>(false);
  auto fail = [dialog, self, over](const QString& why) {
    if (*over) return;
    *over = true;
    kv::platform::debugLog("Location not fetched: " + why.toStdString());
    dialog->dismiss();
    if (self) showSnackBar(self, QStringLiteral("Unable to fetch location"), SnackBarTypes::error);
  };
  // A factory that returns null is treated like a desktop without a default source.
  QGeoPositionInfoSource* source = positionSources() ? positionSources()(dialog)
                                                     : QGeoPositionInfoSource::createDefaultSource(dialog);
  if (!source) {
    // Deferred as any other outcome, after the dialog has shown.
    QTimer::singleShot(0, dialog, [fail] { fail(QStringLiteral("this desktop has no position source")); });
    return;
  }
  connect(source, &QGeoPositionInfoSource::errorOccurred, dialog, [fail](QGeoPositionInfoSource::Error error) {
    fail(error == QGeoPositionInfoSource::UpdateTimeoutError ? QStringLiteral("no position in time")
                                                             : QStringLiteral("the position source failed"));
  });
  connect(source, &QGeoPositionInfoSource::positionUpdated, dialog, [fail](const QGeoPositionInfo&) {
    // A place (name, street, PIN code, city, state, country) comes from reverse geocoding,
    // which needs a geocoding service this build does not have: a bare position is no place.
    fail(QStringLiteral("no geocoding service for the position"));
  });
  // Asked only after the signals are connected, so that an early answer isn't missed. The timer
  // below waits 2000 ms longer, which lets the source report its own time-out first.
  source->requestUpdate(kLocationTimeoutMs);
  // A location service that never answers, not even with its time-out, ends the wait too.
  QTimer::singleShot(kLocationTimeoutMs + 2000, dialog, [fail] { fail(QStringLiteral("no answer from the position source")); });
}

// Notes the first key or click meant for this screen, after which Enter may submit. It only
// observes: the events go on to their targets as usual.
bool CreateBusinessScreen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (touched_ || (type != QEvent::KeyPress && type != QEvent::MouseButtonPress)) return QWidget::eventFilter(watched, event);
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || !isVisible()) return QWidget::eventFilter(watched, event);
  // A pop-up list opened from the screen counts as the screen.
  const bool ours = this == w || isAncestorOf(w) ||
                    (w->window()->windowType() == Qt::Popup && w->window()->parentWidget() && isAncestorOf(w->window()->parentWidget()));
  if (!ours) return QWidget::eventFilter(watched, event);
  if (type == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter doesn't count as a touch. Pressed first it leaves touched_ false and submits nothing;
    // after a Tab or a click, the next Enter does submit.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return QWidget::eventFilter(watched, event);
  }
  touched_ = true;
  // Nothing is left to notice once touched_ is set, so the application's events no longer pass
  // through here.
  qApp->removeEventFilter(this);
  return QWidget::eventFilter(watched, event);
}

// Checks the entries in the order of the form and stops at the first that fails, with one message.
// Nothing is sent until all have passed.
void CreateBusinessScreen::submit() {
  auto refuse = [this](const char* text) { showSnackBar(this, QString::fromLatin1(text), SnackBarTypes::error); };
  // Trimmed and put in capitals before the check, so the value validated is the very one sent. It
  // is empty when the kind has no number field.
  const std::string number = number_ ? number_->text().trimmed().toUpper().toStdString() : std::string();
  if (kind_ == RegistrationKind::gstin) {
    if (number.empty()) return refuse("GSTIN cannot be empty");
    if (!kv::data::validateGSTINReg(number)) return refuse("Invalid GSTIN*");
  } else if (kind_ == RegistrationKind::pan) {
    if (number.empty()) return refuse("PAN cannot be empty");
    if (!kv::data::validatePan(number)) return refuse("Invalid PAN");
  }
  const QString name = name_->text().trimmed();
  if (name.isEmpty()) return refuse("Business name cannot be empty");
  if (!type_) return refuse("Please select a Organisation type");
  if (!industry_) return refuse("Please select a Industry type");
  // The index was chosen from names copied out of this list when the fields were built, so the
  // list must still have the same order; at() throws if it has become too short.
  const auto& type = bloc_.constitutions().at(static_cast<size_t>(*type_));
  const auto& industry = bloc_.industries().at(static_cast<size_t>(*industry_));
  // The event needs an id, so an entry that lacks one is refused with the same message as no
  // choice at all.
  if (!type.constitutionId) return refuse("Please select a Organisation type");
  if (!industry.industryId) return refuse("Please select a Industry type");
  auto event = std::make_shared<SetUpBusiness>();
  // At most one of the two numbers is filled: the chosen kind gets its own, the other stays empty,
  // and with no registration both are empty.
  event->gstin = kind_ == RegistrationKind::gstin ? number : std::string();
  event->pan = kind_ == RegistrationKind::pan ? number : std::string();
  event->businessName = name.toStdString();
  event->logo = logo_.toStdString();
  event->place = place_;
  event->constitutionId = *type.constitutionId;
  event->industryId = *industry.industryId;
  // The outcome isn't returned here; it arrives as a state in the listener set up by the
  // constructor.
  bloc_.add(event);
}

// The leave action of the form keys. The onboarding keys are removed first, and also when no
// navigator is found; the login route then replaces the whole stack, so there is no way back to
// this form.
void CreateBusinessScreen::back() {
  removeOnboardingKeys();
  if (Navigator* n = Navigator::of(this)) n->replaceAll(QString::fromLatin1(routes::login));
}

}  // namespace kv::app::login
