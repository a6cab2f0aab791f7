// The card lists over item models: columns by screen type and width, only the cards in sight
// made, a click reporting the card's named button, and a row's menu closing when the rows are
// read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "shell/screen_type.h"
#include "widgets/card_grid_view.h"

namespace kv::app {
namespace {

class CardGrid : public ::testing::Test {
 protected:
  void TearDown() override { AppService::instance().setDeviceScreenType(saved_); }

  // A card 100 high: the row's words and a menu button at its right end; rows named "wide"
  // want 500 wide.
  QWidget* card(const QModelIndex& index) {
    ++made;
    auto* frame = new QFrame;
    frame->setFixedHeight(100);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(8, 8, 8, 8);
    auto* words = new QLabel(index.data().toString(), frame);
    words->setToolTip(index.data().toString());
    if (index.data().toString() == QLatin1String("wide")) words->setMinimumWidth(500);
    row->addWidget(words, 1);
    auto* more = new QPushButton(frame);
    more->setObjectName(QStringLiteral("cardMenu"));
    more->setFixedSize(32, 32);
    more->setCursor(Qt::PointingHandCursor);
    row->addWidget(more, 0, Qt::AlignTop);
    return frame;
  }

  std::unique_ptr<CardGridView> view(QAbstractItemModel& model, CardGridOptions options, QSize size) {
    auto v = std::make_unique<CardGridView>(&model, [this](const QModelIndex& i) { return card(i); }, std::move(options));
    v->resize(size);
    v->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(v.get()));
    return v;
  }

  static std::vector<QString> rows(int count) {
    std::vector<QString> out;
    for (int i = 0; i < count; ++i) out.push_back(QStringLiteral("row %1").arg(i));
    return out;
  }

  int made = 0;
  DeviceScreenType saved_ = AppService::deviceScreenType();
};

RowListModel<QString>* words(QObject* parent) {
  return new RowListModel<QString>([](const QString& s) { return s; }, parent);
}

TEST_F(CardGrid, ColumnsFollowTheScreenTypeAndTheWidthTheCardsNeed) {
  struct Case {
    DeviceScreenType type;
    int width;
    bool wideRow;
    int columns;
  } cases[] = {
      {DeviceScreenType::desktop, 1200, false, 3},          // the desktop's most
      {DeviceScreenType::largeScreenDesktop, 1200, false, 4},
      {DeviceScreenType::mobile, 1200, false, 1},
      {DeviceScreenType::tablet, 1200, false, 2},
      {DeviceScreenType::largeScreenDesktop, 1200, true, 2},  // one card wants 500: two fit
      {DeviceScreenType::desktop, 400, true, 1},             // narrower than one card: one, scrolled sideways
  };
  QObject owner;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    AppService::instance().setDeviceScreenType(c.type);
    auto* model = words(&owner);
    std::vector<QString> list = rows(9);
    if (c.wideRow) list[4] = QStringLiteral("wide");
    model->setRows(list);
    auto v = view(*model, {.margins = QMargins(16, 8, 16, 80), .spacing = 10, .mobile = 1, .tablet = 2, .desktop = 3,
                           .fullScreenDesktop = 4, .shapeOf = {}},
                  {c.width, 600});
    EXPECT_EQ(v->columns(), c.columns);
    // The cards share the width side by side, 10 apart, inset 16 and 8.
    const QRect first = v->partRect(0);
    EXPECT_EQ(first.topLeft(), QPoint(16, 8));
    EXPECT_EQ(first.height(), 100);
    if (c.columns > 1) {
      EXPECT_EQ(v->partRect(1).left(), first.right() + 1 + 10);
    }
    EXPECT_EQ(v->partRect(c.columns).top(), first.bottom() + 1 + 10);  // the next line
    EXPECT_GE(first.width(), c.wideRow ? 500 : 0);
    EXPECT_EQ(v->horizontalScrollBar()->maximum() > 0, c.width < 500 + 32 && c.wideRow);
  }
}

TEST_F(CardGrid, OnlyTheCardsInSightAreMadeAndTheLastLeavesRoomBelow) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  QObject owner;
  auto* model = words(&owner);
  model->setRows(rows(20000));
  // Shown: the first rows measured for their width, one for the height, the six in sight drawn.
  auto v = view(*model, {.margins = QMargins(16, 8, 16, 80), .spacing = 10, .shapeOf = {}}, {500, 600});
  EXPECT_GT(made, 6);
  EXPECT_LE(made, 80);
  // Scrolled to the end: the cards now in sight, measured and drawn.
  v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
  made = 0;
  v->viewport()->repaint();
  EXPECT_GT(made, 0);
  EXPECT_LE(made, 16);
  const QRect last = v->partRect(19999);
  EXPECT_EQ(v->viewport()->height() - 1 - last.bottom(), 80);
  EXPECT_EQ(v->indexAt(last.center()).row(), 19999);
  EXPECT_FALSE(v->indexAt(last.bottomLeft() + QPoint(0, 5)).isValid());  // the room is no card
}

