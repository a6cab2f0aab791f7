#include "widgets/cut_text.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>

namespace kv::app {
namespace {

constexpr const char* kCutTextMarkName = "cutTextMark";
// QLineEdit's own room between its contents' edge and its text.
constexpr int kCutLineEditMargin = 2;

QStyleOptionFrame cutFrameOption(const QLineEdit* edit) {
  // As the line edit makes it for its own drawing.
  QStyleOptionFrame opt;
  opt.initFrom(edit);
  opt.rect = edit->contentsRect();
  opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
  opt.midLineWidth = 0;
  opt.state |= QStyle::State_Sunken;
  if (edit->isReadOnly()) opt.state |= QStyle::State_ReadOnly;
  opt.features = QStyleOptionFrame::None;
  return opt;
}

QRect cutTextRoom(const QLineEdit* edit) {
  const QStyleOptionFrame opt = cutFrameOption(edit);
  QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
  r = r.marginsRemoved(edit->textMargins());
  return r.adjusted(kCutLineEditMargin, 0, -kCutLineEditMargin, 0);
}

QRect cutTextRoom(const QLabel* label) {
  const int m = label->margin();
  return label->contentsRect().adjusted(m, m, -m, -m);
}

bool cutPlainLine(const QLabel* label) {
  return !label->wordWrap() && label->pixmap().isNull() &&
         (label->textFormat() == Qt::PlainText ||
          (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())));
}

// The text as drawn in `room`: whole when it fits, else its start and "…".
QString cutFitted(const QFontMetrics& fm, const QString& text, int room) {
  if (text.isEmpty() || fm.horizontalAdvance(text) <= room) return text;
  return fm.elidedText(text, Qt::ElideRight, std::max(room, 0));
}

// The line edit while it has not the keyboard, the label always: a text wider than its room is
// drawn cut with "…" in place of the widget's own drawing.
class CutTextMark : public QObject {
 public:
  explicit CutTextMark(QWidget* w) : QObject(w) {
    setObjectName(QString::fromLatin1(kCutTextMarkName));
    w->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) return paintEdit(edit);
    if (auto* label = qobject_cast<QLabel*>(watched)) return paintLabel(label);
    return false;
  }

 private:
  static bool paintEdit(QLineEdit* edit) {
    if (edit->hasFocus() || edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal) return false;
    const QRect room = cutTextRoom(edit);
    const QString shown = cutFitted(edit->fontMetrics(), edit->text(), room.width());
    if (shown == edit->text()) return false;
    QPainter p(edit);
    const QStyleOptionFrame opt = cutFrameOption(edit);
    edit->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opt, &p, edit);
    p.setFont(edit->font());
    p.setPen(edit->palette().color(edit->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    // Cut, its start is what reads: drawn from the left whatever the field's alignment.
    p.drawText(room, static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter), shown);
    return true;
  }

  static bool paintLabel(QLabel* label) {
    if (!cutPlainLine(label)) return false;
    const QRect room = cutTextRoom(label);
    const QString shown = cutFitted(label->fontMetrics(), label->text(), room.width());
    if (shown == label->text()) return false;
    QPainter p(label);
    QStyleOption opt;
    opt.initFrom(label);
    label->style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, label);
    const Qt::Alignment vertical = label->alignment() & Qt::AlignVertical_Mask;
    label->style()->drawItemText(&p, room, static_cast<int>(Qt::AlignLeft | (vertical ? vertical : Qt::AlignVCenter)),
                                 label->palette(), label->isEnabled(), shown, label->foregroundRole());
    return true;
  }
};

// What a widget without the mark shows of a text wider than its room: as much of its start as fits.
QString cutClipped(const QFontMetrics& fm, const QString& text, int room) {
  if (fm.horizontalAdvance(text) <= room) return text;
  qsizetype n = text.size();
  while (n > 0 && fm.horizontalAdvance(text.left(n)) > room) --n;
  return text.left(n);
}

bool cutMarked(const QWidget* w) {
  return w->findChild<QObject*>(QString::fromLatin1(kCutTextMarkName), Qt::FindDirectChildrenOnly) != nullptr;
}

}  // namespace

void markCutText(QLineEdit* edit) {
  if (edit && !cutMarked(edit)) new CutTextMark(edit);
}

void markCutText(QLabel* label) {
  if (label && !cutMarked(label)) new CutTextMark(label);
}

QString drawnText(const QWidget* w) {
  if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
    if (edit->hasFocus()) return edit->text();
    const int room = cutTextRoom(edit).width();
    return cutMarked(edit) ? cutFitted(edit->fontMetrics(), edit->text(), room) : cutClipped(edit->fontMetrics(), edit->text(), room);
  }
  if (auto* label = qobject_cast<const QLabel*>(w)) {
    if (!cutPlainLine(label)) return label->text();
    const int room = cutTextRoom(label).width();
    return cutMarked(label) ? cutFitted(label->fontMetrics(), label->text(), room)
                         : cutClipped(label->fontMetrics(), label->text(), room);
  }
  return {};
}

}  // namespace kv::app
