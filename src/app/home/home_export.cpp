/*
 * Turns the cash and bank accounts, or a picture of their panel, into a file that is either saved
 * to the download folder or shared. A menu entry's index becomes an export kind; the download or
 * share function settles the path first, has the bytes built for that kind, then writes them and
 * reports the path. CSV and workbook bytes are ready before the call returns, while the image and
 * PDF kinds wait for a delayed capture, so their continuations own or guard what they use. An
 * empty byte array stands for failure along the way and leads to no file.
 */
#include "home/home_export.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidgetAction>

#include <xlsxwriter.h>

#include "data/codes.h"
#include "db/value.h"
#include "home/dashboard_cards.h"
#include "shell/my_app.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "shell/snack_bar.h"
#include "shell/theme.h"
#include "widgets/chrome.h"
#include "widgets/menus.h"
#include "widgets/popup_list.h"

namespace kv::app::home {

namespace {

// The workbook kind is called xls but is written as "xlsx". The empty string after the switch is
// reached only by a value outside the enum.
const char* extensionOf(ExportKind kind) {
  switch (kind) {
    case ExportKind::png:
      return "png";
    case ExportKind::jpeg:
      return "jpeg";
    case ExportKind::pdf:
      return "pdf";
    case ExportKind::csv:
      return "csv";
    case ExportKind::xls:
      return "xlsx";
  }
  return "";
}

// Written whole or not at all: a failed write leaves no half file and keeps an earlier one of the
// same name (a share of the same day).
bool writeBytes(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  // The data goes to a temporary file that replaces the target only in commit(). A short write
  // counts as failure, and the save file then goes out of scope uncommitted, which discards the
  // temporary.
  const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
  if (!written) platform::debugLog("could not write " + path.toStdString() + ": " + file.errorString().toStdString());
  return written;
}

QByteArray encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

// The window is preferred to the panel itself. The root context serves when there is no
// controller, or when the panel was never bound or is already destroyed.
QWidget* messageContext(HomeController* controller) {
  QWidget* region = controller ? controller->screenshotController.region() : nullptr;
  return region ? region->window() : rootContext();
}

// Hides the menus, captures the panel, shows them again.
void capturePanel(HomeController* controller, std::function<void(std::optional<QImage>)> done) {
  if (!controller) {
    done(std::nullopt);
    return;
  }
  // Hidden before the capture is scheduled: its 20 ms delay gives the event loop time to repaint
  // the panel without the buttons.
  controller->showExportMenus.set(false);
  QPointer<HomeController> guard(controller);
  // The controller is also the timer's context object, so the callback is dropped if the
  // controller is destroyed during the wait.
  controller->screenshotController.capture(controller, [guard, done = std::move(done)](std::optional<QImage> image) {
    // The menus come back before the result is looked at, so a capture without an image restores
    // them too.
    if (guard) guard->showExportMenus.set(true);
    done(std::move(image));
  });
}

// Builds the bytes of a kind (capturing when it is an image), then hands them on; nothing when
// no image came back.
void exportBytes(ExportKind kind, HomeController* controller, const std::vector<BarChartData>& accounts,
                 std::function<void(QByteArray)> then) {
  // `accounts` is a reference and is read only in the branches that finish before returning. The
  // image branch runs later and must not capture it by reference.
  switch (kind) {
    case ExportKind::png:
    case ExportKind::jpeg:
    case ExportKind::pdf:
      capturePanel(controller, [kind, then = std::move(then)](std::optional<QImage> image) {
        if (!image) return;
        then(kind == ExportKind::pdf    ? imagePdf(*image)
             : kind == ExportKind::jpeg ? encoded(*image, "JPEG")
                                        : encoded(*image, "PNG"));
      });
      return;
    case ExportKind::csv:
      then(csvText(panelTable(accounts, false)).toUtf8());
      return;
    case ExportKind::xls: {
      // The writer makes a file; it is made in a folder of its own (two exports, of this window or
      // another, never share it) and read back. The folder stands in the private folder of shares,
      // never in the system's temporary folder: the books' figures are the user's alone, and what a
      // killed run leaves there goes at the next start. A workbook that cannot be made answers with
      // nothing.
      QByteArray bytes;
      // The folder and its contents are deleted when this object leaves the case, so the workbook
      // has to be read into `bytes` before then. The file object sits in the inner block and is
      // closed by that time.
      QTemporaryDir folder(shareDirectory() + QStringLiteral("/.workbook-XXXXXX"));
      const QString temp = folder.filePath(QStringLiteral("panel.xlsx"));
      if (folder.isValid() && writePanelWorkbook(temp, panelTable(accounts, true))) {
        QFile file(temp);
        if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
      }
      then(bytes);
      return;
    }
  }
}

}  // namespace

// The region is held weakly because the panel can be destroyed during the delay. A panel that is
// gone or hidden when the timer fires gives no image.
void ScreenshotController::capture(QObject* context, std::function<void(std::optional<QImage>)> done) const {
  QPointer<QWidget> region = region_;
  QTimer::singleShot(20, context, [region, done = std::move(done)] {
    if (!region || !region->isVisible()) {
      done(std::nullopt);
      return;
    }
    QImage image = region->grab().toImage();
    done(image.isNull() ? std::nullopt : std::optional<QImage>(std::move(image)));
  });
}

// The heading must stay the first row and the total the last, since the workbook writer picks its
// styled rows by position. Without accounts the table still has four rows: heading, two empty ones
// and the total.
PanelTable panelTable(const std::vector<BarChartData>& accounts, bool forSpreadsheet) {
  PanelTable table;
  table.emplace_back(QStringLiteral("Cash And Bank"),
                     forSpreadsheet ? QStringLiteral("OutStandings") : QStringLiteral("Outstandings"));
  table.emplace_back(QString(), QString());
  // Each balance at the business's decimal places, and the total of the rows as written, so the
  // file adds up (and carries no binary noise such as 1805925.9299999997).
  double total = 0;
  for (const auto& a : accounts) {
    // Rounding comes before adding. At two decimal places, balances of 1.004 and 1.004 count as 1
    // each and total 2, where the raw sum 2.008 would show 2.01.
    const double shown = data::roundToDecimalPlaces(a.balance);
    table.emplace_back(QString::fromStdString(a.name), QString::fromStdString(data::doubleString(shown)));
    total += shown;
  }
  table.emplace_back(QString(), QString());
  table.emplace_back(QStringLiteral("Total Amount"), QString::fromStdString(data::doubleString(total)));
  return table;
}

// A field such as Bank, "Main" comes out as "Bank, ""Main""", while plain text passes unchanged.
// An empty table row becomes a record holding just the comma.
QString csvText(const PanelTable& table) {
  auto field = [](const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\r')) &&
        !text.contains(QLatin1Char('\n')))
      return text;
    // The inner quotes are doubled before the outer ones are added, otherwise the enclosing pair
    // would be doubled as well. The copy is needed because replace() changes the string in place.
    return QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"');
  };
  QStringList records;
  for (const auto& [first, second] : table) records << field(first) + QLatin1Char(',') + field(second);
  return records.join(QLatin1String("\r\n"));
}

