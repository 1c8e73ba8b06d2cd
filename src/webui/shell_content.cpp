#include "webui/shell_content.h"

namespace murmex::webui {

AssetStore embedded_asset_store() { return AssetStore(embedded_asset_table()); }

ShellContent build_shell_content(AssetStore assets) { return ShellContent{app_config(), assets}; }

}  // namespace murmex::webui
