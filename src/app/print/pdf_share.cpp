/*
 * Turns PDF bytes into a saved file or a printed job. For sharing, the requested name is cleaned,
 * a free path is picked in the share folder, the bytes are written and the folder is then opened.
 * The folder override and the opener are process-wide state, so a replacement affects later
 * shares. Printing parses the bytes first, then either writes them unchanged to a PDF file or
 * paints each page as a picture on the printer.
 */
#include "pdf_share.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QSaveFile>
#include <QStringList>
#include <QStandardPaths>
#include <QUrl>

#include "platform/log.h"

namespace kv::app::print {

namespace {
QString& folderOverride() {
  static QString folder;
  return folder;
}
FolderOpener& opener() {
  static FolderOpener o = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
  return o;
}
}  // namespace

QString shareFolder() {
  QString folder = folderOverride();
  // An empty override means the default, so setting an empty folder restores it.
  if (folder.isEmpty()) {
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) documents = QDir::homePath();
    folder = QDir(documents).filePath(QStringLiteral("Kv Lumo"));
  }
  QDir().mkpath(folder);
  return folder;
}

void setShareFolder(const QString& folder) { folderOverride() = folder; }

// Hands back the previous opener so that a caller can restore it; with an empty one, sharePdf
// saves without opening the folder.
FolderOpener setFolderOpener(FolderOpener o) {
  FolderOpener previous = opener();
  opener() = std::move(o);
  return previous;
}

// Keeps only the last path component, so a name cannot lead out of the folder: "C:\tmp\..a?b"
// becomes "..a?b", then "..a_b", then "a_b.pdf". The result always ends in a four-character ".pdf"
// in some letter case, which sharePdf relies on.
QString pdfFileName(const QString& requested) {
  QString name = requested;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  name = name.section(QLatin1Char('/'), -1).trimmed();
  static const QString forbidden = QStringLiteral("<>:\"|?*");
  for (QChar& c : name)
    if (forbidden.contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  if (name.isEmpty()) return QStringLiteral("document.pdf");
  if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) name += QStringLiteral(".pdf");
  return name;
}

QString documentFileName(const QString& kind, const QString& number, const QString& date) {
  QStringList parts;
  for (const QString& part : {kind, number, date}) {
    QString t = part.trimmed();
    // Slashes must go before pdfFileName, which would otherwise keep only the end: "INV/24/007"
    // becomes "INV-24-007", not "007".
    t.replace(QLatin1Char('/'), QLatin1Char('-'));
    t.replace(QLatin1Char('\\'), QLatin1Char('-'));
    if (!t.isEmpty()) parts << t;
  }
  return pdfFileName(parts.join(QLatin1Char(' ')));
}

SavedFile sharePdf(const QByteArray& bytes, const QString& fileName) {
  const QString folder = shareFolder();
  const QString name = pdfFileName(fileName);
  const QString stem = name.left(name.size() - 4);
  QString path = QDir(folder).filePath(name);
  // An existing file is never chosen: with "Bill.pdf" taken, "Bill (2).pdf" is tried next.
  for (int n = 2; QFileInfo::exists(path); ++n) path = QDir(folder).filePath(QStringLiteral("%1 (%2).pdf").arg(stem).arg(n));
  // QSaveFile puts the file in place only on commit, so a failed write leaves no partial document.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    // The system's own words go to the log; the user reads where it could not be saved.
    platform::debugLog("Could not save a shared document: " + file.errorString().toStdString());
    return {{}, QStringLiteral("The document could not be saved in %1.").arg(QDir::toNativeSeparators(folder))};
  }
  if (opener()) opener()(folder);
  return {path, {}};
}

bool printPdf(const QByteArray& bytes, QPrinter& printer) {
  // Declared before the document so that it outlives it, as the document reads from it.
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument document;
  document.load(&buffer);
  if (document.status() != QPdfDocument::Status::Ready || document.pageCount() == 0) return false;
  // Printed to a PDF file: the file is the document itself, as shared, with its text and fonts (a
  // picture of each page would hold no text to find or copy, and print blurred).
  if (printer.outputFormat() == QPrinter::PdfFormat) {
    const QString path = printer.outputFileName();
    if (path.isEmpty()) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
      platform::debugLog("Could not print to a file: " + file.errorString().toStdString());
      return false;
    }
    return true;
  }
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  const double dpi = std::min(printer.resolution(), 300);
  for (int i = 0; i < document.pageCount(); ++i) {
    if (i > 0) printer.newPage();
    const QSizeF points = document.pagePointSize(i);
    // Moved to the origin because the painter's coordinates already start at the printable area's
    // corner.
    const QRectF target = printer.pageLayout().paintRectPixels(printer.resolution()).translated(
        -printer.pageLayout().paintRectPixels(printer.resolution()).topLeft());
    const double scale = std::min(target.width() / points.width(), target.height() / points.height());
    const QSizeF drawn(points.width() * scale, points.height() * scale);
    // Rendering is capped at 300 dpi to bound memory; on a 600 dpi printer a 595 x 842 point page
    // becomes 2479 x 3508 pixels, and drawImage enlarges it to the target.
    const QImage page = document.render(i, (points * dpi / 72.0).toSize());
    painter.drawImage(QRectF(QPointF((target.width() - drawn.width()) / 2, (target.height() - drawn.height()) / 2), drawn),
                      page);
  }
  painter.end();
  return true;
}

}  // namespace kv::app::print
