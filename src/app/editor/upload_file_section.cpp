/*
 * Builds the attachments block as a widget that is made afresh from the controller's document
 * list, so no row keeps state of its own. The builder lays out the upload button first, then one
 * card per document with its name, size and a remove button. Clicks go straight to the controller,
 * and the block changes on screen when the controller's updates make it build again.
 */
#include "editor/upload_file_section.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/documents_controller.h"
#include "editor/editor_widgets.h"
#include "shell/theme.h"

namespace kv::app::editor {

QWidget* commonUploadFileSection(CommonDocumentController* controller, QWidget* parent) {
  // The builder holds the bare controller pointer and reads through it at each build, so the
  // controller must be alive whenever a build can run.
  auto* r = new Rebuilder(
      [controller]() -> QWidget* {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("uploadFileSection"));
        auto* v = new QVBoxLayout(w);
        v->setContentsMargins(16, 24, 16, 24);
        v->setSpacing(10);
        auto* upload = new QPushButton(QStringLiteral("  Upload Files"));
        upload->setObjectName(QStringLiteral("uploadFiles"));
        upload->setIcon(svgIcon(iconPath(QStringLiteral("folder_add")), QSize(22, 22), argb(AppColors::accentBlue)));
        upload->setFixedHeight(96);
        upload->setCursor(Qt::PointingHandCursor);
        setRole(upload, StyleRole::outlinedButton, QStringLiteral("border-style: dashed; font-size: 14px; font-weight: 600;"));
        // The controller is the context object of the connection, so the click stops reaching it
        // once either the button or the controller is destroyed.
        QObject::connect(upload, &QPushButton::clicked, controller, [controller] { controller->pickFile(); });
        v->addWidget(upload);
        // A reference into the controller's own list, not a copy. The pointer is followed
        // unchecked, so the controller must have its list in place before the first build.
        const auto& files = *controller->documents;
        // With nothing picked the block ends at the button, without the "File Selected" line.
        if (files.empty()) return w;
        auto* selected = new QHBoxLayout;
        auto* tick = new QLabel;
        tick->setPixmap(svgPixmap(iconPath(QStringLiteral("check_circle_outline")), QSize(16, 16),
                                  argb(AppColors::successGreen)));
        selected->addWidget(tick);
        selected->addWidget(textLabel(QStringLiteral("File Selected"), 13, QFont::Medium, AppColors::successGreen));
        selected->addStretch(1);
        v->addLayout(selected);
        for (size_t k = 0; k < files.size(); ++k) {
          auto* card = new QFrame;
          card->setObjectName(QStringLiteral("fileCard"));
          setRole(card, StyleRole::card, QStringLiteral("border-color: %1;").arg(cssColor(AppColors::lightBlue)));
          auto* ch = new QHBoxLayout(card);
          auto* icon = new QLabel;
          icon->setPixmap(svgPixmap(iconPath(QStringLiteral("file")), QSize(24, 24), argb(AppColors::errorRed)));
          ch->addWidget(icon);
          auto* names = new QVBoxLayout;
          auto* name = textLabel(QString::fromStdString(files[k].name.value_or("")), 13, QFont::Medium, AppColors::textColor);
          name->setMaximumWidth(420);
          names->addWidget(name);
          names->addWidget(textLabel(megabytesText(files[k].size.value_or(0)), AppText::caption));
          // The stretch of 1 gives the names the spare width of the card, which keeps the remove
          // button at the right edge.
          ch->addLayout(names, 1);
          auto* close = new QToolButton;
          close->setObjectName(QStringLiteral("removeFile"));
          close->setIcon(svgIcon(iconPath(QStringLiteral("close")), QSize(14, 14), argb(AppColors::accentBlue)));
          close->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 12px; padding: 4px; }")
                                   .arg(cssColor(AppColors::lightBlue)));
          // The row's position is captured by value and holds for the list as it stood at this
          // build. Once file 0 of three is removed, the former file 1 is at 0, so the rows have to
          // be built again before another remove is clicked.
          QObject::connect(close, &QToolButton::clicked, controller,
                           [controller, k] { controller->removeFile(static_cast<int>(k)); });
          ch->addWidget(close);
          v->addWidget(card);
        }
        return w;
      },
      parent);
  // Ties the rebuilding to the controller; without it the cards would stay as first built and
  // their captured positions would go stale.
  r->follow(controller);
  return r;
}

}  // namespace kv::app::editor
