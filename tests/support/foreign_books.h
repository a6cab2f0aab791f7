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
// The hostile books below too.
std::vector<ForeignBook> foreignBooks();

// Books made to hold whoever checks them: `users` a view that never ends (user version 1, empty
// user_business and chart_of_accounts; about 12 KB), a business book whose chart of accounts is a
// view, one with a trigger the program does not make, one with a totals trigger's name on
// another table, one with an index on an expression that makes 300 MB for each row checked
// (indexBombBook), one with a CHECK constraint (checkBombBook) and one with a default that make as
// much for each row written. Each is refused with db::kNotABusinessBook.
std::vector<ForeignBook> hostileBooks();
std::vector<std::uint8_t> endlessViewBook();
std::vector<std::uint8_t> indexBombBook();
std::vector<std::uint8_t> checkBombBook();

// A business book of user version 0 without the bookkeeping tables and without the column
// `user_business.license_no`, as an older program wrote it; its business is named `name`, its
// user is of 9876543210 with this uuid (empty: a new one).
std::vector<std::uint8_t> olderBook(const std::string& name = "Older Traders", const std::string& userUuid = "");

// A current business book of one business named `name`.
std::vector<std::uint8_t> businessBook(const std::string& name);
// The same for the user of this mobile number and uuid (an empty uuid: a new one).
std::vector<std::uint8_t> businessBookOf(const std::string& name, const std::string& mobile,
                                         const std::string& userUuid);

// Business books that are not the book of the user of `mobile` and `userUuid`: another number's,
// another user's of the same number, and the user's own with a second user in it. Each is refused
// with db::kAnotherAccountsBook when that user is signed in.
std::vector<ForeignBook> otherAccountsBooks(const std::string& mobile, const std::string& userUuid);

std::vector<std::uint8_t> fileBytes(const std::filesystem::path& file);

}  // namespace kv::test
