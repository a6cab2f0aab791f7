/*
 * Builds the widgets that show and edit a module's setting tiles: the rows, the full settings page
 * and the narrow drawer with its five quick switches. Each tile's buildView() makes a row whose
 * handlers write straight into the tile's observable fields, and for toggles, documents and opened
 * groups a listener carries changes made elsewhere back to the widget. Header tiles call
 * buildView() on their children, so a page is made by one call per top-level header. The handlers
 * keep plain pointers to the tiles, so the tiles have to outlive the widgets built from them. The
 * drawer is instead built anew whenever the controller's tempData notifies.
 */
#include "editor/settings_views.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "data/session.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/theme.h"
#include "widgets/chrome.h"

namespace kv::app::editor {

namespace {

// The options of a drop-down tile as a list its combo box shows in place: the shared list is
// never copied into the box (a hundred thousand ledgers in each of a dozen boxes would be).
class OptionsModel : public QAbstractListModel {
 public:
  // Takes a share of the list, so the options stay alive as long as the box that shows them, even
  // if the provider later hands out another list.
  OptionsModel(DropDownOptions options, QObject* parent) : QAbstractListModel(parent), options_(std::move(options)) {}
  // A flat list has rows only under the invalid root index, hence 0 for a valid parent. A null
  // list counts as empty, which also keeps data() from dereferencing it.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || !options_ ? 0 : static_cast<int>(options_->size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const data::CommonDropDownModel& option = (*options_)[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(option.name);
    // QComboBox::itemData() reads Qt::UserRole by default, so this is how the drop-down's
    // activated handler gets the uuid to store, while the name is only displayed.
    if (role == Qt::UserRole) return QString::fromStdString(option.uuid);
    return {};
  }

 private:
  DropDownOptions options_;
};

QLabel* infoIcon(QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setPixmap(svgPixmap(iconPath(QStringLiteral("info_outline")), QSize(16, 16), argb(AppColors::iconGrey)));
  icon->setFixedSize(16, 16);
  return icon;
}

}  // namespace

// Lays out title, info icon and control in one row. The control may be null, as for a plain
// sub-header; otherwise it may come in without a parent, because the row adopts it here and from
// then on deletes it.
QWidget* tileRow(const QString& title, QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(16, 8, 16, 8);
  h->setSpacing(6);
  auto* t = textLabel(title, 14, QFont::Normal, AppColors::grey300, row);
  t->setWordWrap(true);
  h->addWidget(t, 1);
  h->addWidget(infoIcon(row));
  if (control) {
    control->setParent(row);
    h->addWidget(control);
  }
  row->setMinimumHeight(48);
  return row;
}

// The badge is returned without a parent, so the caller must place it in a row or other widget
// that takes ownership, as tileRow() does.
QWidget* comingSoonBadge() {
  auto* badge = textLabel(QStringLiteral("Coming Soon"), 11, QFont::DemiBold, AppColors::white, nullptr);
  badge->setStyleSheet(QStringLiteral("color: white; background: %1; border-radius: 9px; padding: 2px 8px;")
                           .arg(cssColor(AppColors::amber)));
  return badge;
}

namespace {

// Moves an already built child view into a box with a thin bar at its left. The child is
// reparented, so the caller adds only the returned box to its layout.
QWidget* indented(QWidget* child, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(16, 0, 0, 0);
  h->setSpacing(0);
  auto* bar = new QFrame(box);
  bar->setFixedSize(3, 55);
  setRole(bar, StyleRole::band);
  h->addWidget(bar, 0, Qt::AlignVCenter);
  child->setParent(box);
  h->addWidget(child, 1);
  return box;
}

}  // namespace

// The starting state is set here, before a caller can connect to toggled, so building a switch
// never writes back to its setting.
SwitchButton::SwitchButton(bool on, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setChecked(on);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(40, 22);
}

void SwitchButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // For the fixed 40 by 22 size the track is 38 by 20 at (1, 1), and the knob is 16 across. Its
  // left edge is then at 1 + 2 = 3 when off and at 39 - 16 - 2 = 21 when on, which leaves a gap of
  // 2 on either side.
  const QRectF track = rect().adjusted(1, 1, -1, -1);
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? argb(AppColors::accentBlue) : QColor(0xCC, 0xCC, 0xCC));
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  const double d = track.height() - 4;
  const double x = isChecked() ? track.right() - d - 2 : track.left() + 2;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// A switch row tied to no tile: the new state goes to onChanged, which may be empty. The caller
