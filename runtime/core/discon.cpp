#include "discon.h"

#include <cstdlib>

#include "kormemory.h"
#include "korsystem.h"

DiscontinuityState* InitDiscontinuityState(GlobalSystem* system) {
  if (system && system->discontinuity) return system->discontinuity;
  return static_cast<DiscontinuityState*>(
      KorCalloc(1, sizeof(DiscontinuityState), "InitDiscontinuityState"));
}

void ReleaseDiscontinuityState(DiscontinuityState* state) { std::free(state); }
