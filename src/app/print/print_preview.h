#pragma once
// The print previews: the sales print preview, which builds the print model of a stored document
// and its PDF, and the ready-bytes preview of vouchers and journals. Both show the pages with an
// action bar: print, share, page format ("A4" or "Letter") and orientation. The format and the
// orientation only set up the printer: the document itself is made once and never laid out again.
#include <optional>

#include <QByteArray>
#include <QPageLayout>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "invoice_controller.h"
#include "shell/navigator.h"

class QComboBox;
class QLabel;
class QPdfDocument;
class QPdfView;
class QStackedWidget;
class QToolButton;

namespace kv::app::print {

// A turning circle shown while something is being made.
class BusyIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit BusyIndicator(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void timerEvent(QTimerEvent*) override;

 private:
  int angle_ = 0;
};

// The pages of given PDF bytes with the print and share actions.
class PdfPreview : public QWidget {
  Q_OBJECT
 public:
  // jobName names the print job, shareFileName the shared file.
  PdfPreview(QByteArray bytes, QString jobName, QString shareFileName, QWidget* parent = nullptr);

  const QByteArray& bytes() const { return bytes_; }
  QPdfDocument* document() const { return document_; }
  QString jobName() const { return jobName_; }
  QString shareFileName() const { return shareFileName_; }
  // The printer page chosen in the action bar.
  QPageLayout chosenLayout() const;
  QComboBox* formatChoice() const { return format_; }
  QToolButton* orientationSwitch() const { return orientation_; }
  // A line over the pages telling what the document lacks (its logo, say); empty: none.
  void setNotice(const QString& notice);
  QString notice() const;

 public slots:
  void print();   // the system's print dialog, then the pages to the chosen printer
  void share();   // saved under shareFileName in the share folder, which is then opened

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QByteArray bytes_;
  QString jobName_;
  QString shareFileName_;
  QPdfDocument* document_;
  QPdfView* view_;
  QComboBox* format_;
  QToolButton* orientation_;
  QLabel* notice_;
};

// The sales print preview of a stored document: "einvoice" gives the A4 document, anything else
// ("ethermal") the thermal roll of the is3mm width. While the model or the bytes are being made it
// shows the busy indicator; when making them fails, a message in its place.
class InvoiceScreen : public QWidget {
  Q_OBJECT
 public:
  InvoiceScreen(QString templateName, QString txnUuid, std::optional<bool> is3mm, InvoiceController* controller,
                QWidget* parent = nullptr);

  InvoiceController* controller() const { return controller_; }
  PdfPreview* preview() const { return preview_; }
  bool busy() const { return preview_ == nullptr && !failed_; }
  // The build or the rendering failed: a message shows in place of the busy indicator.
  bool failed() const { return failed_; }

  // Builds the model on the database worker and the bytes on this thread (done at construction).
  void build();

  // The page of a route whose argument is a map of "templateName", "txnUuid" and "is3mm"; the
  // controller is registered with the route.
  static QWidget* page(const QVariant& arguments, RouteContext& context);

 signals:
  void pdfReady();

 private:
  void showBytes(const QByteArray& bytes, const QString& fileName);
  void showFailure();

  QString templateName_;
  QString txnUuid_;
  bool is3mm_;
  QPointer<InvoiceController> controller_;
  QStackedWidget* body_;
  PdfPreview* preview_ = nullptr;
  bool failed_ = false;
};

// The name a printed sales document is shared under: its kind, number and date
// ("Tax Invoice INV-12 05-03-2025.pdf"), made safe as a file name.
QString documentFileName(const InvoiceModel& model);

// The context of a build from the running application: the session's business and the master
// data of the application's MetaDataBloc.
InvoicePrintContext applicationPrintContext();

namespace journal {

// The ready-bytes preview of vouchers and journals: prints the job and shares the file under
// pdfFileName, or as "Document" and "document.pdf" without one.
class InvoiceScreen : public QWidget {
  Q_OBJECT
 public:
  explicit InvoiceScreen(QByteArray bytes, std::optional<QString> pdfFileName = std::nullopt,
                         QString notice = {}, QWidget* parent = nullptr);
  PdfPreview* preview() const { return preview_; }

  // The page of a route whose argument is a map of "bytes" and, optionally, "pdfFileName" and
  // "notice".
  static QWidget* page(const QVariant& arguments, RouteContext& context);

 private:
  PdfPreview* preview_;
};

}  // namespace journal

}  // namespace kv::app::print
