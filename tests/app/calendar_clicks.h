#pragma once
// Taps a day of a calendar as a person does: the calendar turns to the day's month and the day's
// cell is clicked. Days 8 to 21 stand once on every month's page.
#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QTableView>
#include <QTest>

namespace kv::test {

inline bool clickCalendarDay(QCalendarWidget* calendar, QDate day) {
  calendar->setCurrentPage(day.year(), day.month());
  auto* view = calendar->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
  if (!view) return false;
  const QAbstractItemModel* model = view->model();
  for (int row = 0; row < model->rowCount(); ++row)
    for (int column = 0; column < model->columnCount(); ++column) {
      const QModelIndex index = model->index(row, column);
      if (model->data(index).toString() != QString::number(day.day())) continue;
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
      return true;
    }
  return false;
}

}  // namespace kv::test
