#pragma once
// How a voucher's settlement of documents is applied and given back. Balances and statuses
// are compared at the business's decimal places: a balance that rounds to zero is paid.
#include <string>
#include <vector>

#include "data/statements.h"

namespace kv::ledger {

// The status of a document after a voucher settled part of it: "TRPD" when the balance rounds
// to zero, "TRPP" otherwise.
std::string statusAfterSettlement(double balance);
// The status after a settlement was given back: "TRAP" when the balance is again at least the
// document's amount, "TRPD" when it is zero, "TRPP" otherwise.
std::string statusAfterGiveBack(double balance, double documentAmount);

// The statements that give back every settlement of the voucher: each settled document's
// balance raised by what the voucher paid on it (a voided document is left as it is), and the
// voucher's settlement lines deleted. Lines against `exceptDocument` are left as they are.
void appendGiveBack(const std::string& voucherUuid, std::vector<data::SqlStatement>& out,
                    const std::string& exceptDocument = {});

// The statements that give back the settlement of a document being voided or deleted: every
// voucher in force that settled it loses its lines for it and keeps its amount and postings (the
// money moved all the same), so that what it paid on the document is unadjusted, on account.
void appendWithdrawSettlements(const std::string& documentUuid, std::vector<data::SqlStatement>& out);

}  // namespace kv::ledger
