/*
 * Edits how document numbers are put together for each kind of document: prefix, start number,
 * suffix, year, month and the order they are joined in. Choosing a tab or chip makes the state
 * object clear its fields and ask the bloc for that module's row; the bloc reads it through
 * DatabaseWorker and emits states from which the screen builds a spinner or the form. While the
 * user types, the fields feed a list of previews, one per display style, and the style picker
 * follows it. Saving checks the composed number, sends a row to the bloc, and ends in a
 * FetchedSettings state whether it worked or not, so the form comes back.
 */
#include "settings/series_settings.h"

#include <algorithm>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include "shell/ardeno_app.h"
#include "data/validations.h"
#include "shell/database_worker.h"
#include "ledger/numbering.h"
#include "login/sign_in_widgets.h"
#include "shell/navigator.h"
#include "shell/routes.h"
#include "shell/screen_type.h"
#include "settings/form_parts.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "shell/user_text.h"
#include "widgets/chrome.h"
#include "widgets/flow_layout.h"
#include "widgets/drop_downs.h"
#include "widgets/input_fields.h"

namespace kv::app {

namespace {

QString seriesNotSaved() { return QStringLiteral("Series settings could not be saved"); }
constexpr int kSeriesFormWidth = 560;
constexpr int kMaxSeriesLength = 16;
const QString kNone = QStringLiteral("None");

// An empty style and "None" give the same placeholder, which composedNumber later takes out again.
QString styleOrPlaceholder(const QString& style, const char* placeholder) {
  return style.isEmpty() || style == kNone ? QString::fromLatin1(placeholder) : style;
}

// "None" is stored as an empty string, so a row read back shows an empty field and not the word.
std::string storedStyle(const QString& style) { return style == kNone ? std::string() : style.toStdString(); }

// A chip with centred text and rounded ends; a tap calls onTap. The chips of one row are one Tab
// stop (the chosen chip), as a radio group: Space or Enter chooses the focused chip, the arrows
// move to the next one and choose it.
class RoundedContainerWithText : public QLabel {
 public:
  RoundedContainerWithText(const QString& text, bool chosen, unsigned background, unsigned ink, std::function<void()> onTap)
      : QLabel(text), onTap_(std::move(onTap)) {
    setObjectName(text);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("kvRadio", true);
    setProperty("kvChecked", chosen);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setFont(appFont(14, QFont::DemiBold));
    setFixedHeight(static_cast<int>(40 * SizeConfig::heightMultiplier));
    setContentsMargins(16, 0, 16, 0);
    // The radius depends on height(), so the fixed height has to be set before this. A chip 40
    // high gets min(16, 20) = 16, one 24 high gets 12, which is half its height.
    setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: %3px;")
                      .arg(cssColor(background), cssColor(ink))
                      .arg(std::min(16, height() / 2)));
  }

 protected:
  // A release outside the chip does nothing, so a press can be called off by dragging away.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

