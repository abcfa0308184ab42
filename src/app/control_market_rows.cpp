// The market's rows of the management table. The market's command handler fills them; until then
// the four names are answered as unknown.
#include "app/control_table.h"

namespace glintry::app {

std::span<const ManageRow> MarketRows() { return {}; }

}  // namespace glintry::app
