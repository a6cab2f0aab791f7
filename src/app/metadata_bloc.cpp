/*
 * Runs the loader on the database worker when a fetch event arrives, keeps the map it returns, and
 * derives the decimal places of amounts from that map.
 */
#include "metadata_bloc.h"

#include "database_worker.h"

namespace kv::app {

MetaDataBloc::MetaDataBloc(Loader loader, QObject* parent)
    : BlocBase(std::make_shared<const UnInitializedMetadata>(), parent), loader_(std::move(loader)) {
  on<FetchMetaData>([this](const FetchMetaData&) {
    emitState<FetchingMetaData>();
    if (!loader_) return;
    DatabaseWorker::instance().run<Json>(
        this, loader_,
        [this](Json map) {
          // The map is stored before the state is emitted, so a listener reacting to the fetched
          // state already reads the new values.
          apply(map);
          emitState<FetchedMetaDataState>();
        },
        [](const std::string&) {});
  });
  on<ResetData>([this](const ResetData&) { emitState<UnInitializedMetadata>(); });
}

int MetaDataBloc::decimalLimit() const {
  auto fs = loaded_.find("financial_settings");
  if (fs == loaded_.end() || !fs->is_object()) return 2;
  auto d = fs->find("decimal_limit");
  if (d == fs->end()) return 2;
  if (auto v = asInteger(*d)) return static_cast<int>(*v);
  return 2;
}

void MetaDataBloc::apply(const Json& map) { loaded_ = map; }

}  // namespace kv::app