bool writePanelWorkbook(const QString& path, const PanelTable& table) {
  const QByteArray file = path.toUtf8();
  // The writer keeps its working files beside the workbook, not in the system's temporary folder:
  // a run killed while it writes leaves them where the next start sweeps them.
  QByteArray scratch = QFileInfo(path).absolutePath().toUtf8();
  // Value-initialised, so the options not set here stay at zero, the library's defaults.
  lxw_workbook_options options{};
  options.tmpdir = scratch.data();
  lxw_workbook* workbook = workbook_new_opt(file.constData(), &options);
  if (!workbook) return false;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
  // The look of the spreadsheet's "Heading 4" style: bold, in the theme's dark blue-grey.
  lxw_format* heading = workbook_add_format(workbook);
  format_set_bold(heading);
  format_set_font_color(heading, 0x44546A);
  worksheet_set_column(sheet, 0, 1, 22, nullptr);
  for (size_t r = 0; r < table.size(); ++r) {
    // With two accounts the table has six rows, and rows 0 and 5 are styled. In the last row only
    // the label takes the heading format; the figure beside it stays plain.
    const bool styled = r == 0 || (r + 1 == table.size());
    // The UTF-8 copies are named so that the pointers handed to the C library stay valid through
    // the calls below.
    const QByteArray a = table[r].first.toUtf8();
    const QByteArray b = table[r].second.toUtf8();
    const auto row = static_cast<lxw_row_t>(r);
    // Empty unstyled cells are skipped, so the spacer rows hold no cells at all.
    if (!a.isEmpty() || styled) worksheet_write_string(sheet, row, 0, a.constData(), styled ? heading : nullptr);
    if (!b.isEmpty()) worksheet_write_string(sheet, row, 1, b.constData(), r == 0 ? heading : nullptr);
  }
  // The calls above only describe the workbook; closing it writes the file and frees it even on
  // failure. The workbook, sheet and format pointers must not be used afterwards.
  return workbook_close(workbook) == LXW_NO_ERROR;
}

