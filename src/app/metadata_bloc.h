#pragma once
// The signed-in business's master lists and module settings, loaded once after sign-in and read
// by every screen, and the holder that writes one module's settings back.
#include <functional>
#include <memory>
#include <vector>

#include "bloc.h"
#include "db/value.h"

namespace kv::app {

// Events of MetaDataBloc.
struct FetchMetaData : BlocEvent {};
struct ResetData : BlocEvent {};
// States of MetaDataBloc.
struct UnInitializedMetadata : BlocState {};
struct FetchingMetaData : BlocState {};
struct FetchedMetaDataState : BlocState {};

class MetaDataBloc : public BlocBase {
  Q_OBJECT
 public:
  // Reads the master data of the selected business (runs on the database worker).
  using Loader = std::function<Json()>;

  explicit MetaDataBloc(Loader loader = {}, QObject* parent = nullptr);

  // The number of decimal places of amounts: the financial setting's, 2 when unset.
  int decimalLimit() const;

  // The loaded map as the loader returned it (empty before the first load).
  const Json& loaded() const { return loaded_; }

 private:
  void apply(const Json& map);

  Loader loader_;
  Json loaded_ = Json::object();
};

}  // namespace kv::app
