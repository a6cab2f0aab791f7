#pragma once
// The records through which items, categories and stock figures travel between the inventory
// screens and services. Map forms use the stored tables' column names.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/codes.h"
#include "data/transaction_detail.h"
#include "db/value.h"

namespace kv::data {

struct SalesPurchaseDetail {
  std::optional<std::string> uuid;
  std::optional<double> unit_price;
  std::optional<double> discount;
  std::optional<FlatPercentageOptions> discount_type;
  std::optional<double> mrp;
  std::optional<double> markup;
  std::optional<TaxType> tax_type;
  std::optional<std::string> account_uuid;
  Json toMap() const;
  static SalesPurchaseDetail fromMap(const Json& map);
  bool isBlank() const;
};

struct GstDetail {
  std::optional<std::string> uuid;
  std::optional<double> cess;
  std::optional<FlatPercentageOptions> cess_type;
  std::optional<double> rate;
  std::optional<ItcClaimedOptions> itc_eligibility;
  std::optional<double> itc_claim;
  std::optional<double> add_cess;
  Json toMap() const;
  static GstDetail fromMap(const Json& map);  // writes the map to the debug console
};

struct StockDetail {
  std::optional<std::string> uuid;
  std::optional<double> opening_balance;
  std::optional<std::int64_t> opening_date;  // epoch milliseconds
  std::optional<double> unit_price;
  std::optional<std::string> location;
  std::optional<bool> is_lvl_alert;
  std::optional<double> max_qty;
  std::optional<double> min_qty;
  std::optional<double> reorder_lvl;
  std::optional<double> reorder_qty;
  Json toMap() const;
  // Numbers as they stand (a stored 0 stays 0, so an item with opening stock at price 0 can be
  // saved again); writes the map to the debug console.
  static StockDetail fromMap(const Json& map);
  bool isBlank() const;
};

// An item as edited and saved, with its nested details and attached files.
struct InventoryDetail {
  std::optional<std::string> uuid;
  std::optional<std::string> audit_uuid;
  std::optional<std::string> name;
  std::optional<std::string> code;
  std::optional<std::string> barcode;
  std::optional<std::string> primary_unit_uuid;
  std::optional<std::string> secoundry_unit_uuid;
  std::optional<std::string> hsn_sac_code;
  std::optional<bool> is_product;
  std::optional<std::string> category_uuid;
  SalesPurchaseDetail sales_details;
  SalesPurchaseDetail purchase_details;
  GstDetail gst_details;
  StockDetail stock_details;
  std::vector<CommonDocumentDetail> documents;

  Json toMap() const;
  // Raises TypeError when a nested key holds no map or "documents" no list.
  static InventoryDetail fromMap(const Json& map);
};

// A node of the two-level category tree.
struct InventoryCategory {
  std::optional<std::string> uuid;
  std::optional<std::string> audit_uuid;
  std::optional<std::string> name;
  std::optional<std::string> parent_uuid;
  std::optional<std::string> description;
  bool active = true;
  std::int64_t itemCount = 0;
  std::vector<InventoryCategory> subCategories;
  Json toMap() const;  // uuid, audit_uuid, active, parent_uuid, description, name
};

// One row of the item list.
struct InventoryListing {
  std::string uuid;
  std::string name;
  std::string code;
  std::string barcode;
  bool isProduct = true;
  bool active = true;
  std::optional<double> salePrice;
  std::optional<double> purchasePrice;
  std::optional<double> stockQty;  // none until read
  // What the stock is worth at its average cost; none until read, and none when nothing came in.
  std::optional<double> stockValue;
  std::optional<std::string> imagePath;
  std::optional<std::string> primaryUnitUuid;
  std::optional<double> gstRate;  // the rate of its GST details
};

// One stock movement of an item on its details screen.
struct StockTransactions {
  // "Stock-In" or "Stock-Out"; "Stock-In (post-dated)" for one dated after now, which the stock
  // shown beside the list does not count yet.
  std::string title;
  std::optional<std::int64_t> date;  // epoch milliseconds; none for a movement stored without one
  std::optional<double> qty;
  std::optional<double> totalValue;
  bool isStockIn = false;
  bool postDated = false;
};

// The item details screen.
struct InventoryView {
  InventoryView(std::optional<std::string> name, std::optional<double> purchasePrice, std::optional<double> salePrice)
      : name(std::move(name)), purchasePrice(purchasePrice), salePrice(salePrice) {}
  std::optional<std::string> name;
  std::optional<double> purchasePrice;
  std::optional<double> salePrice;
  std::optional<double> stockQty;
  std::optional<double> stockValue;
  // The first of the item's stock movements (see InventoryService), and how many it has.
  std::vector<StockTransactions> transactions;
  std::size_t movementCount = 0;
  std::vector<std::string> documentPaths;
};

}  // namespace kv::data
