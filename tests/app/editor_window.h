#pragma once
// A document editor as a person works it through the real window (x_window.h): its fields found
// by name or under a column of its first line, a party and an item taken from the suggestions
// once they are there, a price typed, the form saved by its button; and a module's switch turned
// on as its settings page turns it on. Each step waits for the state the next one needs (the
// suggestions shown, the party or the item taken, the editor gone), never for a length of time.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "app/x_window.h"
#include "documents/document_editor.h"
#include "documents/editor_screen.h"
#include "editor/suggest_field.h"
#include "shell/ardeno_app.h"
#include "shell/metadata_bloc.h"
#include "shell/navigator.h"
#include "support/wait_until.h"

namespace kv::test {

class EditorWindowTest : public XWindowTest {
 public:
  QWidget* page() { return root().navigator().currentWidget(); }
  QWidget* named(const QString& name) { return shownChild(page(), name); }
  QLineEdit* edit(const QString& name) { return qobject_cast<QLineEdit*>(named(name)); }
  // The controller of the document editor on top, or null when the page is no document editor.
  app::documents::DocumentEditorController* editor() {
    auto* screen = qobject_cast<app::documents::DocumentEditorScreen*>(page());
    return screen ? screen->controller() : nullptr;
  }

  // The first line's field under the column whose title starts with `column`.
  QLineEdit* lineField(const QString& column) {
    for (auto* table : page()->findChildren<QTableView*>()) {
      if (!table->isVisible() || !table->model()) continue;
      QHeaderView* header = table->horizontalHeader();
      for (int section = 0; section < header->count(); ++section) {
        if (!table->model()->headerData(section, Qt::Horizontal).toString().startsWith(column)) continue;
        QWidget* cell = table->indexWidget(table->model()->index(0, section));
        if (auto* field = qobject_cast<QLineEdit*>(cell)) return field;
        if (cell)
          if (auto* field = cell->findChild<QLineEdit*>()) return field;
      }
    }
    return nullptr;
  }

  // Types `text` into the suggesting `field`, waits until its suggestions are shown and takes the
  // first by Enter.
  void takeSuggestion(QLineEdit* field, const QString& text, int msPerKey = 20) {
    ASSERT_TRUE(field) << "no field to type " << text.toStdString() << " into";
    typeInto(field, text, msPerKey);
    auto* suggest = qobject_cast<app::editor::SuggestField*>(field);
    ASSERT_TRUE(suggest) << field->objectName().toStdString() << " suggests nothing";
    ASSERT_TRUE(waitUntil([&] { return !suggest->loading() && !suggest->requestQueued() && suggest->boxOpen(); }))
        << "no suggestions for " << text.toStdString();
    quiet();
    input().key(Qt::Key_Return);
    ASSERT_TRUE(input().sync());
  }

  // The party typed into the name field and its first suggestion taken; on a document editor,
  // waits until the editor holds a party.
  void takeParty(const QString& name, int msPerKey = 20) {
    ASSERT_NO_FATAL_FAILURE(takeSuggestion(edit(QStringLiteral("partyName")), name, msPerKey));
    if (editor()) {
      ASSERT_TRUE(waitUntil([&] { return editor() && editor()->header->selectedParty().has_value(); }))
          << "no party taken for " << name.toStdString();
    }
    quiet();
  }

  // A first line of the book's "Product 1" at `price`: the item taken from its cell's suggestions
  // and, once the line holds it (and has been filled from it), the price typed.
  void addProductLine(const QString& price, int msPerKey = 20) {
    ASSERT_NO_FATAL_FAILURE(takeSuggestion(lineField(QStringLiteral("Item")), QStringLiteral("Product 1"), msPerKey));
    if (editor()) {
      ASSERT_TRUE(waitUntil([&] {
        auto* e = editor();
        if (!e) return false;
        const auto& lines = *e->lines->lineItems;
        return !lines.empty() && lines[0].inventory_uuid == book->productUuid;
      })) << "Product 1 not taken";
    }
    quiet();
    QLineEdit* priceCell = lineField(QStringLiteral("Price"));
    ASSERT_TRUE(priceCell) << "no price cell";
    typeInto(priceCell, price, msPerKey);
    quiet();
  }

  // Saves by a click on the form's button and waits until the page of `route` has gone.
  void saveAndLeave(const QString& route) {
    auto* button = qobject_cast<QAbstractButton*>(named(QStringLiteral("saveButton")));
    ASSERT_TRUE(button) << "no save button";
    reveal(button);
    input().click(button);
    ASSERT_TRUE(input().sync());
    ASSERT_TRUE(waitUntil([&] { return root().navigator().currentRoute() != route; }))
        << "not saved: " << shownMessage();
    quiet();
  }

  // The message the bar shows now, if any.
  std::string shownMessage() {
    for (auto* label : window().findChildren<QLabel*>(QStringLiteral("snackBarText")))
      if (label->isVisible()) return label->text().toStdString();
    return {};
  }

  // Turns the module's switch `key` on in the settings the editors read, as its settings page
  // does; false when the module has no such switch.
  bool switchOn(const char* module, const char* key) {
    data::ModuleSettings* m = root().scope().read<app::MetaDataBloc>().moduleSetting(module);
    if (!m) return false;
    bool found = false;
    std::function<void(nlohmann::ordered_json&)> walk = [&](nlohmann::ordered_json& j) {
      if (j.is_object() && j.contains("valueType") && j["valueType"] == key) {
        j["isEnabled"] = 1;
        found = true;
      }
      if (j.is_structured())
        for (auto& child : j) walk(child);
    };
    walk(m->currentJsonList);
    return found;
  }
};

}  // namespace kv::test
