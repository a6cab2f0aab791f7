/*
 * Builds one or two businesses into the file at path() with the server's own builder, and keeps
 * the uuids it returns so that tests can select either business.
 */
#include "support/business_database.h"

namespace kv::test {

BusinessDatabase::BusinessDatabase(const BusinessOptions& options) {
  server::BusinessDatabaseBuilder builder;
  server::NewUser user{mobile, "Asha Rao", "asha@example.in", {}};
  server::NewBusiness business;
  business.name = options.businessName;
  business.gstin = options.gstin;
  business.address1 = "12 MG Road";
  business.city = "Pune";
  business.pincode = "411001";
  auto built = builder.create(path(), user, business);
  userUuid = built.userUuid;
  businessUuid = built.businessUuid;
  if (options.secondBusiness) {
    // The uuid from create() goes back in, so the second business joins the existing user.
    user.uuid = userUuid;
    server::NewBusiness second = business;
    second.name = options.businessName + " South";
    second.gstin = options.secondGstin;
    second.city = "Bengaluru";
    second.pincode = "560001";
    secondBusinessUuid = builder.addBusiness(path(), user, second).businessUuid;
  }
}

}  // namespace kv::test
