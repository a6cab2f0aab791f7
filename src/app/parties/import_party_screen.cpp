/*
 * Shows the two pages of the party import, the import screen and its result, as views over their
 * controllers. ImportPartyScreen keeps an app bar and one exchangeable body: rebuild() fills it
 * with the steps and the upload button, or with bar, counts and Cancel, according to the
 * controller's isBusy. Between rebuilds showProgress() writes each progress report into the busy
 * body. Clicks and Esc go to the controller, whose observed values bring the change back to the
 * screen. ImportPartyResult is built once from numbers its controller already holds, and its cards
 * copy a result file to the documents before opening it.
 */
#include "parties/import_party_screen.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "parties/party_views.h"
#include "widgets/flow_layout.h"
#include "shell/screen_type.h"
#include "shell/theme.h"
#include "widgets/chrome.h"

namespace kv::app {

using partyimport::groupedCount;

namespace {
QLabel* wrappedLabel(const QString& text, const TextStyle& style) {
  auto* l = textLabel(text, style);
  l->setWordWrap(true);
  return l;
}
}  // namespace

ImportPartyScreen::ImportPartyScreen(ImportPartyController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("importPartyScreen"));
  controller_->view = this;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new CustomAppBar({.title = QStringLiteral("Import Party")}));
  // The value passed is ignored, because rebuild() asks the controller itself; both ways into
  // rebuild() thus go by the same state.
  controller_->isBusy.listen(this, [this](bool) { rebuild(); });
  controller_->progress.listen(this, [this](const partyimport::Progress& p) { showProgress(p); });
  // The first body is built here and not left to a change of isBusy: an import may be running
  // already when the screen opens, and the busy body is then the first one.
  rebuild();
}

// Writes one report into the busy body; it builds nothing, so it may be called at any time. With
// 1200 rows read, 1150 accepted and 500 written, the text while storing is "Rows read: 1,200
// Saving parties: 500 of 1,150".
void ImportPartyScreen::showProgress(const partyimport::Progress& progress) {
  // The widget pointers are QPointers: null until a busy body is first built, and null again once
  // that body is deleted. A report arriving while the steps are shown ends here, or writes
  // harmlessly into a hidden body that awaits its deletion.
  if (!bar_) return;
  // Until the share read is known the bar runs without an end; before the first row it is empty.
  const int percent = progress.percent();
  if (percent < 0 && progress.read == 0) {
    bar_->setRange(0, 100);
    bar_->setValue(0);
  } else if (percent < 0) {
    // A QProgressBar whose minimum and maximum are both 0 shows a moving busy indicator instead of
    // a share.
    bar_->setRange(0, 0);
  } else {
    // The range is set again each time, because an earlier report may have left it at 0 to 0, and
    // the bar would then go on running whatever the value.
    bar_->setRange(0, 100);
    bar_->setValue(percent);
  }
  if (!counts_) return;
  // While the file is read, the rows read; then the parties written of those accepted, which
  // are kept only once the last is written.
  if (progress.storing)
    counts_->setText(QStringLiteral("Rows read: %1    Saving parties: %2 of %3")
                         .arg(groupedCount(progress.read), groupedCount(progress.stored), groupedCount(progress.accepted)));
  else
    counts_->setText(QStringLiteral("Rows read: %1").arg(groupedCount(progress.read)));
  // Once the parties are being kept nothing can stop them: the Cancel is withdrawn, and the
  // keyboard it had stays on this screen (where Esc is told it is too late), not on the next stop.
  if (progress.committing && cancel_ && !cancel_->isHidden()) {
    // setFocus() from code works whatever the focus policy, so the screen can hold the keyboard
    // although it sets no policy. It must come before the hide, when Qt would pass the focus on by
    // itself.
    if (cancel_->hasFocus()) setFocus(Qt::OtherFocusReason);
    // Once the button is hidden, later reports skip this block. The test is isHidden() and not
    // isVisible(), which is also false while only a parent is hidden and would leave the Cancel in
    // place on a screen not shown at that moment.
    cancel_->hide();
    if (finishing_) finishing_->show();
  }
}