TEST_F(CardGrid, RowsAddedAfterTheLastFollowItWithoutTheRowsBeforeMadeAgain) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  QStandardItemModel model;
  for (const QString& row : rows(10)) model.appendRow(new QStandardItem(row));
  auto v = view(model, {.margins = QMargins(16, 8, 16, 80), .spacing = 10, .shapeOf = {}}, {400, 600});
  const QRect first = v->partRect(0);
  EXPECT_LT(first.width(), 500);
  // The rest of a long list arrives: five rows after the last, one of them wanting 500 wide.
  made = 0;
  QList<QStandardItem*> more;
  for (int i = 10; i < 15; ++i) more.append(new QStandardItem(i == 12 ? QStringLiteral("wide") : QStringLiteral("row %1").arg(i)));
  for (QStandardItem* item : more) model.appendRow(item);
  // Only the new cards were made to be measured, and one for the height at the wider width (the
  // rows before keep their measures).
  EXPECT_LE(made, 6);
  // They follow the last, 10 apart; the wide one widens every card.
  EXPECT_EQ(v->partRect(10).top(), v->partRect(9).bottom() + 1 + 10);
  EXPECT_EQ(v->partRect(14).top(), v->partRect(13).bottom() + 1 + 10);
  EXPECT_EQ(v->partRect(14).height(), 100);
  EXPECT_GE(v->partRect(0).width(), 500);
  EXPECT_EQ(v->partRect(0).top(), first.top());
  v->verticalScrollBar()->setValue(v->verticalScrollBar()->maximum());
  const QRect last = v->partRect(14);
  EXPECT_EQ(v->indexAt(last.center()).row(), 14);
  EXPECT_EQ(v->viewport()->height() - 1 - last.bottom(), 80);
}

