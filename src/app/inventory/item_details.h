#pragma once
// "/product-details-screen": one item as a read-only page (its pictures, purchase and sale price,
// stock and stock value, and its stock movements), and the empty placeholder "/items-screen".
#include <optional>
#include <string>

#include <QString>
#include <QWidget>

#include "data/inventory_records.h"
#include "editor/editor_support.h"

class QLabel;

namespace kv::app {
class RouteTable;
}

namespace kv::app::inventory {

class InventoryViewController : public editor::EditorController {
  Q_OBJECT
 public:
  explicit InventoryViewController(std::string uuid, QObject* parent = nullptr);

  std::string uuid;
  bool isLoading = true;
  std::optional<data::InventoryView> itemView;
  // Why the item could not be read; the page then shows it instead of the item.
  QString loadError;

  // Reads the item on the database worker.
  void onInit();
};

// Texts of the figures block.
// "₹ " and the amount with the business's decimal places, "NA" for none.
QString priceFigure(const std::optional<double>& price);
// The stock without its sign, as the shortest decimal with a point (12 gives "12.0").
QString stockFigure(double stock);
// The stock value without its sign with the business's decimal places, "N/A" for none.
QString stockValueFigure(const std::optional<double>& value);

// Swipes through pictures one at a time, coming back to the first after the last.
class PictureCarousel : public QWidget {
  Q_OBJECT
 public:
  PictureCarousel(std::vector<std::string> paths, QWidget* parent = nullptr);
  int current() const { return current_; }
  void next();
  void previous();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showPicture(int index);
  std::vector<std::string> paths_;
  int current_ = 0;
  int pressX_ = 0;
  QLabel* picture_;
};

class ProductDetails : public QWidget {
  Q_OBJECT
 public:
  explicit ProductDetails(InventoryViewController* controller, QWidget* parent = nullptr);

 private:
  void rebuild();
  InventoryViewController* controller_;
};

// Adds "/product-details-screen" (argument: the item's uuid) and "/items-screen".
void registerItemDetailsRoutes(RouteTable& table);

}  // namespace kv::app::inventory