// Exchanges the whole body for the one that fits isBusy. Nothing is carried over from the old
// body: the busy one takes its numbers from the controller's current progress.
void ImportPartyScreen::rebuild() {
  // The cast relies on the constructor having given this widget a QVBoxLayout; another kind of
  // layout there needs a change here.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  QWidget* old = body_;
  // The new body takes the place of the old; when the keyboard was in the old one it goes to
  // `stop` of the new before the old goes (the focus never lost on the way).
  const bool hadFocus = old && QApplication::focusWidget() && old->isAncestorOf(QApplication::focusWidget());
  const auto replaceBody = [&](QWidget* next, QWidget* stop) {
    body_ = next;
    layout->addWidget(next, 1);
    if (hadFocus && isVisible()) {
      // Shown explicitly, since a layout shows a child added to a visible parent only later, and a
      // widget not yet visible cannot take the focus at once.
      next->show();
      stop->setFocus(Qt::OtherFocusReason);
    }
    // The first call, from the constructor, has no body to remove.
    if (!old) return;
    layout->removeWidget(old);
    old->hide();  // gone at once, not when the deletion comes round
    // Not deleted directly: rebuild() can run inside the clicked signal of a button in the old
    // body, such as "Upload File" starting an import, and that button must outlive its own signal.
    old->deleteLater();
  };
  if (controller_->isBusy()) {
    auto* next = new QWidget;
    auto* centre = new QVBoxLayout(next);
    centre->addStretch(1);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("loadingIndicator"));
    bar->setTextVisible(false);
    bar->setFixedSize(240, 4);
    centre->addWidget(bar, 0, Qt::AlignCenter);
    // What the bar stands for: rows read from the file and parties stored of those accepted.
    auto* counts = textLabel(QString(), AppText::body);
    counts->setObjectName(QStringLiteral("importCounts"));
    counts->setAlignment(Qt::AlignCenter);
    centre->addWidget(counts, 0, Qt::AlignCenter);
    centre->addSpacing(16);
    auto* cancel = new TextButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelImport"));
    // The click changes nothing on the screen by itself; the steps return when isBusy turns false.
    connect(cancel, &QPushButton::clicked, this, [this] { controller_->cancelImport(); });
    centre->addWidget(cancel, 0, Qt::AlignCenter);
    auto* finishing = textLabel(QStringLiteral("The parties are being saved. It is too late to cancel."), AppText::body);
    finishing->setObjectName(QStringLiteral("importFinishing"));
    finishing->setAlignment(Qt::AlignCenter);
    finishing->hide();
    centre->addWidget(finishing, 0, Qt::AlignCenter);
    centre->addStretch(1);
    // Set before showProgress() below, which reaches the widgets only through these members; they
    // still point to the previous busy body, or to nothing, until now.
    bar_ = bar;
    counts_ = counts;
    cancel_ = cancel;
    finishing_ = finishing;
    replaceBody(next, cancel);
    // Brings the new body up to date without waiting for the next report. A screen opened while
    // the parties are being kept thus starts with the Cancel withdrawn and the notice shown.
    showProgress(controller_->progress());
    if (hadFocus) return;
    // The keyboard goes to "Cancel", the one thing to do here, once it shows (the file chooser
    // has just closed); not out of a question or a list that has it meanwhile.
    QTimer::singleShot(0, cancel, [cancel] {
      // Judged when the timer fires, not when it is set, as a menu or question may have opened in
      // between. The button is also the timer's context, so the call is dropped if the button is
      // deleted first.
      if (!cancel->isVisible() || QApplication::activePopupWidget() || QApplication::activeModalWidget()) return;
      // The focus may sit on a field deep inside an overlay, so every parent is tried up to the
      // top.
      for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (qobject_cast<DialogOverlay*>(w)) return;
      cancel->setFocus(Qt::OtherFocusReason);
    });
    return;
  }
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 24);
  column->setSpacing(12);
  column->addWidget(new CustomDivider);
  auto* steps = new QWidget;
  auto* stepsColumn = new QVBoxLayout(steps);
  stepsColumn->setContentsMargins(16, 8, 16, 8);
  stepsColumn->setSpacing(12);
  auto* sample = new TextButton(QStringLiteral("Download Sample"));
  sample->setObjectName(QStringLiteral("downloadSample"));
  connect(sample, &QPushButton::clicked, this, [this] { controller_->downloadSample(); });
  stepsColumn->addWidget(
      stepCard(1, QStringLiteral("Create or Download Excel file (xlsx or xls) with the following format."), sample));
  stepsColumn->addWidget(stepCard(2, QStringLiteral("Fill the Party Details in Template")));
  stepsColumn->addWidget(
      stepCard(3, QStringLiteral("Upload the file by clicking on the  Upload File Button & complete the import")));
  stepsColumn->addWidget(stepCard(4, QStringLiteral("In case of Error: Download  the Error file, Verify & validate the details")));
  // The steps get four of six parts of the width, up to 720 pixels. At a width of 900 they take
  // 600 with 150 on either side; at 1200 their share of 800 is cut to 720 and the sides grow to
  // 240.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  steps->setMaximumWidth(720);
  centred->addWidget(steps, 4);
  centred->addStretch(1);
  column->addLayout(centred);

  auto* upload = new QPushButton(QStringLiteral("Upload File"));
  upload->setObjectName(QStringLiteral("uploadFile"));
  upload->setIcon(svgIcon(iconPath(QStringLiteral("upload_icon")), QSize(20, 20), argb(AppColors::accentBlue)));
  upload->setCursor(Qt::PointingHandCursor);
  upload->setFixedSize(200, 48);
  upload->setFont(appFont(15, QFont::DemiBold));
  upload->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: white; border: 1px solid %1; border-radius: 8px; }"
                                       "QPushButton:hover { background: #F2F8FC; }")
                            .arg(cssColor(AppColors::accentBlue)));
  connect(upload, &QPushButton::clicked, this, [this] { controller_->pickExcelFile(); });
  column->addWidget(upload, 0, Qt::AlignHCenter);
  column->addStretch(1);
  scroll->setWidget(content);
  replaceBody(scroll, upload);
}

