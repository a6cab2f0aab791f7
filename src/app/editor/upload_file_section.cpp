#include "editor/upload_file_section.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/documents_controller.h"
#include "theme.h"

namespace kv::app::editor {

namespace {
QLabel* text(const QString& value, int size, QFont::Weight weight, unsigned color, QWidget* parent) {
  auto* l = new QLabel(value, parent);
  l->setFont(appFont(size, weight));
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  return l;
}
}  // namespace

QWidget* commonUploadFileSection(CommonDocumentController* controller, QWidget* parent) {
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("uploadFileSection"));
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(16, 12, 16, 12);
  v->setSpacing(8);
  auto* upload = new QPushButton(QStringLiteral("  Upload Files"), box);
  upload->setObjectName(QStringLiteral("uploadFiles"));
  upload->setFixedHeight(96);
  upload->setCursor(Qt::PointingHandCursor);
  upload->setStyleSheet(QStringLiteral("QPushButton { border: 1px dashed #0076BC; border-radius: 8px; color: #0076BC;"
                                       " background: white; font-size: 14px; }"));
  QObject::connect(upload, &QPushButton::clicked, box, [controller] { controller->pickFile(); });
  v->addWidget(upload);
  auto* files = new QWidget(box);
  auto* fv = new QVBoxLayout(files);
  fv->setContentsMargins(0, 0, 0, 0);
  fv->setSpacing(4);
  v->addWidget(files);
  auto rebuild = [controller, files, fv] {
    while (QLayoutItem* item = fv->takeAt(0)) {
      if (item->widget()) item->widget()->deleteLater();
      delete item;
    }
    const auto& list = *controller->documents;
    files->setVisible(!list.empty());
    if (list.empty()) return;
    fv->addWidget(text(QStringLiteral("✓ File Selected"), 13, QFont::Medium, AppColors::successGreen, files));
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
      auto* card = new QFrame(files);
      card->setObjectName(QStringLiteral("uploadedFile"));
      card->setStyleSheet(QStringLiteral("#uploadedFile { border: 1px solid #E6F1F8; border-radius: 8px; background: white; }"));
      auto* h = new QHBoxLayout(card);
      auto* names = new QVBoxLayout;
      names->addWidget(text(QString::fromStdString(list[i].name.value_or("")), 13, QFont::Medium, AppColors::textColor, card));
      names->addWidget(text(QString::number(list[i].size.value_or(0)) + QStringLiteral(" MB"), 12, QFont::Normal,
                            AppColors::hintGrey, card));
      h->addLayout(names, 1);
      auto* remove = new QToolButton(card);
      remove->setObjectName(QStringLiteral("removeFile"));
      remove->setText(QStringLiteral("✕"));
      remove->setAutoRaise(true);
      QObject::connect(remove, &QToolButton::clicked, card, [controller, i] { controller->removeFile(i); });
      h->addWidget(remove);
      fv->addWidget(card);
    }
  };
  rebuild();
  QObject::connect(controller, &Controller::updated, box, rebuild);
  return box;
}

}  // namespace kv::app::editor
