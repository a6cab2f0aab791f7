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

// The whole rupees of an amount (the fraction cut off) in words.
QString amountToWords(double amount);

}  // namespace kv::app::print
