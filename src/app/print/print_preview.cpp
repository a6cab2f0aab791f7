/*
 * Shows a PDF with actions to print and share it; both screens embed PdfPreview for this. The
 * sales screen opens on a busy page while build() has the model made on the database worker, then
 * gets the bytes from the controller and passes them to showBytes(), or ends in showFailure(). The
 * journal screen is given finished bytes and shows them at once. The bytes kept in PdfPreview feed
 * the view, the printer and the saved file, so all three come from the same document.
 */
#include "print_preview.h"

#include <QBuffer>
#include <QComboBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPrintDialog>
#include <QPrinter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/scroll_keys.h"
#include "shell/ardeno_app.h"
#include "data/session.h"
#include "shell/database_worker.h"
#include "shell/metadata_bloc.h"
#include "pdf_share.h"
#include "platform/log.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/form_keys.h"

namespace kv::app::print {

// ---- BusyIndicator ----

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
  setFixedSize(40, 40);
  // A step of 12 degrees every 40 ms makes a full turn in 30 steps, about 1.2 seconds. The timer
  // ends with the widget, so its id is not kept.
  startTimer(40);
}

void BusyIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(0, 118, 188), 4, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  // drawArc counts in sixteenths of a degree, counter-clockwise, so the minus sign makes the
  // three-quarter arc turn clockwise. The inset of 4 keeps the stroke, 4 wide, inside the widget.
  p.drawArc(rect().adjusted(4, 4, -4, -4), -angle_ * 16, 270 * 16);
}

void BusyIndicator::timerEvent(QTimerEvent*) {
  angle_ = (angle_ + 12) % 360;
  update();
}

// ---- PdfPreview ----

PdfPreview::PdfPreview(QByteArray bytes, QString jobName, QString shareFileName, QWidget* parent)
    : QWidget(parent),
      bytes_(std::move(bytes)),
      jobName_(std::move(jobName)),
      shareFileName_(std::move(shareFileName)),
      document_(new QPdfDocument(this)),
      view_(new QPdfView(this)),
      format_(new QComboBox(this)),
      orientation_(new QToolButton(this)),
      notice_(new QLabel(this)) {
  // The document may read from the buffer long after load() returns, so the buffer has to stay
  // open and alive as long as the preview; being its child, it does.
  auto* buffer = new QBuffer(this);
  buffer->setData(bytes_);
  buffer->open(QIODevice::ReadOnly);
  document_->load(buffer);
  view_->setDocument(document_);
  view_->setPageMode(QPdfView::PageMode::MultiPage);
  view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  view_->setDocumentMargins(QMargins(16, 16, 16, 16));
  view_->setPageSpacing(12);

  auto* print = new QToolButton(this);
  print->setText(QStringLiteral("Print"));
  print->setIcon(QIcon::fromTheme(QStringLiteral("document-print")));
  print->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(print, &QToolButton::clicked, this, &PdfPreview::print);
  auto* share = new QToolButton(this);
  share->setText(QStringLiteral("Share"));
  share->setIcon(QIcon::fromTheme(QStringLiteral("document-save")));
  share->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  connect(share, &QToolButton::clicked, this, &PdfPreview::share);
  // chosenLayout() goes by position and takes index 1 for Letter, so the order of these items
  // matters.
  format_->addItems({QStringLiteral("A4"), QStringLiteral("Letter")});
  orientation_->setCheckable(true);
  orientation_->setText(QStringLiteral("Portrait"));
  connect(orientation_, &QToolButton::toggled, this, [this](bool landscape) {
    orientation_->setText(landscape ? QStringLiteral("Landscape") : QStringLiteral("Portrait"));
  });

  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("pdfActionBar"));
  auto* actions = new QHBoxLayout(bar);
  actions->setContentsMargins(12, 6, 12, 6);
  actions->addStretch();
  // The element type is written out because the buttons and the box are of different pointer
  // types, from which no common one is deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{print, share, format_, orientation_}) actions->addWidget(w);
  actions->addStretch();

  notice_->setObjectName(QStringLiteral("printNotice"));
  notice_->setWordWrap(true);
  notice_->setFont(appFont(14));
  notice_->setContentsMargins(16, 10, 16, 10);
  notice_->setStyleSheet(QStringLiteral("background: #FFF4E5; color: #663C00;"));
  notice_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(notice_);
  layout->addWidget(view_, 1);
  layout->addWidget(bar);

  // The pages are read by keys: the view is a Tab stop, and Up, Down, Page Up, Page Down, Home
  // and End scroll it from anywhere in the preview. The paper box changes only by its own keys
  // (opened by Enter, Space, Alt+Down or F4, then chosen): those keys scroll the pages instead of
  // turning "A4" into "Letter", and neither does the wheel over it.
  view_->setObjectName(QStringLiteral("pdfPages"));
  scrollByKeysOnPage(this, view_);
  format_->setObjectName(QStringLiteral("paperChoice"));
  // StrongFocus takes the focus by Tab and click but not by the wheel, which a combo box accepts
  // by default.
  format_->setFocusPolicy(Qt::StrongFocus);
  format_->installEventFilter(this);
}

