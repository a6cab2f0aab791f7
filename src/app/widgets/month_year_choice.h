#pragma once
// The month and year choice of the date pickers.
class QCalendarWidget;
class QWidget;

namespace kv::app {

// A row with a month choice ("monthChoice") and a year choice ("yearChoice") that turns the
// calendar's page and follows it, so that a date years back is two choices away.
QWidget* monthYearChoice(QCalendarWidget* calendar);

}  // namespace kv::app
