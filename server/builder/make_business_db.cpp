// Writes a new business database file, as the server makes it for a new business.
//   kv_make_business_db --out FILE --mobile 9876543210 --name "Asha Rao" --business "Asha Traders"
//                       [--gstin 27ABCDE1234F1Z0 | --state Maharashtra] [--pan ...] [--address ...]
//                       [--city ...] [--pincode ...] [--second-business NAME]
#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "builder/business_builder.h"
#include "platform/clock.h"

int main(int argc, char** argv) {
  kv::platform::useIndiaTime();  // the book's dates are India's, whatever the machine's zone
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strncmp(argv[i], "--", 2) != 0) {
      std::cerr << "unexpected argument " << argv[i] << "\n";
      return 2;
    }
    args[argv[i] + 2] = argv[i + 1];
  }
  if (!args.count("out") || !args.count("mobile") || !args.count("business")) {
    std::cerr << "usage: kv_make_business_db --out FILE --mobile DIGITS --business NAME [--name USER] "
                 "[--gstin GSTIN | --state STATE] [--pan PAN] [--address LINE] [--city CITY] [--pincode PIN] "
                 "[--second-business NAME]\n";
    return 2;
  }
  try {
    kv::server::NewUser user{args["mobile"], args["name"], {}, {}};
    kv::server::NewBusiness business;
    business.name = args["business"];
    business.gstin = args["gstin"];
    business.pan = args["pan"];
    business.stateName = args.count("state") ? args["state"] : "";
    business.address1 = args["address"];
    business.city = args["city"];
    business.pincode = args["pincode"];
    kv::server::BusinessDatabaseBuilder builder;
    auto built = builder.create(args["out"], user, business);
    std::cout << "user " << built.userUuid << "\nbusiness " << built.businessUuid << "\n";
    if (args.count("second-business")) {
      user.uuid = built.userUuid;
      kv::server::NewBusiness second = business;
      second.name = args["second-business"];
      auto more = builder.addBusiness(args["out"], user, second);
      std::cout << "business " << more.businessUuid << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