// Sees the paper box's events before the box does. Returning true ends an event here, so a wheel
// turn is dropped and a scroll key moves the pages only; whatever reaches the base class, such as
// Enter or Alt+Down, goes on to the box.
bool PdfPreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == format_ && event->type() == QEvent::Wheel) return true;
  if (watched == format_ && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    switch (k->key()) {
      case Qt::Key_Up:
      case Qt::Key_Down:
        if (k->modifiers() & Qt::AltModifier) break;  // Alt+Down opens the list
        [[fallthrough]];
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
        scrollByKey(view_, k);
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PdfPreview::setNotice(const QString& notice) {
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
}

// isHidden() reflects the label's own hide and show, so the text is reported even before the
// preview is on screen, when isVisible() would still be false.
QString PdfPreview::notice() const { return notice_->isHidden() ? QString() : notice_->text(); }

QPageLayout PdfPreview::chosenLayout() const {
  const bool letter = format_->currentIndex() == 1;
  // "A4" keeps 2 cm margins, "Letter" 1 inch.
  const double margin = letter ? 72 : 56.69;
  // Margins are in points, 72 to the inch: 2 cm is 2 / 2.54 × 72 = 56.69. The page size is given
  // upright, and Landscape turns it.
  return QPageLayout(QPageSize(letter ? QPageSize::Letter : QPageSize::A4),
                     orientation_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
}

// The dialog works on this same printer object: it starts from the layout chosen in the bar, and
// what the user sets there is what printPdf() receives. Cancelling ends quietly, without a
// message.
void PdfPreview::print() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(jobName_);
  printer.setPageLayout(chosenLayout());
  QPrintDialog dialog(&printer, this);
  dialog.setWindowTitle(QStringLiteral("Print"));
  if (dialog.exec() != QDialog::Accepted) return;
  if (!printPdf(bytes_, printer)) showSnackBar(this, QStringLiteral("The document could not be printed"), SnackBarTypes::error, 2);
}

void PdfPreview::share() {
  const SavedFile saved = sharePdf(bytes_, shareFileName_);
  // An empty path is how sharePdf() reports failure; its error text is then shown as it stands.
  if (saved.path.isEmpty())
    showSnackBar(this, saved.error, SnackBarTypes::error, 3);
  else
    showSnackBar(this, QStringLiteral("Saved as ") + saved.path, SnackBarTypes::success, 3);
}

// ---- Sales print preview ----

namespace {

// Gives self its layout, and a widget can have only one, so each screen calls this once, from its
// constructor. The body gets all the height the bar leaves.
QWidget* screenFrame(QWidget* self, QWidget* body) {
  CustomAppBarOptions bar;
  bar.title = QStringLiteral("Print Preview");
  auto* appBar = new CustomAppBar(bar, self);
  appBar->setFixedHeight(56);
  auto* layout = new QVBoxLayout(self);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(appBar);
  layout->addWidget(body, 1);
  // Esc leaves the preview as its back arrow does, as it leaves any page opened over another.
  setFormKeys(self, {});
  return appBar;
}

// The child in the middle of the room; a label of several lines takes the room's width less a
// margin and the height its lines need there.
QWidget* centred(QWidget* child, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* l = new QVBoxLayout(holder);
  l->setContentsMargins(24, 24, 24, 24);
  l->addStretch();
  // Without an alignment the label fills the width, so its text wraps there; with one, the layout
  // would hold it to its size hint, as is wanted for the busy circle.
  if (qobject_cast<QLabel*>(child)) l->addWidget(child);
  else l->addWidget(child, 0, Qt::AlignHCenter);
  l->addStretch();
  return holder;
}

}  // namespace

// Without a root scope, or without a MetaDataBloc in it, states and decimalLimit keep the defaults
// of InvoicePrintContext.
InvoicePrintContext applicationPrintContext() {
  InvoicePrintContext context;
  context.selectedBusiness = data::selectedBusiness();
  if (AppScope* scope = rootScope()) {
    if (MetaDataBloc* bloc = scope->find<MetaDataBloc>()) {
      context.states = bloc->states;
      context.decimalLimit = bloc->decimalLimit();
    }
  }
  return context;
}

InvoiceScreen::InvoiceScreen(QString templateName, QString txnUuid, std::optional<bool> is3mm,
                             InvoiceController* controller, QWidget* parent)
    : QWidget(parent),
      templateName_(std::move(templateName)),
      txnUuid_(std::move(txnUuid)),
      is3mm_(is3mm.value_or(false)),
      controller_(controller ? controller : new InvoiceController(applicationPrintContext(), this)),
      body_(new QStackedWidget(this)) {
  // The first page added to a stacked widget becomes the current one, so the busy circle shows
  // until showBytes() or showFailure() switches. build() comes last because its results need body_
  // in place.
  body_->addWidget(centred(new BusyIndicator(this), this));
  screenFrame(this, body_);
  build();
}

// The worker's function captures copies of the context, the id and the width rather than this, so
// it touches no widget off the GUI thread. An error from the worker and an exception while the
// bytes are made end alike: details to the debug log, a plain message on the screen.
void InvoiceScreen::build() {
  if (!controller_) return;
  controller_->templateName = templateName_;
  const InvoicePrintContext context = controller_->context();
  const std::string uuid = txnUuid_.toStdString();
  const bool is3mm = is3mm_;
  DatabaseWorker::instance().run<InvoiceBuild>(
      this, [context, uuid, is3mm] { return buildInvoiceModel(context, uuid, is3mm); },
      [this](InvoiceBuild build) {
        // Checked again because the controller may have been deleted while the worker ran; the
        // QPointer is null then and the result is dropped.
        if (!controller_) return;
        controller_->takeBuild(build);
        try {
          showBytes(controller_->generatePdf(build.model), documentFileName(build.model));
          // Has to follow showBytes(), which creates the preview that carries the notice.
          if (build.model.logoLeftOut) preview_->setNotice(logoLeftOutNotice());
        } catch (const std::exception& e) {
          platform::debugLog(std::string("The print preview could not make the document: ") + e.what());
          showFailure();
        }
      },
      [this](const std::string& error) {
        platform::debugLog("The print preview could not read the document: " + error);
        showFailure();
      });
}

void InvoiceScreen::showFailure() {
  // Makes busy() false although there is still no preview.
  failed_ = true;
  auto* message = new QLabel(documentNotPrepared(), this);
  message->setObjectName(QStringLiteral("printFailure"));
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  message->setFont(appFont(16));
  // Minimum makes the height hint a lower bound, so the stretches around the label cannot squeeze
  // its lines.
  message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  QWidget* holder = centred(message, this);
  body_->addWidget(holder);
  body_->setCurrentWidget(holder);
  showSnackBar(this, message->text(), SnackBarTypes::error, 3);
}

// Passes on to the overload taking three texts, which does the joining and cleaning.
QString documentFileName(const InvoiceModel& model) {
  return documentFileName(model.documentTitle, model.documentNumber, model.documentDate);
}

// Can run again after another build(): the old preview is replaced. The stack only lets go of a
// removed widget without deleting it, hence the deleteLater(). pdfReady is emitted once the new
// preview is the current page.
void InvoiceScreen::showBytes(const QByteArray& bytes, const QString& fileName) {
  if (preview_) {
    body_->removeWidget(preview_);
    preview_->deleteLater();
  }
  // Cuts the four characters of ".pdf", so fileName must end in it: "Tax Invoice INV-12
  // 05-03-2025.pdf" gives the job "Tax Invoice INV-12 05-03-2025".
  const QString jobName = fileName.left(fileName.size() - 4);
  preview_ = new PdfPreview(bytes, jobName, fileName, this);
  body_->addWidget(preview_);
  body_->setCurrentWidget(preview_);
  emit pdfReady();
}

QWidget* InvoiceScreen::page(const QVariant& arguments, RouteContext& context) {
  const QVariantMap map = arguments.toMap();
  // Passing this controller to the screen keeps the constructor from making one of its own.
  auto* controller = context.registerController(new InvoiceController(applicationPrintContext()));
  std::optional<bool> is3mm;
  // A missing key leaves the option empty, which the constructor reads as false, the narrower
  // roll.
  if (map.contains(QStringLiteral("is3mm"))) is3mm = map.value(QStringLiteral("is3mm")).toBool();
  return new InvoiceScreen(map.value(QStringLiteral("templateName")).toString(),
                           map.value(QStringLiteral("txnUuid")).toString(), is3mm, controller);
}

// ---- Ready-bytes preview ----

namespace journal {

// No worker and no busy page here: the preview is built with the screen. The one name serves both
// as print job and as file name, the job keeping its extension if it has one. An empty notice
// leaves the line over the pages hidden.
InvoiceScreen::InvoiceScreen(QByteArray bytes, std::optional<QString> pdfFileName, QString notice, QWidget* parent)
    : QWidget(parent),
      preview_(new PdfPreview(std::move(bytes), pdfFileName.value_or(QStringLiteral("Document")),
                              pdfFileName.value_or(QStringLiteral("document.pdf")), this)) {
  preview_->setNotice(notice);
  screenFrame(this, preview_);
}

QWidget* InvoiceScreen::page(const QVariant& arguments, RouteContext&) {
  const QVariantMap map = arguments.toMap();
  std::optional<QString> name;
  // Only a missing key brings the default names; a name that is present but empty is passed on as
  // empty.
  if (map.contains(QStringLiteral("pdfFileName"))) name = map.value(QStringLiteral("pdfFileName")).toString();
  return new InvoiceScreen(map.value(QStringLiteral("bytes")).toByteArray(), name,
                           map.value(QStringLiteral("notice")).toString());
}

}  // namespace journal

}  // namespace kv::app::print
