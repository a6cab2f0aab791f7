#pragma once
// The shared frame views of every screen: dialogs over a barrier, text buttons, the app bar and
// its back button, the primary button, the "+" action button, the divider, the empty-list
// placeholder, the rounded frame of drop-downs and the scaffold of the sign-in forms.
#include <functional>
#include <optional>

#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "shell/regions.h"

class QAbstractButton;
class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace kv::app {

// A dialog drawn over its window behind a dimming barrier. Tapping the barrier or pressing Esc
// closes it when `barrierDismissible`; a second dialog opens on top of the first. It opens with
// the focus in its first field (else its first button), Tab goes round its own widgets in reading
// order, and closing it gives the focus back to where it was (to the field's counterpart when the
// form behind was built anew meanwhile, a resize into another size class).
class DialogOverlay : public QWidget {
  Q_OBJECT
 public:
  DialogOverlay(QWidget* window, QWidget* content, bool barrierDismissible);
  void open();
  QWidget* card() const { return card_; }
  // Draws the card as a bottom sheet: along the window's lower edge (at most 800 wide), top
  // corners rounded, as high as its content up to nine tenths of the window.
  void setBottomSheet(bool bottomSheet);
  // Enter from a field of the dialog that does not use it presses `button` (its "Save" or "OK");
  // a choice in the dialog's last field hands it the focus (shell/regions.h).
  void setDefaultButton(QAbstractButton* button);
  // Esc presses `button` (its "Cancel" or "Back") where the barrier does not close the dialog.
  void setCancelButton(QAbstractButton* button) { cancel_ = button; }

 public slots:
  void dismiss();
  // Closes the dialog after a choice for the field that opened it: the focus goes on to the next
  // field of the form (shell/regions.h), not back to the field.
  void dismissAfterChoice();

 signals:
  void dismissed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  QWidget* card_;
  OpenerField focusBefore_;
  QPointer<QAbstractButton> default_;
  QPointer<QAbstractButton> cancel_;
  bool barrierDismissible_;
  bool closed_ = false;
  bool bottomSheet_ = false;
};

// A flat button showing its text in the accent blue (the buttons of dialogs).
class TextButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TextButton(const QString& text, QWidget* parent = nullptr);
};

// The back icon button: calls `onPressed`, or without one leaves its form as Esc does (see
// form_keys.h), or goes back one route.
class AppBackButton : public QPushButton {
  Q_OBJECT
 public:
  explicit AppBackButton(std::function<void()> onPressed = {}, QWidget* parent = nullptr);
};

struct CustomAppBarOptions {
  std::optional<QString> title = {};
  bool showMore = false;
  QWidget* tabBar = nullptr;  // shown below, taken over
  double elevation = 0;
  std::function<void()> onMore = {};
  std::function<void()> onBack = {};
  bool centerTitle = false;  // the title centred over the whole bar
  QWidget* trailing = nullptr;  // shown at the right end, taken over
};

// The app bar: back button, title (16, medium, title colour), optional "more" dots button and
// optional trailing views.
class CustomAppBar : public QWidget {
  Q_OBJECT
 public:
  explicit CustomAppBar(CustomAppBarOptions options, QWidget* parent = nullptr);
  QString title() const;
  QPushButton* moreButton() const { return more_; }

 private:
  QLabel* title_;
  QPushButton* more_ = nullptr;
};

struct CustomPrimaryButtonOptions {
  QString text = {};
  unsigned fillColor = 0xFF0076BC;
  std::function<void()> onTap = {};
  std::optional<unsigned> borderColor = {};  // accent blue when none
  unsigned textColor = 0xFFFFFFFF;
  int height = 48;
};

// The primary button: full width on phones and tablets, 200 wide on the other screen types.
class CustomPrimaryButton : public QPushButton {
  Q_OBJECT
 public:
  explicit CustomPrimaryButton(CustomPrimaryButtonOptions options, QWidget* parent = nullptr);
  void applyScreenType();

 private:
  CustomPrimaryButtonOptions options_;
};

// The round "+" action button of listings, kept 16×widthMultiplier from the right edge and
// 25×heightMultiplier from the bottom of its parent.
class FloatingButton : public QPushButton {
  Q_OBJECT
 public:
  FloatingButton(std::function<void()> onPressed, QWidget* parent);

  // The room a list must leave below its last row so that, scrolled to its end, none of it lies
  // under a round "+" standing over `list`: from the button's top to the list's foot, and a gap.
  // 0 when no round "+" stands over it.
  static int roomBelow(const QWidget* list);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
};

// A horizontal line 1 thick in the border grey.
class CustomDivider : public QFrame {
  Q_OBJECT
 public:
  explicit CustomDivider(QWidget* parent = nullptr);
};

// A page that shows only the thin endless bar of a list that is loading (160 × 6, in its middle).
QWidget* loadingPage();

// The placeholder of an empty listing: the empty-state image and the message below it.
class EmptyState : public QWidget {
  Q_OBJECT
 public:
  EmptyState(double imageWidth, double imageHeight, const QString& message, QWidget* parent = nullptr);
};

// The rounded frame (radius 8) in which drop-downs are drawn: as wide as its parent, 52 high
// for a phone held upright and 48 otherwise, its content centred; no border without a colour.
class BoxContainer : public QFrame {
  Q_OBJECT
 public:
  explicit BoxContainer(QWidget* content, std::optional<unsigned> borderColor = {}, QWidget* parent = nullptr);
  void setBorderColor(std::optional<unsigned> color);
  std::optional<unsigned> borderColor() const { return borderColor_; }

 private:
  std::optional<unsigned> borderColor_;
};

// The page of the sign-in forms: the child at its natural height, padded left and right by 30
// percent of the width each side on desktop platforms, not scrolling by gestures.
class CustomScaffold : public QWidget {
  Q_OBJECT
 public:
  explicit CustomScaffold(QWidget* child, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QVBoxLayout* layout_;
};

}  // namespace kv::app
