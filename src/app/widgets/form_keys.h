#pragma once
// The keys of a form screen (an editor, a settings page, a sign-in step): Enter saves it as its
// save button does, from any field that does not use Enter itself (a text of several lines
// does); Esc leaves it as the app bar's back button does, and both ask "Discard changes?" first
// when the form holds changes that leaving would lose.
#include <functional>
#include <vector>

#include <QString>

class QWidget;

namespace kv::app {

class DialogOverlay;
class Navigator;
class TextButton;

struct FormKeys {
  std::function<void()> save = {};     // Enter; none: Enter does nothing more
  std::function<bool()> changed = {};  // asked before leaving; none: leaving never asks
  std::function<void()> leave = {};    // none: the navigator's pop
  // Without `changed`: the form counts as changed once something was typed into one of its
  // fields or chosen from one of its lists.
  bool changedOnceTyped = false;
};

// Gives `page` (a route's page) its keys. Calling it again replaces them.
void setFormKeys(QWidget* page, FormKeys keys);

// Leaves the form that holds `widget` as Esc does. False when no form holds it.
bool leaveForm(QWidget* widget);

// Before a move that closes `pages` (the main menu going to another screen): when a form among
// them holds changes that closing would lose, asks "Discard changes?" as Esc does, and `go` runs
// only on "Discard"; otherwise `go` runs at once.
void leavePagesAsking(const std::vector<QWidget*>& pages, std::function<void()> go);

// Before a move that closes every page of `navigator` (a logout, the window closing): asks
// "Discard changes?" as above when a form among them holds changes. The focus is first put back
// in the page where it last was (it may be on the menu's Logout), so that "Keep Editing" returns
// to the field that had it. `go` runs on "Discard", or at once when nothing would be lost.
void leaveAllPagesAsking(Navigator* navigator, std::function<void()> go);

// A question of two choices as the application draws its questions: a title, a line under it,
// then the two buttons at the right ("back" first). Esc or a click beside it dismisses it; the
// caller connects the buttons, opens it and gives the focus.
struct QuestionWords {
  QString title;
  QString titleName;
  bool titleWraps = false;
  QString text;
  QString back;
  QString backName;
  QString go;
  QString goName;
  QString dialogName;
};
struct Question {
  DialogOverlay* dialog = nullptr;
  TextButton* back = nullptr;
  TextButton* go = nullptr;
};
Question twoChoiceQuestion(QWidget* window, const QuestionWords& words);

// The question before changes are lost: "Discard" runs `discard`, "Keep Editing" (or Esc, or a
// click beside it) closes the question.
DialogOverlay* askDiscardChanges(QWidget* context, std::function<void()> discard);

}  // namespace kv::app