// Receives the keys that the focused child does not use. The keypad modifier is masked out before
// the comparison, so it does not matter, while Esc with Shift, Ctrl or Alt is passed on.
void ImportPartyScreen::keyPressEvent(QKeyEvent* event) {
  // Esc while the import runs stops it, as "Cancel" does.
  if (controller_->isBusy() && event->key() == Qt::Key_Escape &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    controller_->cancelImport();
    // Returning without the base class leaves the event accepted, so no parent acts on the same
    // Esc.
    return;
  }
  QWidget::keyPressEvent(event);
}

// Builds a card whose heading folds and unfolds its text. `extra`, when given, is placed under the
// text, belongs to the card from then on and folds with it.
QWidget* ImportPartyScreen::stepCard(int number, const QString& text, QWidget* extra) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("stepCard"));
  setRole(card, StyleRole::card);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* heading = new QPushButton;
  heading->setObjectName(QStringLiteral("stepHeading"));
  heading->setFlat(true);
  heading->setCursor(Qt::PointingHandCursor);
  heading->setFixedHeight(44);
  setRole(heading, StyleRole::band, QStringLiteral("border-top-left-radius: 8px; border-top-right-radius: 8px; text-align: left;"));
  // The layout sits on the button itself, so the step's text and the arrow lie inside the heading.
  auto* headingRow = new QHBoxLayout(heading);
  headingRow->setContentsMargins(16, 0, 12, 0);
  headingRow->addWidget(wrappedLabel(QStringLiteral("STEP ") + QString::number(number), AppText::link.weighted(QFont::Bold)), 1);
  auto* arrow = new QLabel;
  headingRow->addWidget(arrow);
  column->addWidget(heading);
  auto* bodyWidget = new QWidget;
  auto* body = new QVBoxLayout(bodyWidget);
  body->setContentsMargins(16, 12, 16, 12);
  body->addWidget(wrappedLabel(text, AppText::body.weighted(QFont::Medium)));
  if (extra) body->addWidget(extra, 0, Qt::AlignRight);
  column->addWidget(bodyWidget);
  // Captures the two pointers by value, because the click handler keeps a copy of this lambda
  // after stepCard() has returned.
  auto setOpen = [arrow, bodyWidget](bool open) {
    bodyWidget->setVisible(open);
    QPixmap pm = svgPixmap(iconPath(QStringLiteral("arrow_drop_down")), QSize(22, 22), argb(AppColors::grey300));
    if (open) pm = pm.transformed(QTransform().rotate(180));
    arrow->setPixmap(pm);
  };
  // Called only after the body was added to the card's layout: setVisible(true) on a widget
  // without a parent would open it as a window of its own.
  setOpen(true);
  // isVisible() also depends on the parents, but a click can only come while the card is shown, so
  // here it tells whether the body is open.
  connect(heading, &QPushButton::clicked, card, [bodyWidget, setOpen] { setOpen(!bodyWidget->isVisible()); });
  return card;
}