// does the storing, as the drawer does.
QWidget* customListItem(const QString& text, bool value, std::function<void(bool)> onChanged, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("settingsSwitchRow"));
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(16, 6, 16, 6);
  auto* t = textLabel(text, AppText::label, row);
  t->setMaximumWidth(173);
  h->addWidget(t);
  h->addWidget(infoIcon(row));
  h->addStretch(1);
  auto* sw = new SwitchButton(value, row);
  QObject::connect(sw, &QAbstractButton::toggled, row, [onChanged](bool on) {
    if (onChanged) onChanged(on);
  });
  h->addWidget(sw);
  return row;
}

// Tile views

QWidget* AddCommonJournalSettingToggleTileModel::buildView(QWidget* parent) {
  auto* sw = new SwitchButton(isEnabled());
  QObject::connect(sw, &QAbstractButton::toggled, sw, [this](bool on) { isEnabled.set(on); });
  // Switch and value update each other. The comparison ends the round trip: after a click the
  // switch already equals the value, so nothing more is emitted. Passing the switch to listen()
  // and connect() as the owner ties both to its lifetime.
  isEnabled.listen(sw, [sw](bool on) {
    if (sw->isChecked() != on) sw->setChecked(on);
  });
  return tileRow(QString::fromStdString(title), sw, parent);
}

QWidget* AddCommonJournalSettingDropDownTileModel::buildView(QWidget* parent) {
  auto* combo = new QComboBox;
  combo->setFixedWidth(180);
  combo->setFont(appFont(13));
  DropDownOptions options;
  // This key does not ask the provider. Its list is a single option showing the selected
  // business's GSTIN, or "N/A" when there is none or it is empty.
  if (valueType == "defaultGstin") {
    const auto gstin = data::selectedBusiness().gstin;
    options = std::make_shared<const std::vector<data::CommonDropDownModel>>(
        std::vector<data::CommonDropDownModel>{{"", gstin && !gstin->empty() ? *gstin : "N/A"}});
  } else {
    options = optionsProvider();
  }
  // The box's width is fixed: its size is not worked out over every option, and the options'
  // rows are of one height.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  if (auto* view = qobject_cast<QListView*>(combo->view())) view->setUniformItemSizes(true);
  // The model has to be set before the index is chosen, because setModel() selects a first row by
  // itself. The combo is the model's parent and deletes it.
  combo->setModel(new OptionsModel(options, combo));
  // Finds the row of the stored uuid; the first match wins. With uuids a, b, c and b stored, shown
  // becomes 1. If nothing matches it stays -1 and the box is blank, so a stored value that is not
  // among the options is not passed off as the first one.
  int shown = -1;
  for (size_t k = 0; options && k < options->size(); ++k)
    if ((*options)[k].uuid == selectedValue()) {
      shown = static_cast<int>(k);
      break;
    }
  combo->setCurrentIndex(shown);
  // activated comes only from a choice by the user, unlike currentIndexChanged, so the
  // setCurrentIndex() above does not overwrite the stored value.
  QObject::connect(combo, &QComboBox::activated, combo, [this, combo](int index) {
    selectedValue.set(combo->itemData(index).toString().toStdString());
  });
  return tileRow(QString::fromStdString(title), combo, parent);
}

QWidget* AddCommonJournalSettingTextFieldTileModel::buildView(QWidget* parent) {
  auto* value = textLabel(QString::fromStdString(selectedValue()), AppText::body, nullptr);
  return tileRow(QString::fromStdString(title), value, parent);
}

QWidget* AddCommonJournalSettingDocumentTileModel::buildView(QWidget* parent) {
  auto* box = new QWidget;
  auto* h = new QHBoxLayout(box);
  h->setContentsMargins(0, 0, 0, 0);
  auto* name = textLabel({}, AppText::body.sized(13), box);
  name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  name->setMaximumWidth(140);
  auto* button = new QPushButton(box);
  button->setObjectName(QStringLiteral("documentTileButton"));
  setRole(button, StyleRole::outlinedButton, QStringLiteral("border-radius: 14px; padding: 4px 14px;"));
  // Shows just the file name, cut to the label's width of 140, while the tile keeps the whole
  // path. With no file the name is blank and the button reads "Upload" instead of "Change".
  auto refresh = [this, name, button] {
    const QString path = file() ? QString::fromStdString(*file()) : QString();
    name->setText(QFontMetrics(name->font()).elidedText(QFileInfo(path).fileName(), Qt::ElideRight, 140));
    button->setText(file() ? QStringLiteral("Change") : QStringLiteral("Upload"));
  };
  refresh();
  file.listen(box, [refresh](const std::optional<std::string>&) { refresh(); });
  QObject::connect(button, &QPushButton::clicked, box, [this, box] {
    const QString path = QFileDialog::getOpenFileName(box);
    // A cancelled dialog returns an empty path, and the file chosen before is then kept.
    if (!path.isEmpty()) file.set(path.toStdString());
  });
  h->addWidget(name);
  h->addWidget(button);
  return tileRow(QString::fromStdString(title), box, parent);
}

