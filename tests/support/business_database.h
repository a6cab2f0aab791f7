#pragma once
// A complete business database for one test, made by the same builder the server uses:
// master lists, chart of accounts, module settings, financial settings, user and business.
#include <string>

#include "builder/business_builder.h"
#include "support/temp_database.h"

namespace kv::test {

struct BusinessOptions {
  std::string gstin = "27ABCDE1234F1Z0";  // Maharashtra
  std::string businessName = "Asha Traders";
  bool secondBusiness = false;            // a second business of the same user in the same file
  std::string secondGstin = "29ABCDE1234F1ZW";  // Karnataka
};

class BusinessDatabase : public TempDatabase {
 public:
  explicit BusinessDatabase(const BusinessOptions& options = {});

  std::string userUuid;
  std::string mobile = "9876543210";
  std::string businessUuid;
  std::string secondBusinessUuid;  // empty unless asked for
};

}  // namespace kv::test
