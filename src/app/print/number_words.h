#pragma once
// Whole numbers in words in the Indian system (crore, lakh, thousand, hundred), as printed under
// "Amount in Words".
#include <cstdint>

#include <QString>

namespace kv::app::print {

// Each word capitalised and followed by one blank: 125050 gives "One Lakh Twenty Five Thousand
// Fifty ", 0 gives "". Crores above 99 are themselves written in words ("One Hundred Crore ").
// A negative number is written as its absolute value.
QString numberToWords(std::int64_t number);

// An amount in words: its whole rupees, then its paise when it has any ("and Seventy Five
// Paise "; "Seventeen Paise " alone below a rupee); nothing but "Zero " for no amount. The sign
// is not written.
QString amountToWords(double amount);

// The amount in words as a document states it: "Rupees One Thousand One Hundred Eighty Only",
// "Rupees Twelve and Fifty Paise Only", "Seventeen Paise Only" below a rupee, "Rupees Zero Only".
QString rupeesInWords(double amount);

// A plain decimal text ("-1237004.40") grouped the Indian way: thousands, then every two digits
// ("-12,37,004.40"). Any other text is returned as it is.
QString indianGrouping(const QString& plain);

}  // namespace kv::app::print
