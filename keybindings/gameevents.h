// The 28 spell-casting bindings of the client's input settings: four spell slots,
// seven ways of casting each.
#pragma once

#include "keybindings/binding.h"

namespace lumo::keybindings {

// Fields stand in the order of the members of the JSON text; the JSON key of each
// is given beside it.
struct GameEvents {
  Binding Cast1;                            // "evtCastSpell1"
  Binding NormalCast1;                      // "evtNormalCastSpell1"
  Binding SelfCast1;                        // "evtSelfCastSpell1"
  Binding SmartCast1;                       // "evtSmartCastSpell1"
  Binding SmartCastWithIndicator1;          // "evtSmartCastWithIndicatorSpell1"
  Binding SmartPlusSelfCast1;               // "evtSmartPlusSelfCastSpell1"
  Binding SmartPlusSelfCastWithIndicator1;  // "evtSmartPlusSelfCastWithIndicatorSpell1"
  Binding Cast2;                            // "evtCastSpell2"
  Binding NormalCast2;                      // "evtNormalCastSpell2"
  Binding SelfCast2;                        // "evtSelfCastSpell2"
  Binding SmartCast2;                       // "evtSmartCastSpell2"
  Binding SmartCastWithIndicator2;          // "evtSmartCastWithIndicatorSpell2"
  Binding SmartPlusSelfCast2;               // "evtSmartPlusSelfCastSpell2"
  Binding SmartPlusSelfCastWithIndicator2;  // "evtSmartPlusSelfCastWithIndicatorSpell2"
  Binding Cast3;                            // "evtCastSpell3"
  Binding NormalCast3;                      // "evtNormalCastSpell3"
  Binding SelfCast3;                        // "evtSelfCastSpell3"
  Binding SmartCast3;                       // "evtSmartCastSpell3"
  Binding SmartCastWithIndicator3;          // "evtSmartCastWithIndicatorSpell3"
  Binding SmartPlusSelfCast3;               // "evtSmartPlusSelfCastSpell3"
  Binding SmartPlusSelfCastWithIndicator3;  // "evtSmartPlusSelfCastWithIndicatorSpell3"
  Binding Cast4;                            // "evtCastSpell4"
  Binding NormalCast4;                      // "evtNormalCastSpell4"
  Binding SelfCast4;                        // "evtSelfCastSpell4"
  Binding SmartCast4;                       // "evtSmartCastSpell4"
  Binding SmartCastWithIndicator4;          // "evtSmartCastWithIndicatorSpell4"
  Binding SmartPlusSelfCast4;               // "evtSmartPlusSelfCastSpell4"
  Binding SmartPlusSelfCastWithIndicator4;  // "evtSmartPlusSelfCastWithIndicatorSpell4"

  bool operator==(const GameEvents&) const = default;
};

}  // namespace lumo::keybindings