TEST_F(CardGrid, AListAsTallAsItsCardsLetsThePageScrollAndDrawsOnlyWhatThePageShows) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  QObject owner;
  auto* model = words(&owner);
  std::vector<QString> list = rows(20000);
  list[3] = QStringLiteral("wide");
  model->setRows(list);
  // A page: a heading over the list, scrolled as a whole.
  QScrollArea page;
  page.setWidgetResizable(true);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->addWidget(new QLabel(QStringLiteral("Heading")));
  auto* v = new CardGridView(model, [this](const QModelIndex& i) { return card(i); },
                             {.margins = QMargins(0, 0, 0, 80), .spacing = 10, .shapeOf = {}, .fitRows = true});
  column->addWidget(v);
  page.setWidget(content);
  page.resize(400, 600);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_LE(made, 80);
  // As tall as its cards and the room below them, as wide as the widest card: the page scrolls
  // both ways, the list not at all.
  EXPECT_EQ(v->height(), 20000 * 110 - 10 + 80);
  EXPECT_EQ(v->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(v->horizontalScrollBar()->maximum(), 0);
  EXPECT_GE(v->width(), 500);
  EXPECT_GT(page.horizontalScrollBar()->maximum(), 0);
  // Halfway down the page: only the cards the page shows are drawn.
  page.verticalScrollBar()->setValue(page.verticalScrollBar()->maximum() / 2);
  made = 0;
  page.viewport()->repaint();
  EXPECT_GT(made, 0);
  EXPECT_LE(made, 16);
  // The wheel over the cards scrolls the page.
  const int before = page.verticalScrollBar()->value();
  const QPoint at = v->viewport()->mapFrom(page.viewport(), QPoint(100, 300));
  QWheelEvent wheel(at, v->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(v->viewport(), &wheel);
  EXPECT_GT(page.verticalScrollBar()->value(), before);
  // Fewer rows: the list shrinks with them.
  model->setRows(rows(2));
  EXPECT_EQ(v->height(), 2 * 110 - 10 + 80);
}

// A card of `lines` lines under a heading (a transaction and its postings).
QWidget* linesCard(int lines, const QString& heading = QStringLiteral("heading")) {
  auto* frame = new QFrame;
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(8, 10, 8, lines > 0 ? 12 : 0);
  column->setSpacing(5);
  column->addWidget(new QLabel(heading, frame));
  for (int i = 0; i < lines; ++i) column->addWidget(new QLabel(QStringLiteral("line %1").arg(i), frame));
  return frame;
}

// Cards of like lines: three sample cards measured per width give every card its own height,
// however many lines; rows whose lines change (read after a guess) move the rows below, while the
// row at the top of the view stays where it is, and a view at the end stays at the end.
TEST_F(CardGrid, CardsOfLikeLinesTakeTheirHeightsFromThreeSamplesAndTheViewKeepsItsPlace) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  QStandardItemModel model;
  constexpr int kRows = 400;
  for (int i = 0; i < kRows; ++i) {
    auto* item = new QStandardItem(QStringLiteral("row %1").arg(i));
    item->setData(i % 9, Qt::UserRole);  // none to eight lines
    model.appendRow(item);
  }
  int samples = 0;
  const auto lines = [](const QModelIndex& index) { return index.data(Qt::UserRole).toInt(); };
  CardGridView v(&model, [&](const QModelIndex& index) { ++made; return linesCard(lines(index), index.data().toString()); },
                 {.margins = QMargins(0, 0, 0, 0),
                  .spacing = 1,
                  .shapeOf = {},
                  .linesOf = lines,
                  .sampleCard = [&](int n) { ++samples; return linesCard(n); }});
  v.resize(600, 700);
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  // Three for the smallest width, three at each width laid out (without and with the scroll bar's room).
  EXPECT_LE(samples, 3 + 3 * 2);
  // Each card as high as the card itself is, from none to eight lines.
  for (int row = 0; row < 9; ++row) {
    const QRect place = v.partRect(row);
    EXPECT_EQ(place.height(), v.cards()->heightFor(model.index(row, 0), place.width())) << row;
  }
  EXPECT_EQ(v.partRect(8).height() - v.partRect(7).height(), v.partRect(2).height() - v.partRect(1).height());
  EXPECT_GT(v.partRect(1).height(), v.partRect(0).height());

  // Scrolled down to a row: rows above it get more lines; it stays at the top of the view.
  v.scrollTo(model.index(200, 0), QAbstractItemView::PositionAtTop);
  const int top = v.partRect(200).top();
  EXPECT_EQ(top, 0);
  const int samplesBefore = samples;
  for (int row = 100; row < 110; ++row) model.item(row)->setData(8, Qt::UserRole);
  EXPECT_EQ(v.partRect(200).top(), top);
  EXPECT_EQ(v.indexAt(QPoint(10, 1)).row(), 200);
  EXPECT_EQ(v.partRect(105).height(), v.cards()->heightFor(model.index(105, 0), v.partRect(105).width()));
  EXPECT_EQ(samples, samplesBefore);  // nothing measured again
  // At the end, rows above change: the last row stays at the bottom.
  QTest::keyClick(&v, Qt::Key_End, Qt::ControlModifier);
  ASSERT_EQ(v.verticalScrollBar()->value(), v.verticalScrollBar()->maximum());
  const int fromBottom = v.viewport()->height() - v.partRect(kRows - 1).bottom();
  for (int row = 300; row < 310; ++row) model.item(row)->setData(0, Qt::UserRole);
  EXPECT_EQ(v.verticalScrollBar()->value(), v.verticalScrollBar()->maximum());
  EXPECT_EQ(v.viewport()->height() - v.partRect(kRows - 1).bottom(), fromBottom);
}

