#pragma once
// The exports of the dashboard's cash and bank panel: an image of the panel (PNG or JPEG), a
// one-page PDF of that image, and the panel's accounts with their balances as CSV or as a
// spreadsheet. Downloads go to the user's download folder and are confirmed in a snack bar;
// shares go to the private folder of shares (shell/file_exports.h), which is then opened with
// the system's handler (a desktop has no share sheet); a spreadsheet is made there too. The home controller owns the capture of the panel and the flag that
// hides the two menu buttons while the panel is being captured.
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include "shell/file_exports.h"
#include "home/dashboard_bloc.h"
#include "shell/observable.h"

namespace kv::app::home {

// Draws a region of the screen into an image at the display's pixel ratio.
class ScreenshotController {
 public:
  void bind(QWidget* region) { region_ = region; }
  QWidget* region() const { return region_; }
  // After 20 ms: the region drawn (PNG-ready image), or none when it is not on screen.
  void capture(QObject* context, std::function<void(std::optional<QImage>)> done) const;

 private:
  QPointer<QWidget> region_;
};

// Registered by type with the dashboard route; the home screen binds the panel to it.
class HomeController : public Controller {
  Q_OBJECT
 public:
  using Controller::Controller;
  ScreenshotController screenshotController;
  Rx<bool> showExportMenus{true};
};

// The panel's table: ("Cash And Bank", "Outstandings"), an empty row, one row per account with
// its balance, an empty row and ("Total Amount", the sum). The spreadsheet spells the second
// heading "OutStandings". Balances are written at the business's decimal places, the total being
// the sum of the rows as written.
using PanelTable = std::vector<std::pair<QString, QString>>;
PanelTable panelTable(const std::vector<BarChartData>& accounts, bool forSpreadsheet);
// Comma-separated, records joined by CR LF with none after the last; a field is quoted only when
// it holds a comma, a quote, CR or LF, with quotes doubled.
QString csvText(const PanelTable& table);
// Writes the table as an Office Open XML workbook, every value as text, the headings and the
// "Total Amount" cell in the heading style; the writer's working files are made in the file's own
// folder. False when the file cannot be written.
bool writePanelWorkbook(const QString& path, const PanelTable& table);
// A one-page A4 PDF (2 cm margins) holding the image, centred and scaled to fit.
QByteArray imagePdf(const QImage& image);

// "2024-04-05 14-03-22.123" (microseconds appended when not zero): the local date and time of a
// download's name, with hyphens where a clock would have colons, which file systems refuse.
QString downloadTimeText(std::int64_t micros);

enum class ExportKind { png, jpeg, pdf, csv, xls };
// The name a share is written under: what it holds and when it was made
// ("Cash And Bank 2024-04-05 14-03-22.123.csv"). A file of that name already in the folder is
// kept and the new one numbered ("… (2).csv"); downloads are numbered the same way.
QString shareFileName(ExportKind kind, std::int64_t micros);
// The ten entries. Each stops at once when there are no accounts. `done` (tests) receives the
// written file's path, empty when nothing was written.
void downloadExport(ExportKind kind, HomeController* controller, const std::vector<BarChartData>& accounts,
                    std::function<void(QString)> done = {});
void shareExport(ExportKind kind, HomeController* controller, const std::vector<BarChartData>& accounts,
                 std::function<void(QString)> done = {});

// The panel's two menu buttons: a white 32 square with curved corners and a soft shadow; a press
// opens the five entries ("Share PNG" … or "Download PNG" …) below it.
class ExportMenuButton : public QToolButton {
  Q_OBJECT
 public:
  ExportMenuButton(bool share, HomeController* controller, QWidget* parent = nullptr);
  void setAccounts(std::vector<BarChartData> accounts) { accounts_ = std::move(accounts); }
  QStringList entries() const;
  // Runs the entry as a tap on it does.
  void trigger(int entry);

 private:
  bool share_;
  QPointer<HomeController> controller_;
  std::vector<BarChartData> accounts_;
};

ExportMenuButton* sharePopMenu(HomeController* controller, const std::vector<BarChartData>& accounts);
ExportMenuButton* downloadPopMenu(HomeController* controller, const std::vector<BarChartData>& accounts);

}  // namespace kv::app::home
