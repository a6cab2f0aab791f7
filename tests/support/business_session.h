#pragma once
// A business database whose business is selected in the data layer's session, as signing in
// leaves it: the business row, its financial settings and its address. The session is reset
// when the object goes, and the debug console's lines are kept in `log` meanwhile. Link the
// test with kv_data.
#include <string>

#include "data/session.h"
#include "db/records.h"
#include "platform/log.h"
#include "support/business_database.h"

namespace kv::test {

class BusinessSession : public BusinessDatabase {
 public:
  explicit BusinessSession(const BusinessOptions& options = {}) : BusinessDatabase(options) { select(businessUuid); }
  platform::CapturedLog log;
  ~BusinessSession() { data::resetSession(); }

  // Makes the given business of the file the selected one.
  void select(const std::string& business) const {
    data::SessionValues values = data::SessionValues::initial();
    values.currentUser = db::User().select().uuid().equals(userUuid).toSingleOrDefault();
    values.selectedBusiness = db::User_busines().select().business_uuid().equals(business).toSingleOrDefault();
    if (auto settings = db::Setting_financial().select().business_uuid().equals(business).toSingle())
      values.financialSettings = *settings;
    values.businessAddress = db::Address_detail()
                                 .select()
                                 .uuid()
                                 .equals(values.selectedBusiness.address_uuid.value_or(""))
                                 .toSingleOrDefault();
    data::replaceSession(values);
  }
};

}  // namespace kv::test
