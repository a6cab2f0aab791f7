/*
 * Shows one page with two stacked views, a scrolling column of rows and a busy view, and switches
 * between them by the states the bloc sends. A tap adds an event to the bloc and changes nothing
 * on the page by itself; the answer comes back as a state. Loading notes the focused row and shows
 * the busy view, a finished job shows its message and asks for the list again, a conflict opens a
 * question, and other states rebuild the rows from the bloc's list. Picking a backup goes through
 * a chain of questions before the restore event is added.
 */
#include "backup/restore_screen.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "backup/restore_backup_bloc.h"
#include "data/session.h"
#include "login/login_bloc.h"
#include "login/sign_in_widgets.h"
#include "shell/formats.h"
#include "shell/navigator.h"
#include "shell/regions.h"
#include "platform/key_value_store.h"
#include "shell/routes.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/chrome.h"

namespace kv::app::backup {

namespace {

// A row with an icon, a title and a smaller line below it; a click, Enter or Space runs `onTap`.
// The rows of one column are walked by Up and Down too, as a list's rows are.
class TapRow : public QWidget {
 public:
  // An empty `onTap` gives a row that only shows text: arrow cursor, no focus, and left out when
  // the keys walk the column. The title doubles as the accessible name, by which RestoreScreen
  // finds the row again after the rows have been rebuilt.
  TapRow(const QString& icon, const QString& title, const QString& subtitle, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), onTap_(std::move(onTap)) {
    // The member is tested here and below because the parameter of nearly the same name has
    // already been moved from.
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    auto* picture = new QLabel(this);
    picture->setPixmap(svgPixmap(iconPath(icon), QSize(28, 28), argb(AppColors::accentBlue)));
    row->addWidget(picture);
    row->addSpacing(12);
    auto* texts = new QVBoxLayout;
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("rowTitle"));
    heading->setFont(appFont(16, QFont::Medium));
    texts->addWidget(heading);
    if (!subtitle.isEmpty()) {
      auto* below = new QLabel(subtitle, this);
      below->setObjectName(QStringLiteral("rowSubtitle"));
      setTextStyle(below, AppText::caption.sized(13));
      texts->addWidget(below);
    }
    row->addLayout(texts, 1);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The widget that took the press also gets the release, wherever the pointer is by then, so
    // dragging off the row before letting go runs nothing.
    if (onTap_ && rect().contains(event->position().toPoint())) onTap_();
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Keys of the numeric keypad carry KeypadModifier, so it is masked out; with Ctrl, Alt or
    // Shift held the key goes on to the base class instead.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && onTap_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
      onTap_();
      return;
    }
    const int key = event->key();
    if (plain && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End)) {
      // The row above or below in the same column; Home and End, its first and last.
      std::vector<TapRow*> rows;
      // Rows are found among the siblings, so the walk works only while the rows of a column share
      // one parent widget. The visibility test drops old rows that rebuild() has hidden but that
      // are not deleted yet.
      if (QWidget* column = parentWidget())
        for (QObject* child : column->children())
          if (auto* row = dynamic_cast<TapRow*>(child); row && row->isVisible() && row->focusPolicy() != Qt::NoFocus) rows.push_back(row);
      // children() does not promise the order on screen, so the rows are put in order by their
      // height in the column.
      std::sort(rows.begin(), rows.end(), [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
      const auto at = std::find(rows.begin(), rows.end(), this);
      if (at == rows.end()) return;
      // The walk does not wrap: Up on the first row and Down on the last leave the focus where it
      // is. The key still counts as handled, so it does not travel on to the scroll area.
      if (key == Qt::Key_Up && at != rows.begin()) (*(at - 1))->setFocus(Qt::TabFocusReason);
      if (key == Qt::Key_Down && at + 1 != rows.end()) (*(at + 1))->setFocus(Qt::TabFocusReason);
      if (key == Qt::Key_Home) rows.front()->setFocus(Qt::TabFocusReason);
      if (key == Qt::Key_End) rows.back()->setFocus(Qt::TabFocusReason);
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> onTap_;
};

}  // namespace

// The listener is attached before GetLocalBackUp is added, so that the states it leads to reach
// the page. The rebuild() in between draws whatever list the bloc already holds.
RestoreScreen::RestoreScreen(RestoreBackupBloc& bloc, bool inApp, QWidget* parent)
    : QWidget(parent), bloc_(bloc), inApp_(inApp), stack_(new QStackedLayout), busy_(new BusyView) {
  setObjectName(QStringLiteral("restoreScreen"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  auto* bar = new CustomAppBar({.title = title(), .onBack = [this] { back(); }, .centerTitle = true}, this);
  page->addWidget(bar);
  page->addLayout(stack_);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  content_ = centredColumn(nullptr, &column_);
  column_->setContentsMargins(16, 16, 16, 16);
  scroll->setWidget(content_);
  stack_->addWidget(scroll);
  stack_->addWidget(busy_);

  stateListener(bloc_, this, [this](const StatePtr& state) {
    if (auto* loading = dynamic_cast<const LoadingState*>(state.get())) {
      // Must come before the view is switched: hiding the rows makes Qt move the focus away, and
      // the row that had it could no longer be told.
      holdFocusedRow();
      busy_->setMessage(QString::fromStdString(loading->message));
      stack_->setCurrentWidget(busy_);
      return;
    }
    // Index 0 is the scroll area, which was added to the stack first; giveFocusBack() tests for
    // the same index.
    stack_->setCurrentIndex(0);
    if (auto* done = dynamic_cast<const DataRestoredBackedUpState*>(state.get())) {
      showSnackBar(nullptr, QString::fromStdString(done->message), SnackBarTypes::success);
      // The focus is not given back yet. The note made by holdFocusedRow() stays until the list
      // has been read again and the rows are rebuilt in the last branch.
      bloc_.add<GetLocalBackUp>(userUuid());
    } else if (auto* error = dynamic_cast<const ErrorState*>(state.get())) {
      // An error leaves the rows as they were, so there is no rebuild and the focus can go back to
      // the same row.
      showSnackBar(nullptr, QString::fromStdString(error->message), SnackBarTypes::error);
      giveFocusBack();
    } else if (auto* conflict = dynamic_cast<const BackupConflictState*>(state.get())) {
      holding_ = false;  // the question takes the focus, and gives it back as it closes
      askWhichBookToKeep(conflict->conflict);
    } else {
      rebuild();
      giveFocusBack();
    }
  });
  rebuild();
  bloc_.add<GetLocalBackUp>(userUuid());
}

QString RestoreScreen::title() const { return inApp_ ? QStringLiteral("Backup & Restore") : QStringLiteral("Restore"); }

// Inside the application the uuid comes from the session, during onboarding from the key-value
// store. If it is missing there, the result is an empty string, which is passed on to
// GetLocalBackUp as it is.
std::string RestoreScreen::userUuid() const {
  if (inApp_) return kv::data::currentUser().uuid.value_or("");
  return kv::platform::keyValueStore()->getString(login::keys::userUUID).value_or("");
}

// Empties the column and fills it anew from the bloc's list, so pointers to rows do not stay valid
// across a call; the focus is therefore remembered by title and place.
void RestoreScreen::rebuild() {
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      // Hidden at once because deletion comes later: tapRows() and the key walk tell a row on its
      // way out by its being hidden. deleteLater() also keeps a row alive if the rebuild is
      // reached from within its own `onTap_`.
      old->hide();
      old->deleteLater();
    }
    // takeAt() hands the layout item to the caller. Deleting it does not delete its widget, and
    // the stretch at the end has no widget at all.
    delete item;
  }
  // The common parent of headings, dividers and rows; the Up and Down walk in TapRow relies on it.
  QWidget* host = column_->parentWidget();
  auto heading = [&](const char* icon, const char* text) {
    auto* row = new QWidget(host);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    auto* picture = new QLabel(row);
    picture->setPixmap(svgPixmap(iconPath(QString::fromLatin1(icon)), QSize(32, 32), argb(AppColors::accentBlue)));
    layout->addWidget(picture);
    auto* label = new QLabel(QString::fromLatin1(text), row);
    label->setFont(appFont(18, QFont::DemiBold));
    layout->addWidget(label, 1);
    column_->addWidget(row);
    column_->addWidget(new CustomDivider(host));
  };
  if (inApp_) {
    heading("cloud_upload", "Backup your data");
    column_->addWidget(new TapRow(QStringLiteral("cloud"), QStringLiteral("Backup data to our cloud"),
                                  QStringLiteral("Make sure you are connected to the internet"),
                                  [this] {
                                    // The user is read at the tap, not when the row is made; an
                                    // absent mobile number goes out as an empty string.
                                    bloc_.add<MakeBackup>(BackupTypes::cloud,
                                                          kv::data::currentUser().mobile.value_or(""));
                                  },
                                  host));
    column_->addWidget(new CustomDivider(host));
    column_->addWidget(new TapRow(QStringLiteral("phone"), QStringLiteral("Backup data in your device"),
                                  QStringLiteral("This will get deleted if you uninstall the app"),
                                  [this] { bloc_.add<MakeBackup>(BackupTypes::local, ""); }, host));
    column_->addWidget(new CustomDivider(host));
  }
  heading("cloud_download", "Bring your data from");
  const auto& entries = bloc_.list();
  for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
    // Dividers go between entries: three entries get two here, and the one after the loop closes
    // the list.
    if (i > 0) column_->addWidget(new CustomDivider(host));
    const FileDetail& entry = entries[static_cast<size_t>(i)];
    // The row keeps the index, not the entry, because the bloc's list may change while the row
    // exists. tapEntry() checks the index against the list as it is at the tap.
    auto* row = new TapRow(entry.icon, entry.title, entry.subtitle, [this, i] { tapEntry(i); }, host);
    row->setObjectName(QStringLiteral("backupEntry"));
    column_->addWidget(row);
  }
  column_->addWidget(new CustomDivider(host));
  column_->addStretch(1);
}

namespace {

// The rows of the page that run something, top to bottom.
std::vector<QWidget*> tapRows(QWidget* content) {
  std::vector<QWidget*> rows;
  for (auto* w : content->findChildren<QWidget*>())
    // (Rows going are hidden by the program; rows just made show a turn later.)
    if (auto* row = dynamic_cast<TapRow*>(w);
        row && !(row->isHidden() && row->testAttribute(Qt::WA_WState_ExplicitShowHide)) && row->focusPolicy() != Qt::NoFocus)
      rows.push_back(row);
  // y() is relative to the parent, which the rows share, so this is the order on screen once the
  // layout has placed them.
  std::sort(rows.begin(), rows.end(), [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
  return rows;
}

}  // namespace

void RestoreScreen::holdFocusedRow() {
  // Held already: the work goes on in steps (the backup, then the list read again), and the
  // focus has meanwhile gone wherever the rows hidden under the progress passed it.
  if (holding_) return;
  // Focus in the app bar or elsewhere outside the column is not noted, and giveFocusBack() then
  // does nothing.
  auto* row = dynamic_cast<TapRow*>(QApplication::focusWidget());
  if (!row || !content_->isAncestorOf(row)) return;
  const std::vector<QWidget*> rows = tapRows(content_);
  heldRow_ = row->accessibleName();
  // Counted from 0, so the third row is place 2. It is the fallback for when no row with the noted
  // title is left.
  heldPlace_ = static_cast<int>(std::find(rows.begin(), rows.end(), row) - rows.begin());
  // The count of user actions at this moment; a different count later means that the user has done
  // something in the meantime.
  heldAt_ = userActions();
  holding_ = true;
}

// Tries on the next turn of the event loop, then up to 50 more times 20 ms apart, about a second
// in all, until the new rows are visible.
void RestoreScreen::giveFocusBack(int tries) {
  if (!holding_) return;
  // Once the rows made now are shown (a widget added to a shown page shows a turn later).
  QTimer::singleShot(tries == 0 ? 0 : 20, this, [this, tries] {
    // Work may have begun again before the timer fired. The note is then kept, for the state that
    // ends that work.
    if (!holding_ || stack_->currentIndex() != 0) return;
    // A key or click made while the work ran leaves the focus where the user put it.
    if (userActions() != heldAt_) {
      holding_ = false;
      return;
    }
    const std::vector<QWidget*> rows = tapRows(content_);
    if (rows.empty() || !rows.front()->isVisible()) {
      if (tries < 50) giveFocusBack(tries + 1);
      return;
    }
    holding_ = false;
    QWidget* target = nullptr;
    for (QWidget* row : rows)
      if (row->accessibleName() == heldRow_) target = row;
    // The noted title is gone, so the place is used, held within the list: place 4 with three rows
    // left becomes 2, the last row. The list is not empty here, so the upper bound is at least 0.
    if (!target) target = rows[static_cast<size_t>(std::clamp(heldPlace_, 0, static_cast<int>(rows.size()) - 1))];
    target->setFocus(Qt::OtherFocusReason);
  });
}

// The answer goes to the bloc as a bool: false keeps the cloud backup, true keeps this computer's
// book.
void RestoreScreen::askWhichBookToKeep(const BackupConflict& conflict) {
  const QString business =
      conflict.businessName.empty() ? QStringLiteral("your business") : QString::fromStdString(conflict.businessName);
  // The leading " on " belongs to the date, so the sentence reads properly when the time is
  // unknown and this is empty.
  const QString when =
      conflict.backedUpAt ? QStringLiteral(" on ") + formatDateMillis(*conflict.backedUpAt, dateAndTimeFormat) : QString();
  // Both values go in through one arg() call, which fills the places in a single pass; a business
  // name that contains "%2" is not filled in again.
  showChoices(this, QStringLiteral("The cloud backup has changed"),
              QStringLiteral("Another computer backed up the book of %1 to the cloud%2, after this computer last "
                             "restored or backed up. Which book do you want to keep in the cloud?\n\nKeeping this "
                             "computer's book brings the cloud backup here first, among the earlier books below.")
                  .arg(business, when),
              {Choice{QStringLiteral("Keep the cloud backup"), [this] { bloc_.add<ResolveBackupConflict>(false); }},
               Choice{QStringLiteral("Keep this computer's book"), [this] { bloc_.add<ResolveBackupConflict>(true); }}});
}

// The questions are tried from the most specific to the general one, and the first that fits is
// the only one asked. An entry without a file is the cloud backup.
void RestoreScreen::tapEntry(int index) {
  const auto& entries = bloc_.list();
  if (index < 0 || index >= static_cast<int>(entries.size())) return;
  // A copy, as the answers below run with it and must not depend on the bloc's list staying
  // unchanged.
  const auto file = entries[static_cast<size_t>(index)].file;
  const LocalBook& local = bloc_.localBook();
  // A backup file of this computer holds the book as it was when the file was written: a change
  // made after it is not in it (its time unknown, none is taken to be).
  std::optional<std::int64_t> fileWritten;
  if (file) {
    // With an error code the call does not throw; if the file cannot be read, its time stays
    // unknown.
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(*file, ec);
    // The epoch of file_clock is up to the implementation, so the time is converted to the system
    // clock first; only then can its milliseconds be compared with `changedAt`.
    if (!ec)
      fileWritten = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::file_clock::to_sys(written).time_since_epoch())
                        .count();
  }
  const QString business =
      local.businessName.empty() ? QStringLiteral("your business") : QString::fromStdString(local.businessName);
  // The answers to a warning about this computer's book: keep it (Cancel inside the application) or
  // restore the backup over it.
  const auto keepOrRestore = [this, file] {
    std::vector<Choice> choices;
    // Cancel has an empty action and adds no event, while keeping the book during onboarding is an
    // event of its own.
    if (inApp_)
      choices.push_back(Choice{QStringLiteral("Cancel"), {}});
    else
      choices.push_back(Choice{QStringLiteral("Keep this computer's book"), [this] { bloc_.add<KeepLocalBook>(); }});
    choices.push_back(Choice{QStringLiteral("Restore"), [this, file] { bloc_.add<RestoreBackup>(file); }});
    return choices;
  };
  // With a change at 2000, a file written at 1000 or at an unknown time brings this warning; one
  // written at 2000 does not, and the later questions are tried. A `changedAt` of 0 never warns.
  if (file && local.usersBook && local.changedAt > 0 && (!fileWritten || *fileWritten < local.changedAt)) {
    // The book here was changed after this backup was made: said of this backup before it is replaced.
    std::vector<Choice> choices = keepOrRestore();
    const QString changed = formatDateMillis(local.changedAt, dateAndTimeFormat);
    showChoices(this, QStringLiteral("This computer's book has changes that are not in this backup"),
                (fileWritten ? QStringLiteral("The book of %1 on this computer was changed up to %2, after this backup "
                                              "was made on %3. ")
                                   .arg(business, changed, formatDateMillis(*fileWritten, dateAndTimeFormat))
                             : QStringLiteral("The book of %1 on this computer was changed up to %2, and those changes "
                                              "may not be in this backup. ")
                                   .arg(business, changed)) +
                    QStringLiteral("Restoring puts the backup in its place; this computer's book stays among the "
                                   "earlier books in Backup & Restore."),
                std::move(choices));
    return;
  }
  // The cloud entry has no file time to compare, so the flag kept with the local book decides.
  if (!file && local.unsentChanges) {
    // The book here has work the cloud backup does not hold: said plainly before it is replaced.
    std::vector<Choice> choices = keepOrRestore();
    showChoices(this, QStringLiteral("This computer's book has changes that are not in the cloud backup"),
                QStringLiteral("The book of %1 on this computer was changed up to %2, and those changes are not in "
                               "the cloud backup. Restoring puts the backup in its place; this computer's book "
                               "stays among the earlier books in Backup & Restore.")
                    .arg(business, formatDateMillis(local.changedAt, dateAndTimeFormat)),
                std::move(choices));
    return;
  }
  if (local.othersUnsentWork) {
    // Another account's work that never reached its cloud backup: kept aside for its owner, and
    // said so before anything is replaced.
    showQuestion(this, QStringLiteral("Restore this backup?"),
                 QStringLiteral("This computer holds unsent work of another account; it will be kept aside for them"),
                 QStringLiteral("Cancel"), QStringLiteral("Restore"), [this, file] { bloc_.add<RestoreBackup>(file); });
    return;
  }
  showQuestion(this, QStringLiteral("Restore this backup?"),
               QStringLiteral("The data on this computer will be replaced by the backup. "
                              "A copy of the current data is kept beside it."),
               QStringLiteral("Cancel"), QStringLiteral("Restore"),
               [this, file] { bloc_.add<RestoreBackup>(file); });
}

void RestoreScreen::back() {
  Navigator* navigator = Navigator::of(this);
  if (inApp_) {
    if (navigator) navigator->pop();
    return;
  }
  // The onboarding keys are removed before the login page replaces the pages, and even when no
  // navigator is found.
  login::removeOnboardingKeys();
  if (navigator) navigator->replaceAll(QString::fromLatin1(routes::login));
}

}  // namespace kv::app::backup