// Reads the controller's counts, paths and notes once and does not listen for changes, so they
// must be filled in before this is built.
ImportPartyResult::ImportPartyResult(ImportPartyResultController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  setObjectName(QStringLiteral("importPartyResult"));
  controller_->view = this;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new CustomAppBar({.title = QStringLiteral("Import Party")}));
  layout->addWidget(new CustomDivider);
  auto* cards = new QWidget;
  const bool phone = AppService::deviceScreenType() == DeviceScreenType::mobile;
  // The cast gives both branches of the conditional one type, QLayout*, which the two layout
  // classes would not agree on by themselves.
  QLayout* flow = phone ? static_cast<QLayout*>(new QVBoxLayout(cards)) : new FlowLayout(cards, 16, 16, Qt::AlignVCenter);
  flow->setContentsMargins(16, 16, 16, 16);
  // The three counts belong together: 100 records with 4 errors show 100, 96 and 4, the middle one
  // being the difference.
  flow->addWidget(countCard(QStringLiteral("Total Records"), controller_->uploadedFileEntryCount,
                            controller_->uploadedFilePath, AppColors::accentBlue, AppColors::lightBlue));
  flow->addWidget(countCard(QStringLiteral("Processed Records"), controller_->processedCount(),
                            controller_->successFilePath, AppColors::successGreen, AppColors::lightGreen));
  flow->addWidget(countCard(QStringLiteral("Error Records"), controller_->errorFileEntryCount, controller_->errorFilePath,
                            AppColors::errorRed, AppColors::lightRed));
  layout->addWidget(cards);
  // The stored parties whose GSTIN names another state than their address, each with its row:
  // their place of supply is the GSTIN's state, which the user may not have meant.
  if (controller_->gstinMismatchCount > 0) {
    auto* notes = new QWidget;
    notes->setObjectName(QStringLiteral("gstinNotes"));
    auto* column = new QVBoxLayout(notes);
    column->setContentsMargins(16, 0, 16, 16);
    column->setSpacing(6);
    const int count = controller_->gstinMismatchCount;
    column->addWidget(wrappedLabel(count == 1 ? QStringLiteral("1 party has a GSTIN of another state than its address")
                                              : QStringLiteral("%1 parties have a GSTIN of another state than their address")
                                                    .arg(partyimport::groupedCount(count)),
                                   AppText::strong));
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("gstinNoteList"));
    list->addItems(controller_->gstinNotes);
    // The notes are capped at kGstinNotesListed while the count is not: 130 mismatches give 100
    // named rows and a last line "… and 30 more".
    if (count > controller_->gstinNotes.size())
      list->addItem(QStringLiteral("… and %1 more").arg(partyimport::groupedCount(count - controller_->gstinNotes.size())));
    list->setWordWrap(true);
    list->setCurrentRow(0);
    column->addWidget(list, 1);
    layout->addWidget(notes, 1);
  } else {
    // Takes the free height that the notes would fill, so that the cards stay at the top.
    layout->addStretch(1);
  }
}

// Builds one coloured card with a count, its label and a download button for the file at `path`.
// The width is fixed except on a phone, where the card follows the column.
QWidget* ImportPartyResult::countCard(const QString& text, int count, const QString& path, unsigned textColor, unsigned fill) {
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("countCard"));
  card->setProperty("label", text);
  // The #countCard selector keeps the fill and the rounded corners to the card; a bare rule would
  // pass to the labels and the button inside it.
  card->setStyleSheet(QStringLiteral("#countCard { background: %1; border-radius: 10px; }").arg(cssColor(fill)));
  if (AppService::deviceScreenType() != DeviceScreenType::mobile) card->setFixedWidth(300);
  card->setFixedHeight(120);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(20, 16, 12, 16);
  auto* top = new QHBoxLayout;
  auto* number = wrappedLabel(partyimport::groupedCount(count), AppText::strong.sized(32).weighted(QFont::Bold).in(textColor));
  number->setObjectName(QStringLiteral("countText"));
  top->addWidget(number, 1);
  auto* download = new QPushButton;
  download->setObjectName(QStringLiteral("downloadIcon"));
  download->setFlat(true);
  download->setCursor(Qt::PointingHandCursor);
  download->setIcon(svgIcon(iconPath(QStringLiteral("download_icon")), QSize(24, 24), argb(textColor)));
  download->setIconSize(QSize(24, 24));
  setRole(download, StyleRole::plainButton);
  // `path` is captured by value as it was when the card was built. Whether the file exists is
  // asked at each click, since it can disappear while the page stays open, and a missing file gets
  // its own message.
  connect(download, &QPushButton::clicked, this, [this, path] {
    if (!QFileInfo::exists(path))
      return controller_->showMessage(
          QStringLiteral("The file %1 is not there any more").arg(QDir::toNativeSeparators(path)), SnackBarTypes::error);
    // Stays empty when the cause is not known, and the message then ends without one; otherwise it
    // reads "The file could not be saved among your documents: the disk is full".
    QString why;
    const QString saved = controller_->download(path, &why);
    if (saved.isEmpty())
      return controller_->showMessage(QStringLiteral("The file could not be saved among your documents") +
                                          (why.isEmpty() ? QString() : QStringLiteral(": ") + why),
                                      SnackBarTypes::error);
    // Said first, as for the sample: without a program for workbooks, opening it shows nothing.
    controller_->showMessage(QStringLiteral("The file is saved as %1").arg(QDir::toNativeSeparators(saved)),
                             SnackBarTypes::success);
    // Opens the copy and not the result file, so changes the user makes there leave the import's
    // own file as it was. Calling an empty std::function would throw, hence the test.
    if (controller_->openFile) controller_->openFile(saved);
  });
  top->addWidget(download, 0, Qt::AlignTop);
  column->addLayout(top);
  column->addWidget(wrappedLabel(text, AppText::strong.in(textColor)));
  return card;
}

}  // namespace kv::app
