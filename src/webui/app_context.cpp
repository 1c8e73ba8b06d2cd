#include "webui/app_context.h"

namespace murmex::webui {

AssetStore embedded_asset_store() { return AssetStore(embedded_asset_table()); }

AppContext build_app_context(AssetStore assets) { return AppContext{app_config(), assets}; }

}  // namespace murmex::webui
