#pragma once
// The import screen ("/import-party-screen": the four steps and "Upload File") and the result
// screen ("/import-party-result-screen": the three counts with their files).
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include "parties/import_party.h"

class QLabel;

namespace kv::app {

class ImportPartyScreen : public QWidget {
  Q_OBJECT
 public:
  explicit ImportPartyScreen(ImportPartyController* controller, QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void showProgress(const partyimport::Progress& progress);
  QWidget* stepCard(int number, const QString& text, QWidget* extra = nullptr);
  ImportPartyController* controller_;
  QWidget* body_ = nullptr;
  QPointer<QProgressBar> bar_;
  QPointer<QLabel> counts_;
  QPointer<QWidget> cancel_;
  QPointer<QLabel> finishing_;
};

class ImportPartyResult : public QWidget {
  Q_OBJECT
 public:
  explicit ImportPartyResult(ImportPartyResultController* controller, QWidget* parent = nullptr);

 private:
  QWidget* countCard(const QString& label, int count, const QString& path, unsigned textColor, unsigned fill);
  ImportPartyResultController* controller_;
};

}  // namespace kv::app
