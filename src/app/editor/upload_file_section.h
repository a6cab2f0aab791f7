#pragma once
// The attachments block of the editors, over a CommonDocumentController: "Upload Files" opens
// the file picker (images only when the controller says so); under "File Selected" each file is
// listed with its size and a remove action. The block follows the controller's updates.
#include <QWidget>

namespace kv::app::editor {

class CommonDocumentController;

QWidget* commonUploadFileSection(CommonDocumentController* controller, QWidget* parent = nullptr);

}  // namespace kv::app::editor