TEST_F(CardGrid, AClickReportsTheCardAndItsButtonAndARowsMenuClosesWhenTheRowsAreReadAgain) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  QObject owner;
  auto* model = words(&owner);
  model->setRows(rows(6));
  auto v = view(*model, {.margins = QMargins(16, 8, 16, 80), .spacing = 10, .mobile = 1, .tablet = 2, .desktop = 3,
                         .fullScreenDesktop = 4, .shapeOf = {}},
                {900, 500});
  QSignalSpy clicks(v.get(), &CardGridView::cardClicked);
  const QRect menu = v->partRect(4, QStringLiteral("cardMenu"));
  ASSERT_FALSE(menu.isEmpty());
  EXPECT_TRUE(v->partRect(4).contains(menu));
  EXPECT_EQ(menu.size(), QSize(32, 32));
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, menu.center());
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->partRect(2).topLeft() + QPoint(20, 60));
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(5, 5));  // the margin: no card
  ASSERT_EQ(clicks.size(), 2);
  EXPECT_EQ(clicks[0][0].toInt(), 4);
  EXPECT_EQ(clicks[0][1].toString(), QStringLiteral("cardMenu"));
  EXPECT_EQ(clicks[0][2].toRect(), menu);
  EXPECT_EQ(clicks[1][0].toInt(), 2);
  EXPECT_EQ(clicks[1][1].toString(), QString());
  // The pointer over the menu button takes the button's cursor (from the margin first: a pointer
  // left over the button by an earlier run would make no move).
  QTest::mouseMove(v->viewport(), QPoint(5, 5));
  QTest::mouseMove(v->viewport(), menu.center());
  EXPECT_EQ(v->viewport()->cursor().shape(), Qt::PointingHandCursor);

  // A menu opened for a row goes when the rows are read again.
  auto* opened = new QMenu;
  opened->addAction(QStringLiteral("Void"));
  opened->popup(v->viewport()->mapToGlobal(menu.bottomLeft()));
  v->keepMenu(opened);
  QPointer<QMenu> guard(opened);
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 30000));
  model->setRows(rows(2));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(v->partRect(4).isEmpty());
}

// A list of one column read anew on every key of a search (measuring no row first) makes only the
// cards it draws: each key's rows make the cards in sight once (drawn and measured from the same
// card) and one per shape for the height; figures that come for every row (the balances) make the
// cards in sight again and nothing else, the places kept; a wider card coming into sight widens
// the cards, and a changed shape places the rows anew.
TEST_F(CardGrid, AListReadOnEveryKeyMakesOnlyTheCardsItDraws) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  QObject owner;
  auto* model = words(&owner);
  model->setRows(rows(20000));
  int shapes = 0;
  bool tallerFirst = false;  // row 0's shape changed
  auto v = view(*model,
                {.margins = QMargins(16, 8, 16, 80), .spacing = 10,
                 .shapeOf = [&](const QModelIndex& i) {
                   ++shapes;
                   return tallerFirst && i.row() == 0 ? 1 : 0;
                 },
                 .measuredRows = 0},
                {400, 600});
  // What `change` and the drawing after it make and ask.
  const auto drawn = [&](const std::function<void()>& change) {
    made = 0;
    shapes = 0;
    change();
    v->viewport()->repaint();
    QCoreApplication::processEvents();
    v->viewport()->repaint();
  };
  // Six cards of 100 with 10 between them are in sight at 600 high.
  for (int key = 1; key <= 6; ++key) {
    SCOPED_TRACE(key);
    made = 0;
    model->setRows(rows(20000 / (key * key)));
    v->viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_LE(made, 6 + 1);
  }
  const QRect before = v->partRect(3);
  // The balances came for every row: the cards in sight drawn again, no row placed anew.
  drawn([&] { emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, 0)); });
  EXPECT_GT(made, 0);
  EXPECT_LE(made, 6);
  EXPECT_EQ(shapes, model->rowCount());  // each row's shape compared, none changed
  EXPECT_EQ(v->partRect(3), before);
  EXPECT_LT(v->partRect(0).width(), 500);
  // A card wanting 500 comes into sight (at 400 wide): every card widens, scrolled sideways.
  std::vector<QString> list = rows(300);
  list[2] = QStringLiteral("wide");
  drawn([&] { model->setRows(list); });
  EXPECT_GE(v->partRect(0).width(), 500);
  EXPECT_GT(v->horizontalScrollBar()->maximum(), 0);
  // Row 0 takes another shape: every row is placed anew.
  tallerFirst = true;
  drawn([&] { emit model->dataChanged(model->index(0, 0), model->index(0, 0)); });
  EXPECT_GT(shapes, 1);
  EXPECT_EQ(v->partRect(3).top(), before.top());
}