QByteArray imagePdf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  // 56.69 points are 2 cm: 2 / 2.54 × 72. Layout and resolution are set before the painter starts
  // the page, because the drawing area is worked out from both.
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(56.69, 56.69, 56.69, 56.69),
                                   QPageLayout::Point));
  writer.setResolution(144);
  QPainter painter(&writer);
  const QRect area = painter.viewport();
  QSize fitted = image.size();
  // Small images are enlarged as well. At 144 dots per inch the area is about 963 by 1457, so a
  // 600 by 300 image becomes about 963 by 481 and sits some 488 down from the area's top.
  fitted.scale(area.size(), Qt::KeepAspectRatio);
  const QRect target(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                     fitted.width(), fitted.height());
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(target, image);
  // Ending the painter completes the PDF in the buffer, so `bytes` is whole before it is returned.
  painter.end();
  return bytes;
}

QString downloadTimeText(std::int64_t micros) {
  const std::int64_t millis = micros / 1000;
  const platform::LocalDateTime t = platform::toLocalDateTime(millis);
  QString text = QString::asprintf("%04d-%02d-%02d %02d-%02d-%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                                   t.second, t.millisecond);
  // The microseconds below the millisecond, brought into 0 to 999 so that no sign is printed. A
  // time ending in 123456 microseconds reads ".123456", one ending in 123000 just ".123".
  const int extra = static_cast<int>(((micros % 1000) + 1000) % 1000);
  if (extra != 0) text += QString::asprintf("%03d", extra);
  return text;
}

QString shareFileName(ExportKind kind, std::int64_t micros) {
  return QStringLiteral("Cash And Bank ") + downloadTimeText(micros) + QLatin1Char('.') +
         QLatin1String(extensionOf(kind));
}

void downloadExport(ExportKind kind, HomeController* controller, const std::vector<BarChartData>& accounts,
                    std::function<void(QString)> done) {
  auto finish = [done](const QString& path) {
    if (done) done(path);
  };
  // Permission is asked first, so the request is made even when there are no accounts to export.
  if (!askPermission() || accounts.empty()) return finish({});
  // The name is settled before the bytes are built, so it carries the moment of the request and
  // not that of the capture. Image and PDF names start with "file_name"; the CSV and workbook
  // names are the bare stamp.
  const QString stamp = downloadTimeText(platform::nowMicros());
  const QString ext = QString::fromLatin1(extensionOf(kind));
  const bool image = kind == ExportKind::png || kind == ExportKind::jpeg || kind == ExportKind::pdf;
  const QString path =
      uniquePath(getDownloadPath(), (image ? QStringLiteral("file_name") : QString()) + stamp + QLatin1Char('.') + ext);
  QWidget* context = messageContext(controller);
  // The window may close while a capture is pending; the message then goes to the root context
  // instead.
  QPointer<QWidget> contextGuard(context);
  exportBytes(kind, controller, accounts, [kind, path, contextGuard, finish](const QByteArray& bytes) {
    if (bytes.isEmpty()) return finish({});
    QWidget* shownIn = contextGuard ? contextGuard.data() : rootContext();
    if (!writeBytes(path, bytes)) {
      showSnackBar(shownIn, QStringLiteral("The file %1 could not be saved").arg(QFileInfo(path).fileName()),
                   SnackBarTypes::error);
      return finish({});
    }
    // Each says where the file went, as the statements' downloads do.
    static const char* const messages[] = {"Downloaded Successfully", "Downloaded Successfully",
                                           "PDF Downloaded Successfully", "CSV Downloaded Successfully",
                                           "XLS Downloaded Successfully"};
    // The text is looked up by the kind's numeric value, so `messages` must keep the order of
    // ExportKind and gain an entry with each new kind.
    showSnackBar(shownIn,
                 QStringLiteral("%1: %2")
                     .arg(QString::fromLatin1(messages[static_cast<int>(kind)]), QDir::toNativeSeparators(path)),
                 SnackBarTypes::success);
    if (kind == ExportKind::png || kind == ExportKind::jpeg) platform::debugLog(path.toStdString());
    finish(path);
  });
}

void shareExport(ExportKind kind, HomeController* controller, const std::vector<BarChartData>& accounts,
                 std::function<void(QString)> done) {
  auto finish = [done](const QString& path) {
    if (done) done(path);
  };
  if (accounts.empty()) return finish({});
  // Named after what it holds and when it was made, and never over an earlier share.
  const QString path = uniquePath(shareDirectory(), shareFileName(kind, platform::nowMicros()));
  // Unlike a download, a share asks no permission here and shows no message on failure: the caller
  // just receives an empty path.
  exportBytes(kind, controller, accounts, [kind, path, finish](const QByteArray& bytes) {
    if (bytes.isEmpty() || !writeBytes(path, bytes)) return finish({});
    // Runs only after the write has been committed, so the handler is given a complete file.
    shareFile(path);
    if (kind == ExportKind::png || kind == ExportKind::jpeg) platform::debugLog(path.toStdString());
    finish(path);
  });
}

// ---- the menu buttons ----

ExportMenuButton::ExportMenuButton(bool share, HomeController* controller, QWidget* parent)
    : QToolButton(parent), share_(share), controller_(controller) {
  setObjectName(share ? QStringLiteral("sharePopMenu") : QStringLiteral("downloadPopMenu"));
  setFixedSize(32, 32);
  setCursor(Qt::PointingHandCursor);
  setIcon(svgIcon(homeIcon(share ? QStringLiteral("share") : QStringLiteral("download")), QSize(16, 16),
                  argb(AppColors::textColor)));
  setIconSize(QSize(16, 16));
  // A press opens the menu directly; the button has no action of its own.
  setPopupMode(QToolButton::InstantPopup);
  setStyleSheet(QStringLiteral("QToolButton { background: white; border: none; border-radius: 8px; }"
                               "QToolButton::menu-indicator { image: none; width: 0; }"));
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(10);
  shadow->setOffset(0, 1);
  shadow->setColor(QColor(0, 0, 0, 45));
  setGraphicsEffect(shadow);

  QMenu* menu = anchoredMenu(this);
  keepWindowWhenClosed(menu);
  menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid %1; }"
                                     "QMenu::item { color: %2; padding: 16px 24px 16px 16px; }"
                                     "QMenu::item:selected { background: %1; }")
                          .arg(cssColor(AppColors::borderGrey), cssColor(AppColors::textColor)));
  menu->setFont(appFont(14, QFont::Normal));
  const QStringList labels = entries();
  // The position in the list is all that reaches trigger(), which ties the labels' order to
  // ExportKind.
  for (int i = 0; i < labels.size(); ++i) menu->addAction(labels[i], this, [this, i] { trigger(i); });
  setMenu(menu);
}

