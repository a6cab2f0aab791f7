#pragma once
// Sharing a PDF on the desktop, which has no share sheet: the bytes are saved under the given name
// in the user's documents folder ("Kv Lumo" inside it) and the folder is opened with the system's
// handler. Printing sends the pages of a PDF to a printer.
#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

class QPrinter;

namespace kv::app::print {

struct SavedFile {
  QString path;   // where the file went; empty on failure
  QString error;  // why it failed
};

// The folder shared files go to (made when missing).
QString shareFolder();
// Overrides the folder (tests); an empty text restores the default.
void setShareFolder(const QString& folder);
// What opens the folder after a save (the system's handler by default); returns the previous one.
using FolderOpener = std::function<void(const QString& folder)>;
FolderOpener setFolderOpener(FolderOpener opener);

// A safe file name: only the last path part, characters no file system takes replaced by "_",
// ".pdf" added when missing, "document.pdf" when nothing is left.
QString pdfFileName(const QString& requested);

// The name a printed document is shared under: its kind, number and date joined by spaces
// ("Receipt Voucher RCP-7 05-03-2025.pdf"), slashes in them made hyphens, safe as a file name.
QString documentFileName(const QString& kind, const QString& number, const QString& date);

// What a screen says when a document cannot be made for printing or sharing (the renderer's
// own text goes to the debug log).
inline QString documentNotPrepared() { return QStringLiteral("The document could not be prepared for printing"); }

// Saves the bytes under the name in the share folder (an existing file of that name is kept and
// the new one numbered: "name (2).pdf"), then opens the folder.
SavedFile sharePdf(const QByteArray& bytes, const QString& fileName);

// Prints every page of the PDF onto the printer's pages, each scaled to fit and centred; a printer
// that prints to a PDF file gets the document itself in that file (text and fonts as made). Returns
// false when the bytes are no PDF or the printer (or the file) cannot be started.
bool printPdf(const QByteArray& bytes, QPrinter& printer);

}  // namespace kv::app::print