  void keyPressEvent(QKeyEvent* event) override {
    // The keypad modifier is let through because the keypad's Enter carries it. With Ctrl, Alt or
    // Shift the key goes on to QLabel.
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
      if (onTap_) onTap_();
      return;
    }
    const bool back = key == Qt::Key_Left || key == Qt::Key_Up;
    const bool on = key == Qt::Key_Right || key == Qt::Key_Down;
    if (!plain || (!back && !on)) {
      QLabel::keyPressEvent(event);
      return;
    }
    // The next chip of the row (round at either end) is chosen; the row is built anew and its
    // chosen chip takes the focus.
    std::vector<RoundedContainerWithText*> row;
    if (QWidget* parent = parentWidget())
      for (QObject* child : parent->children())
        if (auto* chip = dynamic_cast<RoundedContainerWithText*>(child); chip && !chip->isHidden()) row.push_back(chip);
    std::stable_sort(row.begin(), row.end(), [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    const auto at = std::find(row.begin(), row.end(), this);
    // A lone chip has no neighbour to move to.
    if (row.size() < 2 || at == row.end()) return;
    const auto count = static_cast<std::ptrdiff_t>(row.size());
    const std::ptrdiff_t here = at - row.begin();
    // Going back adds count - 1 where subtracting 1 would give a negative remainder at the first
    // chip. With 6 chips, back from 0 gives (0 + 5) % 6 = 5, and on from 5 gives (5 + 1) % 6 = 0.
    RoundedContainerWithText* next = row[static_cast<size_t>((here + (back ? count - 1 : 1)) % count)];
    // The tap rebuilds the row and discards this chip too, so nothing of the chip may be used
    // after this call.
    if (next->onTap_) next->onTap_();
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

// ---- SeriesSettingsBloc -------------------------------------------------------------------------

SeriesSettingsBloc::SeriesSettingsBloc(Store store, QObject* parent)
    : BlocBase(std::make_shared<const series::UnInitializedSettings>(), parent), store_(std::move(store)) {
  // Only a missing function is filled in, so a caller can replace reading, saving or both. The
  // database objects are made inside the functions, and so within the worker's job.
  if (!store_.fetch)
    store_.fetch = [](const std::string& code) { return ledger::SeriesSettingsDao().getSettingsByModuleType(code); };
  if (!store_.save)
    store_.save = [](const db::Txn_series_setting& row) { return ledger::SeriesSettingService().saveSeriesSettings(row); };

  on<series::FetchSettings>([this](const series::FetchSettings& event) {
    // Emitted before the job starts, so the spinner replaces the old form while the row is read.
    // The job gets copies of the function and the code and does not touch the bloc.
    emitState<series::FetchingSettings>();
    DatabaseWorker::instance().run<db::Txn_series_setting>(
        this, [fetch = store_.fetch, code = event.moduleType] { return fetch(code); },
        [this](db::Txn_series_setting row) {
          // Kept for a save that fails later; the copy has to be taken before the row is moved
          // into the state.
          lastFetched_ = row;
          emitState<series::FetchedSettings>(std::move(row));
        },
        [this](const std::string& error) {
          // The form comes back empty for this module; the reason is shown.
          emitState<series::SettingsFailed>(
              workerFailure(error, QStringLiteral("Series settings could not be read")).toStdString());
          emitState<series::FetchedSettings>(db::Txn_series_setting::blank());
        });
  });
  on<series::AddSettings>([this](const series::AddSettings& e) { saveRow(e.setting); });
  on<series::UpdateSettings>([this](const series::UpdateSettings& e) { saveRow(e.setting); });
}

// Adding and updating share this path. SavingSettings comes first; then success gives
// SavedSettingsState and FetchedSettings, failure gives SettingsFailed and FetchedSettings. Ending
// in FetchedSettings matters twice: the form is drawn only for that state, and the Save button
// works only in it.
void SeriesSettingsBloc::saveRow(const db::Txn_series_setting& row) {
  emitState<series::SavingSettings>();
  auto failed = [this](const QString& message) {
    emitState<series::SettingsFailed>(message.toStdString());
    // If this row is the one already on show, showFetched() sees the same uuid and leaves the
    // fields alone, so what the user typed survives the failure.
    emitState<series::FetchedSettings>(lastFetched_);
  };
  DatabaseWorker::instance().run<data::Result<db::Txn_series_setting>>(
      this, [save = store_.save, row] { return save(row); },
      [this, failed](data::Result<db::Txn_series_setting> result) {
        // A success without a row counts as a failure too, as there would be nothing to show.
        if (!result.isSuccess || !result.dataClass) {
          failed(shownError(result, seriesNotSaved()));
          return;
        }
        lastFetched_ = *result.dataClass;
        emitState<series::SavedSettingsState>();
        emitState<series::FetchedSettings>(*result.dataClass);
      },
      [failed](const std::string& error) { failed(workerFailure(error, seriesNotSaved())); });
}

// ---- SeriesSettingsScreenState ------------------------------------------------------------------

const std::vector<SeriesSettingDetail>& SeriesSettingsScreenState::tabs() {
  // A tab either has documents and an empty code, or a code of its own and no documents;
  // moduleCode() relies on this. The codes are what rows are fetched and stored under, so changing
  // one cuts the form off from rows saved before.
  static const std::vector<SeriesSettingDetail> tree{
      {"Sales",
       "",
       {{"Invoice", "INV", {}},
        {"Credit Note", "SCN", {}},
        {"Debit Note", "SDN", {}},
        {"Sales Order", "SOR", {}},
        {"Quotation", "SQU", {}},
        {"Delivery Challan", "SDC", {}}}},
      {"Purchase",
       "",
       {{"Invoice", "PBL", {}}, {"Debit Note", "PDN", {}}, {"Credit Note", "PCN", {}}, {"Purchase Order", "POR", {}}}},
      {"Expense", "EXP", {}},
      {"Journal", "MJL", {}},
      {"Bank", "", {{"Payment", "PMT", {}}, {"Receipt", "RCP", {}}, {"Contra", "CTR", {}}}},
  };
  return tree;
}

const QStringList& SeriesSettingsScreenState::displayStyleKeys() {
  // Each key is also a small format: preview() splits it at the slashes and knows the words
  // Prefix, Number, Suffix, Month and Year, silently dropping others. The key itself is stored as
  // display_style, so rewording one leaves stored rows with a style that save() refuses.
  static const QStringList keys{"Prefix/Number/Suffix/Month/Year", "Year/Prefix/Number/Suffix",
                                "Year/Month/Prefix/Number/Suffix", "Prefix/Number/Suffix/Year",
                                "Month/Prefix/Number/Suffix",      "Prefix/Number/Month"};
  return keys;
}

const QStringList& SeriesSettingsScreenState::yearStyles() {
  // Apart from "None", the chosen text goes into the number exactly as it stands here.
  static const QStringList list{"None", "22", "22-23", "2022", "2022-2023", "FY22-23"};
  return list;
}

const QStringList& SeriesSettingsScreenState::monthStyles() {
  static const QStringList list{"None", "Jan", "01", "M01"};
  return list;
}

SeriesSettingsScreenState::SeriesSettingsScreenState(SeriesSettingsBloc* bloc, QObject* parent)
    : Controller(parent), bloc_(bloc) {
  // The five fields that make up a preview rebuild the list when they change. displayStyle is left
  // out, as it only picks one of the previews.
  auto rebuild = [this](const QString&) { styleList(); };
  prefix.listen(this, rebuild);
  startNumber.listen(this, rebuild);
  suffix.listen(this, rebuild);
  yearStyle.listen(this, rebuild);
  monthStyle.listen(this, rebuild);
  styleList();
}

void SeriesSettingsScreenState::start() {
  tabIndex = 0;
  documentIndex = 0;
  styleList();
  if (bloc_) bloc_->add<series::FetchSettings>(moduleCode().toStdString());
}

// Tab 0 with document 1 gives "SCN" and tab 2, which has no documents, gives its own "EXP". The
// indices are not checked here; the select methods keep them in range.
QString SeriesSettingsScreenState::moduleCode() const {
  const SeriesSettingDetail& tab = tabs().at(static_cast<size_t>(tabIndex));
  if (documentIndex < 0 || tab.children.empty()) return tab.code;
  return tab.children.at(static_cast<size_t>(documentIndex)).code;
}

// The form is cleared before the fetch because showFetched() would not do it in every case: if
// neither the old nor the new module has a stored row, both uuids are empty and count as equal.
// Choosing the current tab again returns early and so keeps what was typed.
void SeriesSettingsScreenState::selectTab(int index) {
  if (index == tabIndex || index < 0 || index >= static_cast<int>(tabs().size())) return;
  resetForm();
  tabIndex = index;
  // -1 stands for a tab without documents; otherwise its first document is chosen.
  documentIndex = tabs()[static_cast<size_t>(index)].children.empty() ? -1 : 0;
  if (bloc_) bloc_->add<series::FetchSettings>(moduleCode().toStdString());
}

void SeriesSettingsScreenState::selectDocument(int index) {
  if (index == documentIndex || index < 0) return;
  const SeriesSettingDetail& tab = tabs()[static_cast<size_t>(tabIndex)];
  // This also refuses every index on a tab without documents.
  if (index >= static_cast<int>(tab.children.size())) return;
  resetForm();
  documentIndex = index;
  if (bloc_) bloc_->add<series::FetchSettings>(moduleCode().toStdString());
}

// Clears the fields only. fetchedSetting and lastShownUuid_ stay as they are until the next
// showFetched().
void SeriesSettingsScreenState::resetForm() {
  prefix.set({});
  startNumber.set({});
  suffix.set({});
  yearStyle.set({});
  monthStyle.set({});
  displayStyle.set({});
  styleList();
}

// Runs each time the form is built, but writes the fields only if the row's uuid differs from the
// last one shown. After the first save of a new series the uuid goes from empty to a real one, so
// the stored values are shown; after an update it is the same and the fields stay. A missing uuid
// and an empty one are treated alike.
void SeriesSettingsScreenState::showFetched(const db::Txn_series_setting& row) {
  fetchedSetting = row;
  const std::string shown = lastShownUuid_.value_or("");
  if (row.uuid.value_or("") != shown) {
    if (!row.uuid || row.uuid->empty()) {
      resetForm();
    } else {
      prefix.set(QString::fromStdString(row.prefix.value_or("")));
      startNumber.set(row.start_number ? QString::number(*row.start_number) : QString());
      suffix.set(QString::fromStdString(row.suffix.value_or("")));
      monthStyle.set(QString::fromStdString(row.month_style.value_or("")));
      yearStyle.set(QString::fromStdString(row.year_style.value_or("")));
      // The previews are brought up to date before the style is set, because a picker finds its
      // text by looking the key up in them.
      styleList();
      displayStyle.set(QString::fromStdString(row.display_style.value_or("")));
    }
  }
  lastShownUuid_ = row.uuid;
}

// This and getStartNumber() end in a slash in every case, so preview() chops it off for a last
// part; the other three getters take `last` for that.
QString SeriesSettingsScreenState::getPrefix() const {
  return (prefix().isEmpty() ? QStringLiteral("{Prefix}") : prefix()) + QLatin1Char('/');
}

QString SeriesSettingsScreenState::getStartNumber() const {
  return (startNumber().isEmpty() ? QStringLiteral("1") : startNumber()) + QLatin1Char('/');
}

QString SeriesSettingsScreenState::getSuffix(bool last) const {
  return (suffix().isEmpty() ? QStringLiteral("{Suffix}") : suffix()) + (last ? QString() : QStringLiteral("/"));
}

QString SeriesSettingsScreenState::getMonth(bool last) const {
  return styleOrPlaceholder(monthStyle(), "{Month}") + (last ? QString() : QStringLiteral("/"));
}

QString SeriesSettingsScreenState::getYear(bool last) const {
  return styleOrPlaceholder(yearStyle(), "{Year}") + (last ? QString() : QStringLiteral("/"));
}

// Builds the text part by part, with a placeholder for what is empty. For "Prefix/Number/Month",
// the values INV, 7 and Jan give "INV/7/Jan"; with all three empty the result is
// "{Prefix}/1/{Month}". A key that is not in the list gives an empty string.
QString SeriesSettingsScreenState::preview(const QString& key) const {
  const QStringList parts = key.split(QLatin1Char('/'));
  if (!displayStyleKeys().contains(key)) return {};
  QString out;
  for (int i = 0; i < parts.size(); ++i) {
    const bool last = i == parts.size() - 1;
    const QString& part = parts[i];
    if (part == QLatin1String("Prefix")) {
      out += last ? getPrefix().chopped(1) : getPrefix();
    } else if (part == QLatin1String("Number")) {
      out += last ? getStartNumber().chopped(1) : getStartNumber();
    } else if (part == QLatin1String("Suffix")) {
      out += getSuffix(last);
    } else if (part == QLatin1String("Month")) {
      out += getMonth(last);
    } else if (part == QLatin1String("Year")) {
      out += getYear(last);
    }
  }
  return out;
}

// Keeps the order of displayStyleKeys(). Setting the list is what makes an open picker redraw.
void SeriesSettingsScreenState::styleList() {
  std::vector<std::pair<QString, QString>> list;
  for (const QString& key : displayStyleKeys()) list.emplace_back(key, preview(key));
  styles.set(std::move(list));
}

// Turns a preview into the number itself by removing unfilled parts. The forms with a slash have
// to go first: "{Prefix}/1/{Month}" becomes "1/{Month}", then "1/", and the last slash is chopped
// to leave "1". Removing the bare names first would leave a slash at the front.
QString SeriesSettingsScreenState::composedNumber(const QString& preview) {
  QString text = preview;
  for (const char* part : {"{Year}/", "{Month}/", "{Prefix}/", "{Suffix}/", "{Year}", "{Month}", "{Prefix}", "{Suffix}"})
    text.remove(QString::fromLatin1(part));
  if (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return text;
}

// Returns the reason for a refusal, or an empty string once the checks are passed. Empty does not
// mean stored: the outcome arrives later as a state of the bloc.
QString SeriesSettingsScreenState::save() {
  if (displayStyle().isEmpty() || !displayStyleKeys().contains(displayStyle())) return QStringLiteral("Style not selected");
  const QString number = composedNumber(preview(displayStyle()));
  // The slashes count too. "ABCD/1/WXYZ/2022" is exactly 16 long and passes this check, while
  // "ABCD/1/WXYZ/22-23" is 17 and is refused.
  if (number.size() > kMaxSeriesLength) return QStringLiteral("Series number cannot be greater than 16");
  if (!data::validTxnNumber(number.toStdString())) return QStringLiteral("Only / and - are allowed in series");

  db::Txn_series_setting row = db::Txn_series_setting::blank();
  row.prefix = prefix().toStdString();
  row.suffix = suffix().toStdString();
  bool whole = false;
  const qlonglong start = startNumber().toLongLong(&whole);
  // An empty start number is stored as 1, the value its preview shows.
  row.start_number = whole ? start : 1;
  row.year_style = storedStyle(yearStyle());
  row.month_style = storedStyle(monthStyle());
  row.display_style = displayStyle().toStdString();
  row.module_type = moduleCode().toStdString();
  // A uuid on the fetched row decides between update and add. For an update the row's identity is
  // copied over, since the row was started from blank() and would otherwise not point at the
  // stored one.
  const bool stored = fetchedSetting && fetchedSetting->uuid && !fetchedSetting->uuid->empty();
  if (stored) {
    row.id = fetchedSetting->id;
    row.uuid = fetchedSetting->uuid;
    row.audit_uuid = fetchedSetting->audit_uuid;
    row.business_uuid = fetchedSetting->business_uuid;
    if (bloc_) bloc_->add<series::UpdateSettings>(row);
  } else if (bloc_) {
    bloc_->add<series::AddSettings>(row);
  }
  return {};
}

// ---- SeriesSettings -----------------------------------------------------------------------------

SeriesSettings::SeriesSettings(SeriesSettingsBloc* bloc, QWidget* parent)
    : QWidget(parent), bloc_(bloc), state_(new SeriesSettingsScreenState(bloc, this)) {
  setObjectName(QStringLiteral("seriesSettingsScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  tabBar_ = new QTabBar;
  tabBar_->setObjectName(QStringLiteral("seriesTabs"));
  tabBar_->setExpanding(false);
  tabBar_->setUsesScrollButtons(true);
  tabBar_->setDrawBase(false);
  tabBar_->setFont(appFont(14, QFont::DemiBold));
  tabBar_->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 10px 18px; color: %1; background: white; border: none;"
                                        " border-bottom: 2px solid transparent; }"
                                        "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
                             .arg(cssColor(AppColors::hintGrey), cssColor(AppColors::accentBlue)));
  // The tabs are added before currentChanged is connected below: QTabBar emits it for the first
  // tab added, and start() already does the first fetch.
  for (const auto& tab : SeriesSettingsScreenState::tabs()) tabBar_->addTab(tab.title);
  page->addWidget(new CustomAppBar({.title = QStringLiteral("Series Setting"), .tabBar = tabBar_}));
  page->addWidget(greyBand(1, AppColors::borderGrey));

  chips_ = new QWidget;
  chips_->setObjectName(QStringLiteral("documentChips"));
  // The documents' chips wrap to a second line in a narrow window instead of widening it.
  auto* chipRow = new FlowLayout(chips_, 4, 6);
  chipRow->setContentsMargins(16, 12, 16, 4);
  page->addWidget(chips_);

  QVBoxLayout* column = nullptr;
  QWidget* body = centredColumn(kSeriesFormWidth, 0, &column);
  formArea_ = new QWidget;
  formArea_->setObjectName(QStringLiteral("seriesForm"));
  auto* formLayout = new QVBoxLayout(formArea_);
  formLayout->setContentsMargins(0, 8, 0, 8);
  formLayout->setSpacing(0);
  column->addWidget(formArea_);
  column->addStretch(1);
  page->addWidget(scrollBody(body), 1);

  // The Save bar sits outside the scroll area, so it stays in view however long the form is. It
  // uses the same width as the form to line up with it.
  QVBoxLayout* barColumn = nullptr;
  QWidget* bar = centredColumn(kSeriesFormWidth, 0, &barColumn);
  barColumn->setContentsMargins(16, 12, 16, 16);
  QPushButton* save = formButton(QStringLiteral("Save"), QStringLiteral("saveButton"));
  barColumn->addWidget(save);
  page->addWidget(bar);

  connect(save, &QPushButton::clicked, this, [this] {
    if (!bloc_ || !bloc_->is<series::FetchedSettings>()) return;  // nothing shown to save yet
    const QString refused = state_->save();
    if (!refused.isEmpty()) showSnackBar(this, refused, SnackBarTypes::error);
  });
  // The state moves first, because buildChips() reads the new tab and document from it.
  connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
    state_->selectTab(index);
    buildChips();
  });
  if (bloc_) {
    // Connected before start(), so no state that follows the first fetch is missed. Saved and
    // failed states bring up a message, and each state also goes to buildForm().
    stateListener(*bloc_, this, [this](const StatePtr& s) {
      if (dynamic_cast<const series::SavedSettingsState*>(s.get()))
        showSnackBar(this, QStringLiteral("Settings Saved Successfully"), SnackBarTypes::success);
      if (auto* failed = dynamic_cast<const series::SettingsFailed*>(s.get()))
        showSnackBar(this, QString::fromStdString(failed->message), SnackBarTypes::error);
      buildForm(s);
    });
  }
  buildChips();
  state_->start();
  // Draws the state the bloc is in now, so the form area need not wait for the next one.
  if (bloc_) buildForm(bloc_->state());
}

void SeriesSettings::buildChips() {
  // A chip with the focus hands it to the chosen chip of the row built anew.
  const bool hadFocus = chips_->isAncestorOf(QApplication::focusWidget());
  // The focus is asked for above because after this the old chips are out of the row. One of them
  // may be running its own tap right now, which is why clearLayout must delete them later and not
  // here.
  clearLayout(chips_->layout());
  QLayout* row = chips_->layout();
  const auto& tab = SeriesSettingsScreenState::tabs()[static_cast<size_t>(state_->tabIndex)];
  chips_->setVisible(!tab.children.empty());
  for (int i = 0; i < static_cast<int>(tab.children.size()); ++i) {
    const bool selected = i == state_->documentIndex;
    auto* chip = new RoundedContainerWithText(tab.children[static_cast<size_t>(i)].title, selected,
                                                selected ? 0xFFE6F1F8 : AppColors::borderGrey,
                                                selected ? AppColors::accentBlue : AppColors::hintGrey, [this, i] {
                                                  // Tapping the chosen chip changes nothing, so the
                                                  // fields are not cleared and the row is not built
                                                  // again.
                                                  if (i == state_->documentIndex) return;
                                                  state_->selectDocument(i);
                                                  buildChips();
                                                });
    row->addWidget(chip);
    // Shown once the layout has placed it: the focus is given then.
    if (selected && hadFocus) QTimer::singleShot(0, chip, [chip] { chip->setFocus(Qt::TabFocusReason); });
  }
}

// Saving and fetching show a spinner, FetchedSettings shows the form, and other states leave the
// area empty. The bloc follows its saved and failed states with FetchedSettings, so that gap is
// filled at once.
void SeriesSettings::buildForm(const StatePtr& s) {
  auto* layout = static_cast<QVBoxLayout*>(formArea_->layout());
  clearLayout(layout);
  if (!s) return;
  auto busy = [layout](const QString& text) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("busy"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 80, 0, 80);
    column->setSpacing(12);
    auto* spinner = new Spinner(box);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    if (!text.isEmpty()) {
      auto* label = new QLabel(text, box);
      label->setObjectName(QStringLiteral("busyText"));
      setTextStyle(label, AppText::link.weighted(QFont::Bold));
      column->addWidget(label, 0, Qt::AlignHCenter);
    }
    layout->addWidget(box);
  };
  if (dynamic_cast<const series::SavingSettings*>(s.get())) return busy(QStringLiteral("Saving Settings details"));
  if (dynamic_cast<const series::FetchingSettings*>(s.get())) return busy({});
  auto* fetched = dynamic_cast<const series::FetchedSettings*>(s.get());
  if (!fetched) return;

  // Has to come before the fields are made, so that they start out with the values of this row.
  state_->showFetched(fetched->setting);
  SeriesSettingsScreenState& st = *state_;
  addFormRow(layout, boundTextField(QStringLiteral("Prefix"), QStringLiteral("Enter Prefix"), st.prefix, {.maxLength = 4}));
  addFormRow(layout, boundTextField(QStringLiteral("Start Number"), QStringLiteral("Enter Start Number"), st.startNumber,
                        {.keyboardType = KeyboardType::number}));
  addFormRow(layout, boundTextField(QStringLiteral("Suffix"), QStringLiteral("Enter Suffix"), st.suffix, {.maxLength = 4}));
  auto styleDrop = [](const QString& name, Rx<QString>& value, const QStringList& items) {
    QWidget* holder = boundDropDown(value, {.hintText = name, .items = items, .isFloatingLabel = true, .labelPadding = 12});
    holder->setObjectName(name);
    return holder;
  };
  addFormRow(layout, styleDrop(QStringLiteral("Year"), st.yearStyle, SeriesSettingsScreenState::yearStyles()));
  addFormRow(layout, styleDrop(QStringLiteral("Month"), st.monthStyle, SeriesSettingsScreenState::monthStyles()));

  // The style picker: one entry per display style showing its preview; choosing selects the key.
  auto* picker = new QWidget;
  picker->setObjectName(QStringLiteral("Style*"));
  auto* pickerLayout = new QVBoxLayout(picker);
  pickerLayout->setContentsMargins(0, 0, 0, 0);
  // Replaces only the drop-down inside the picker. Typing a prefix changes all previews, yet the
  // edits stay in place and keep the focus.
  auto place = [this, picker, pickerLayout] {
    clearLayout(pickerLayout);
    const auto& styles = state_->styles();
    QStringList previews;
    QString shown;
    for (const auto& [key, preview] : styles) {
      previews << preview;
      if (key == state_->displayStyle()) shown = preview;
    }
    // The drop-down deals in preview texts while displayStyle holds a key, so the choice is looked
    // up in the list again. Setting the key runs place() and replaces this very drop-down during
    // its callback, again relying on the late deletion in clearLayout.
    pickerLayout->addWidget(new CustomDropDown({.value = shown,
                                                .hintText = QStringLiteral("Style*"),
                                                .onChanged =
                                                    [this](const QString& chosen) {
                                                      for (const auto& [key, preview] : state_->styles())
                                                        if (preview == chosen) return state_->displayStyle.set(key);
                                                    },
                                                .items = previews},
                                               picker));
  };
  place();
  // The listeners are tied to the picker and not to the screen: place() holds plain pointers to
  // the picker and its layout, and both are replaced whenever the form is built again.
  st.styles.listen(picker, [place](const auto&) { place(); });
  st.displayStyle.listen(picker, [place](const QString&) { place(); });
  addFormRow(layout, picker);
}

void registerSeriesSettingsRoute(RouteTable& table) {
  table.add(QString::fromLatin1(routes::seriesSettings), [](const QVariant&, RouteContext&) -> QWidget* {
    AppScope* scope = rootScope();
    // Without a bloc the screen still opens with its tabs and chips, but the form area stays empty
    // and Save does nothing.
    return new SeriesSettings(scope ? scope->find<SeriesSettingsBloc>() : nullptr);
  });
}

}  // namespace kv::app
