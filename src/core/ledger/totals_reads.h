#pragma once
// The ledger reads the running totals through db/totals_reads.h; its names, as the statements
// use them.
#include "db/totals_reads.h"

namespace kv::ledger::detail {

using db::totals::coverOf;
using db::totals::DayCover;
using db::totals::movementArms;
using db::totals::movementRows;
using db::totals::postingArms;
using db::totals::postingRows;

}  // namespace kv::ledger::detail