// Cards kept by their look (a list read anew on every key of a search, whose next key keeps most
// of the same rows in sight): a card is made once per look and size, whatever row shows it, and the
// height of a shape is measured once for all the readings; a look that changes (a balance came, a
// new row at the top) makes only its card. What is drawn is what a list making every card draws.
TEST_F(CardGrid, CardsKeptByLookAreMadeOncePerLookAndDrawnTheSame) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::mobile);
  QObject owner;
  auto* model = words(&owner);
  model->setRows(rows(20000));
  const auto options = [](bool byLook) {
    CardGridOptions o{.margins = QMargins(16, 8, 16, 80), .spacing = 10, .shapeOf = [](const QModelIndex&) { return 0; },
                      .measuredRows = 0};
    if (byLook) o.lookOf = [](const QModelIndex& i) { return i.data().toString(); };
    return o;
  };
  auto v = view(*model, options(true), {400, 600});
  const auto drawn = [&](const std::function<void()>& change) {
    made = 0;
    change();
    v->viewport()->repaint();
    QCoreApplication::processEvents();
    v->viewport()->repaint();
    return made;
  };
  // Six cards of 100 with 10 between them are in sight at 600 high.
  EXPECT_LE(drawn([] {}), 6 + 1);
  for (int key = 2; key <= 6; ++key) {
    SCOPED_TRACE(key);
    EXPECT_EQ(drawn([&] { model->setRows(rows(20000 / (key * key))); }), 0);
  }
  // Every row's figures came, the looks the same: nothing made.
  EXPECT_EQ(drawn([&] { emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, 0)); }), 0);
  // A row of a new look at the top: its card alone.
  std::vector<QString> list = rows(300);
  list.insert(list.begin(), QStringLiteral("another"));
  EXPECT_EQ(drawn([&] { model->setRows(list); }), 1);
  // The rows shown in another order, one look changed: that card alone.
  std::reverse(list.begin(), list.begin() + 6);
  list[2] = QStringLiteral("row 2 changed");
  EXPECT_EQ(drawn([&] { model->setRows(list); }), 1);
  // What is drawn: what a list that makes every card draws.
  QObject otherOwner;
  auto* same = words(&otherOwner);
  same->setRows(list);
  auto plain = view(*same, options(false), {400, 600});
  QCoreApplication::processEvents();
  EXPECT_EQ(v->viewport()->grab().toImage(), plain->viewport()->grab().toImage());
  // Another width: the cards in sight made at it.
  EXPECT_GE(drawn([&] { v->resize(380, 600); }), 6);
}

// Cards behind another page (the table shown instead, as on desktop sizes) make no card while
// their rows change on every key of a search, nor when the rows' figures come; once shown they
// are measured and placed for the rows then held and the width they then have, and a question
// about a card's place asked while they are out of sight is answered as it would be in sight.
TEST_F(CardGrid, CardsOutOfSightAreMadeOnlyOnceShownAndThenStandAsIfNeverHidden) {
  AppService::instance().setDeviceScreenType(DeviceScreenType::desktop);
  QObject owner;
  auto* model = words(&owner);
  model->setRows(rows(20000));
  QStackedWidget stack;
  auto* table = new QLabel(QStringLiteral("the table"));
  stack.addWidget(table);
  int shapes = 0;
  auto* v = new CardGridView(model, [this](const QModelIndex& i) { return card(i); },
                             {.margins = QMargins(16, 8, 16, 80), .spacing = 10, .desktop = 3,
                              .shapeOf = [&shapes](const QModelIndex&) {
                                ++shapes;
                                return 0;
                              }});
  stack.addWidget(v);
  stack.resize(1000, 600);
  stack.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stack));
  made = 0;
  shapes = 0;
  for (int key = 1; key <= 12; ++key) {
    std::vector<QString> list = rows(20000 / key);
    list[1] = QStringLiteral("wide");
    model->setRows(list);
    emit model->dataChanged(model->index(0, 0), model->index(model->rowCount() - 1, 0));
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(made, 0);
  EXPECT_EQ(shapes, 0);
  stack.resize(1200, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(made, 0);

  // Asked while out of sight: placed for the rows held now (the wide one among them).
  const QRect asked = v->partRect(1);
  EXPECT_GT(made, 0);
  EXPECT_GE(asked.width(), 500);
  stack.setCurrentWidget(v);
  ASSERT_TRUE(QTest::qWaitFor([&] { return v->isVisible(); }, 30000));
  QCoreApplication::processEvents();
  const int columns = v->columns();
  // As a view shown from the start over the same rows at the same size.
  auto fresh = view(*model, {.margins = QMargins(16, 8, 16, 80), .spacing = 10, .desktop = 3, .shapeOf = {}}, v->size());
  EXPECT_EQ(columns, fresh->columns());
  EXPECT_EQ(columns, 2);  // a card of 500 leaves room for two
  for (const int row : {0, 1, 2, 1665})
    EXPECT_EQ(v->partRect(row), fresh->partRect(row)) << row;
  EXPECT_EQ(v->contentHeight(), fresh->contentHeight());
  EXPECT_EQ(v->indexAt(v->partRect(3).center()).row(), 3);
}

}  // namespace
}  // namespace kv::app
