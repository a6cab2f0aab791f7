#pragma once
// What the user reads and types everywhere: the date formats (English, United States), short
// number texts and the input formatters that shape typed text.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QTime>

namespace kv::app {

// Date patterns as the program names them ("aa" is the AM/PM marker, "hh" the 12-hour clock).
inline constexpr const char* dateFormat = "dd/MM/yyyy";
inline constexpr const char* timeFormat = "hh:mm aa";
inline constexpr const char* dateFormatMonth = "MMMM dd, yyyy";
inline constexpr const char* dateAndTimeFormat = "MMMM dd, yyyy hh:mm aa";
inline constexpr const char* dateAndSecondsFormat = "MMMM dd, yyyy hh:mm:ss aa";
inline constexpr const char* saveFileDateFormat = "dd_MMM_yy";
inline constexpr const char* dayBookDateFormat = "dd MMM, yy";

// A date written in one of the patterns above, in English (United States).
QString formatDate(const QDateTime& date, const char* pattern);
// A date given as milliseconds since the Unix epoch, in local time.
QString formatDateMillis(qint64 millis, const char* pattern);

// How far a document's due date lies from `today`, in whole days of the local calendar (so that a
// document due today is due in 0 days at any hour): "Overdue by N days" once it has passed,
// else "Due in N days". The listings and the bills of a receipt or payment say it alike.
struct DueWording {
  QString text;
  qint64 days = 0;  // without sign
  bool overdue = false;
};
DueWording dueWording(qint64 dueDateMillis, QDate today);

// IFSC codes of bank and liability accounts.
const QRegularExpression& ifscRegEx();

struct DateFunctions {
  static QString ddMMyyyy(const QDateTime& date) { return formatDate(date, dateFormat); }
};

struct Time {
  // The same day with hour and minute replaced; seconds and smaller parts kept.
  static QDateTime setTime(const QDateTime& date, QTime timeOfDay);
};

// A quantity or rate as short text: nothing gives "", a whole number loses its decimal point,
// anything else keeps one decimal (2.75 gives "2.8").
std::string removeDecimalZeroFormat(std::optional<double> value);

// A text with its selection, as an input formatter sees an edit.
struct TextEditingValue {
  QString text;
  int selectionBase = 0;
  int selectionExtent = 0;
  bool operator==(const TextEditingValue&) const = default;
  static TextEditingValue collapsed(QString text) {
    const int n = static_cast<int>(text.size());
    return {std::move(text), n, n};
  }
};

// Given the value before and after an edit, the value to keep.
using TextInputFormatter = std::function<TextEditingValue(const TextEditingValue& oldValue,
                                                         const TextEditingValue& newValue)>;

// The new text in upper case, selection unchanged.
struct UpperCaseTextFormatter {
  TextEditingValue operator()(const TextEditingValue& oldValue, const TextEditingValue& newValue) const;
};

// Refuses an edit that leaves more than decimalRange characters after the first "." (any "."
// when the range is 0); a lone "." becomes "0.".
struct DecimalTextInputFormatter {
  int decimalRange = 2;
  TextEditingValue operator()(const TextEditingValue& oldValue, const TextEditingValue& newValue) const;
};

// Removes every character of `characters` from typed or pasted text (":" and "|" in text fields).
struct DenyCharactersFormatter {
  QString characters;
  TextEditingValue operator()(const TextEditingValue& oldValue, const TextEditingValue& newValue) const;
};

// What a number field takes: at most `decimals` digits after the point (0: whole numbers, no
// point at all), a leading "-" only where `negative`, at most `maxLength` characters, and no
// number beyond `largest` in magnitude (0: no bound; an amount, price or quantity field takes
// kBooksLimit, what the books hold). Digits are the ASCII ones: other scripts' digits are not
// numbers here.
struct NumberKind {
  int decimals = 2;
  bool negative = false;
  int maxLength = 16;
  double largest = 0;
  bool operator==(const NumberKind&) const = default;
};
// The largest amount, price or quantity the books hold (data/amounts.h).
extern const double kBooksLimit;

// Whether `text` is a number of the kind or the start of one while it is typed: "", "-", "12.",
// ".5" are; "1e5", "12abc", "1.2.3" and "１２" are not.
bool isPartialNumber(const QString& text, NumberKind kind);

// Keeps an edit only while its text is a number of the kind or the start of one (the fields of
// several lines; one-line number fields refuse through their validator, see makeNumberField).
struct NumberTextFormatter {
  NumberKind kind;
  TextEditingValue operator()(const TextEditingValue& oldValue, const TextEditingValue& newValue) const {
    return isPartialNumber(newValue.text, kind) ? newValue : oldValue;
  }
};

// The message of a pasted text the field refuses whole, naming the text as pasted: why
// `pasted`, which would have made the field's text `result`, is not a number of the kind.
QString refusedNumberMessage(const QString& pasted, const QString& result, NumberKind kind);

// Runs the formatters in order, each on the previous one's result.
TextEditingValue applyFormatters(const std::vector<TextInputFormatter>& formatters, const TextEditingValue& oldValue,
                                 TextEditingValue newValue);

}  // namespace kv::app
