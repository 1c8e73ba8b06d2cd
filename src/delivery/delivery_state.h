// What every part of the program that types, pastes or jumps for the user
// shares, made once by the assembly and handed to each of them: the field
// session, the phrase notice, the typed-expansion flags, the synthetic-input
// guard, the input-synthesis facility, the accessibility worker with the
// markers the program inserted, and the queue of script deliveries.
#pragma once

#include <memory>

#include "app_context/app_handle.h"
#include "delivery/field_state.h"
#include "delivery/synthetic_input.h"
#include "text/field_session.h"
#include "text/phrase_notice.h"

namespace murmex::delivery {

// The deliveries in progress, one after the other (paste_delivery.cpp).
class Deliveries;
std::shared_ptr<Deliveries> make_deliveries();

struct DeliveryState {
  explicit DeliveryState(const AppHandle& app);
  ~DeliveryState();
  DeliveryState(const DeliveryState&) = delete;
  DeliveryState& operator=(const DeliveryState&) = delete;

  text::FieldSessionSlot field_session;
  text::PhraseNoticeState phrase_notice;
  text::TypedExpanderFlags typed_expander;
  SyntheticInputGuard synthetic_input;
  InputSynthesis input_synthesis;
  FieldState fields;
  const std::shared_ptr<Deliveries> deliveries;
};

}  // namespace murmex::delivery
