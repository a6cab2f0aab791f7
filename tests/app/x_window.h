#pragma once
// The program's window on the test's private X server (x_test_main.cpp), signed in over the
// sample book, and the steps a person takes in it through the window system: the main menu's
// entries clicked, the window resized by its frame, a drawn field read back from the screen.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include <QSize>
#include <QString>
#include <QStringList>

#include "app/x_input.h"
#include "layout/route_sweep.h"
#include "shell/my_app.h"

class QWidget;

// Texts in the tests' messages as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kv::test {

extern bool xServerRunning;

// Waits until the shown window has the keyboard, asking the window manager for it again every few
// seconds: a request it reads before it has taken the window in, as on a loaded machine, is
// dropped and no other comes. False when it has not come within `milliseconds`.
bool activate(QWidget* window, int milliseconds = 60000);

// The window sizes a person meets: the window's minimum, a laptop, full HD, a window taller than
// wide (the phone layout) and a square one (the tablet layout).
struct NamedSize {
  const char* name;
  QSize size;
};
inline const NamedSize kMinimum{"960x640", {960, 640}};
inline const NamedSize kLaptop{"1280x800", {1280, 800}};
inline const NamedSize kFullHd{"1920x1080", {1920, 1080}};
inline const NamedSize kTall{"960x1300", {960, 1300}};
inline const NamedSize kSquare{"1100x1000", {1100, 1000}};
// Every size class, ending where it began (a laptop).
inline const NamedSize kEverySizeClass[] = {kFullHd, kTall, kSquare, kMinimum, kLaptop};

// A test of the program's window through the X server: skipped when the server could not start.
// The sample book is made before each case; the window opens signed in at `start`.
class XWindowTest : public ::testing::Test {
 public:
  XWindowTest();
  ~XWindowTest() override;
  void SetUp() override;
  void TearDown() override;

  // A second cash account ("Petty Cash") beside the book's "Cash in Hand", so that money can move
  // between two (a contra). Before open().
  void addPettyCash();
  // Opens the window at `size` on the dashboard, active, with its menu beside it on desktop sizes.
  bool open(QSize size = kLaptop.size);
  app::MyApp& window() { return *window_; }
  app::ArdenoApp& root();
  XInput& input() { return *input_; }

  // A click on the main menu's entry or sub-entry with this title (opening its section first
  // when it is closed); on phone and tablet sizes the drawer is opened first. False when there is
  // no such row on screen.
  bool clickMenu(const QString& title);
  // Resizes the window through the window manager; false when the size did not come or the window
  // ended up without its menu on a desktop size.
  bool resizeTo(const NamedSize& size, QString* why = nullptr);
  // Scrolls every scrolling area holding `w` so that it is in sight (as a person scrolls to it).
  void reveal(QWidget* w);
  // Opens the drop-down `field` by a click and clicks its entry that reads `entry` (the first one
  // that starts with it); false when no list opened or no entry reads so.
  bool choose(QWidget* field, const QString& entry);
  // Clicks into `field` (scrolled into sight) and waits until the keyboard is in it: keys sent
  // sooner would go where the focus was (a window manager may hand the click on late). False
  // when the focus did not come.
  bool clickInto(QWidget* field);
  // Clicks into `field` and types `text` at `msPerKey`, then waits until it was all handled.
  void typeInto(QWidget* field, const QString& text, int msPerKey);
  // The route on top.
  QString route();
  // Waits until nothing is left to do: the application quiet (app_quiet.h), the window manager
  // through with what it was sent, and the server's windows and focus those Qt believes in. A
  // failure saying what was still busy when that did not come.
  void quiet();

  std::unique_ptr<SampleBook> book;
  std::unique_ptr<app::MyApp> window_;
  XInput* input_ = nullptr;
  std::string appData;
  QStringList warnings;  // Qt's warnings while the case ran
};

// The first visible widget of type T named `name` inside `in`, or null.
QWidget* shownChild(QWidget* in, const QString& name);

}  // namespace kv::test