QWidget* AddCommonJournalSettingComingSoonTileModel::buildView(QWidget* parent) {
  return tileRow(QString::fromStdString(title), comingSoonBadge(), parent);
}

// The child views are built first, into a container of their own, so that a group can be hidden or
// shown as one widget; the container joins the layout last, below the heading. Only children of a
// Header stand flush, those of the other kinds are indented. A child that is itself a header
// builds its own children in the same way.
QWidget* AddCommonJournalSettingHeaderTileModel::buildView(QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* children = new QWidget(box);
  auto* cv = new QVBoxLayout(children);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(0);
  for (auto& child : options) {
    QWidget* view = child->buildView(children);
    cv->addWidget(type == AddCommonJournalSettingsTileEnum::Header ? view : indented(view, children));
  }
  if (type == AddCommonJournalSettingsTileEnum::Header) {
    auto* band = new QPushButton(box);
    band->setObjectName(QStringLiteral("settingsHeaderBand"));
    band->setCursor(Qt::PointingHandCursor);
    setRole(band, StyleRole::band,
            QStringLiteral("color: %1; text-align: left; padding: 14px 16px; font-weight: 600;")
                .arg(cssColor(AppColors::titleColor)));
    band->setFont(appFont(15, QFont::DemiBold));
    auto refresh = [this, band, children] {
      // A button takes a single & as the mark of a shortcut key and would not draw it. Doubled,
      // "Gst & Taxes" becomes "Gst && Taxes" and is shown with its one ampersand.
      band->setText(QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&")) + (isOpened() ? QStringLiteral("   ▴") : QStringLiteral("   ▾")));
      children->setVisible(isOpened());
    };
    refresh();
    // The click changes only isOpened; the listener below then redraws the arrow and shows or
    // hides the children, so a change from elsewhere has the same effect.
    QObject::connect(band, &QPushButton::clicked, box, [this] { isOpened.set(!isOpened()); });
    isOpened.listen(box, [refresh](bool) { refresh(); });
    v->addWidget(band);
  } else if (type == AddCommonJournalSettingsTileEnum::SubHeaderWithToggle) {
    auto* sw = new SwitchButton(isOpened());
    QObject::connect(sw, &QAbstractButton::toggled, box, [this](bool on) {
      isOpened.set(on);
      // The group's switch carries every child switch with it.
      for (auto& child : options)
        if (auto* t = dynamic_cast<AddCommonJournalSettingToggleTileModel*>(child.get())) t->isEnabled.set(on);
    });
    v->addWidget(tileRow(QString::fromStdString(title), sw, box));
    children->setVisible(isOpened());
    isOpened.listen(box, [children, sw](bool on) {
      children->setVisible(on);
      if (sw->isChecked() != on) sw->setChecked(on);
    });
  } else {
    // The remaining kinds get a plain title row without a control, and their children stay
    // visible.
    v->addWidget(tileRow(QString::fromStdString(title), nullptr, box));
  }
  v->addWidget(children);
  return box;
}

// Drawer

AddCommonJournalSettingsDrawer::AddCommonJournalSettingsDrawer(AddCommonJournalSettingsController* controller,
                                                               std::function<void()> onClose,
                                                               std::function<void()> onMore, QWidget* parent)
    : QWidget(parent), controller_(controller), onClose_(std::move(onClose)), onMore_(std::move(onMore)) {
  setObjectName(QStringLiteral("settingsDrawer"));
  setFixedWidth(300);
  setAttribute(Qt::WA_StyledBackground, true);
  setRole(this, StyleRole::page);
  // The layout installs itself on the drawer. It must exist before the first rebuild(), which
  // empties it and casts it back to QVBoxLayout.
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
  if (controller_) controller_->tempData.listen(this, [this](const SettingsDataPtr&) { rebuild(); });
  rebuild();
}

void AddCommonJournalSettingsDrawer::rebuild() {
  // takeAt() hands over the layout item but not its widget, so both are disposed of. The widgets
  // go by deleteLater() because a rebuild can start inside a signal of one of them, such as a
  // row's switch whose handler refreshes tempData.
  while (QLayoutItem* item = layout()->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  auto* v = static_cast<QVBoxLayout*>(layout());
  // Without a controller, data or headers the drawer stays empty, and a later change of tempData
  // fills it. Past this line controller_ and the first header can be used unchecked.
  if (!controller_ || !controller_->tempData() || controller_->tempData()->mainSettings.empty()) return;
  auto& first = *controller_->tempData()->mainSettings.front();
  auto* top = new QWidget(this);
  auto* th = new QHBoxLayout(top);
  th->setContentsMargins(16, 16, 16, 12);
  th->addWidget(textLabel(QString::fromStdString(controller_->title), 16, QFont::Medium, AppColors::accentBlue, top), 1);
  auto* cancel = new QToolButton(top);
  cancel->setObjectName(QStringLiteral("drawerCancel"));
  cancel->setIcon(svgIcon(iconPath(QStringLiteral("close")), QSize(20, 20), argb(AppColors::textColor)));
  cancel->setAutoRaise(true);
  connect(cancel, &QToolButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });
  th->addWidget(cancel);
  v->addWidget(top);
  auto* line = new CustomDivider(this);
  v->addWidget(line);
  // Pairs of shown text and tile key. The keys are looked up in the first header of the list,
  // chosen by its place and not by its title.
  const std::pair<const char*, const char*> rows[] = {
      {"Address", "address"}, {"GSTIN", "gstin"}, {"PAN", "pan"}, {"Phone", "searchPhone"}, {"Time on Txn", "timeOnTxn"}};
  for (const auto& [text, key] : rows) {
    auto& toggle = first.toggleTile(key);
    // The handler writes to the tile and then refreshes tempData, since the tile's own observable
    // does not reach those who listen to tempData. It holds a reference into the first header, so
    // it is good only while that header exists.
    v->addWidget(customListItem(QString::fromUtf8(text), toggle.isEnabled(), [this, &toggle](bool on) {
      toggle.isEnabled.set(on);
      controller_->tempData.refresh();
    }, this));
  }
  v->addStretch(1);
  auto* more = new QPushButton(QStringLiteral("  More Settings"), this);
  more->setObjectName(QStringLiteral("moreSettings"));
  more->setIcon(svgIcon(iconPath(QStringLiteral("more_vert")), QSize(18, 18), argb(AppColors::accentBlue)));
  more->setFixedHeight(72);
  more->setCursor(Qt::PointingHandCursor);
  more->setFont(appFont(16, QFont::DemiBold));
  setRole(more, StyleRole::band, QStringLiteral("color: %1; text-align: left; padding-left: 16px;")
                                     .arg(cssColor(AppColors::accentBlue)));
  connect(more, &QPushButton::clicked, this, [this] {
    if (onMore_) onMore_();
  });
  v->addWidget(more);
}

// Page

AddCommonJournalSettings::AddCommonJournalSettings(AddCommonJournalSettingsController* controller, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("moreSettingsPage"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(new CustomAppBar({.title = controller ? QString::fromStdString(controller->title) : QString()}, this));
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  auto* bv = new QVBoxLayout(body);
  bv->setContentsMargins(0, 0, 0, 16);
  bv->setSpacing(8);
  // The views are built once, from the list tempData holds now; the page does not listen for
  // another list. A null controller or no data gives a page without groups.
  if (controller && controller->tempData())
    for (auto& header : controller->tempData()->mainSettings) bv->addWidget(header->buildView(body));
  bv->addStretch(1);
  scroll->setWidget(body);
  v->addWidget(scroll, 1);
}

void registerSettingsRoutes(RouteTable& table) {
  table.add(QString::fromLatin1(routes::commonJournalMoreSettings),
            [](const QVariant& arguments, RouteContext&) -> QWidget* {
              // The route's argument must be the controller pointer itself. A QVariant holding
              // none yields null, which the page accepts by showing an empty title and no groups.
              return new AddCommonJournalSettings(arguments.value<AddCommonJournalSettingsController*>());
            },
            true);
}

}  // namespace kv::app::editor
