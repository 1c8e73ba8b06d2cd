#include "delivery/delivery_state.h"

namespace murmex::delivery {

DeliveryState::DeliveryState(const AppHandle& app) : fields(app), deliveries(make_deliveries()) {}

DeliveryState::~DeliveryState() = default;

}  // namespace murmex::delivery
