#pragma once
// Makes the business databases the server hands out: a complete "RE_ZARIRARO.db" with the
// master lists, the account types, groups and system ledgers, every module's settings, the
// financial settings, the user and the business. The application never seeds these rows itself.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kv::server {

struct NewUser {
  std::string mobile;  // ten digits
  std::string name;
  std::string email;
  std::string uuid;    // empty: a new uuid is made
};

struct NewBusiness {
  std::string name;
  std::string gstin;  // when given, the state is taken from its first two digits
  std::string pan;
  std::string stateName;  // used when there is no GSTIN
  std::string address1;
  std::string address2;
  std::string city;
  std::string pincode;
  std::string email;
  std::string mobile;
  std::optional<std::int64_t> industryId;
  std::optional<std::int64_t> constitutionId;
  // Start of the financial year in milliseconds; empty: local midnight of 1 April of the
  // financial year that contains the build time.
  std::optional<std::int64_t> financialYearStart;
  std::string uuid;  // empty: a new uuid is made
};

struct BuiltBusiness {
  std::string userUuid;
  std::string businessUuid;
};

class BusinessDatabaseBuilder {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit BusinessDatabaseBuilder(Clock clock = {});

  // Writes a new database file (replacing any file at the path) for the user with one business.
  BuiltBusiness create(const std::filesystem::path& file, const NewUser& user, const NewBusiness& business) const;

  // Adds a further business of the same user to an existing file; its ledgers get fresh uuids
  // and its settings point at them. Master lists, types and groups are shared.
  BuiltBusiness addBusiness(const std::filesystem::path& file, const NewUser& user,
                            const NewBusiness& business) const;

 private:
  BuiltBusiness write(const std::filesystem::path& file, const NewUser& user, const NewBusiness& business,
                      bool newFile) const;
  Clock clock_;
};

// The whole file as bytes (for Base64 transport).
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file);

// Local midnight of 1 April of the Indian financial year containing the given moment, in ms.
std::int64_t financialYearStart(std::chrono::system_clock::time_point at);

}  // namespace kv::server
