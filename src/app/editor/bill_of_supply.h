#pragma once
// A business without GSTIN charges no GST on what it sells: its sale documents are bills of
// supply, and their lines carry no GST rate, GST or cess, whatever rate the item has.
#include <string>

#include "data/line_item.h"
#include "data/session.h"
#include "shell/screen_type.h"

namespace kv::app::editor {

// True for a sale document (quotation, order, challan, invoice, note) of a business without GSTIN.
inline bool chargesNoGst(const std::string& moduleCode) {
  if (!StringFunc::isSalesType(moduleCode)) return false;
  const auto gstin = data::selectedBusiness().gstin;
  return !gstin || gstin->empty();
}

// The line as a bill of supply has it: no GST rate and no cess (its price stays as it is).
inline void takeOffGst(data::CommonLineItems& line) {
  line.gst_rate.reset();
  line.gst_rate_uuid.reset();
  line.cess.reset();
  line.add_cess.reset();
}

}  // namespace kv::app::editor
