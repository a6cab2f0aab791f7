#pragma once
// Files offered in place of a business book: SQLite files that are not business books (or are
// books of a newer program), and an older book that is still a business book. Each is made
// fresh in a temporary folder and returned as bytes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kv::test {

struct ForeignBook {
  std::string what;
  std::vector<std::uint8_t> bytes;
  std::string refusal;  // the message a replacement gives
};

// One unrelated table; only a `users` table; a business book with a newer user version; the
// model's tables with a user but no business row; a business whose chart of accounts is missing.
std::vector<ForeignBook> foreignBooks();

// A business book of user version 0 without the bookkeeping tables and without the column
// `user_business.license_no`, as an older program wrote it; its business is named `name`.
std::vector<std::uint8_t> olderBook(const std::string& name = "Older Traders");

// A current business book of one business named `name`.
std::vector<std::uint8_t> businessBook(const std::string& name);

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file);

}  // namespace kv::test