// The labels follow the order of ExportKind. Inserting or moving one here without the enum would
// run a different export than the label says.
QStringList ExportMenuButton::entries() const {
  const QString verb = share_ ? QStringLiteral("Share ") : QStringLiteral("Download ");
  QStringList out;
  for (const char* kind : {"PNG", "JPEG", "PDF", "CSV", "XLS"}) out << verb + QLatin1String(kind);
  return out;
}

// An index outside 0 to 4 is ignored before the cast. If the controller is gone, the image and PDF
// entries produce nothing, while CSV and XLS still work from the stored accounts.
void ExportMenuButton::trigger(int entry) {
  if (entry < 0 || entry > 4) return;
  const auto kind = static_cast<ExportKind>(entry);
  if (share_)
    shareExport(kind, controller_, accounts_);
  else
    downloadExport(kind, controller_, accounts_);
}

// The button is created without a parent, so the caller has to place it in a widget or delete it.
// It keeps its own copy of the accounts, and later changes need another setAccounts().
ExportMenuButton* sharePopMenu(HomeController* controller, const std::vector<BarChartData>& accounts) {
  auto* button = new ExportMenuButton(true, controller);
  button->setAccounts(accounts);
  return button;
}

ExportMenuButton* downloadPopMenu(HomeController* controller, const std::vector<BarChartData>& accounts) {
  auto* button = new ExportMenuButton(false, controller);
  button->setAccounts(accounts);
  return button;
}

}  // namespace kv::app::home
