// The 28 spell-casting bindings of the client's input settings: four spells, seven
// ways of casting each. `slots` is the one table of what each binding is: its JSON
// key, its field, its spell and its cast mode.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "keybindings/binding.h"

namespace lumo::keybindings {

// Fields stand in the order of the members of the JSON text; `slots` gives the JSON key
// of each.
struct GameEvents {
  Binding Cast1;
  Binding NormalCast1;
  Binding SelfCast1;
  Binding SmartCast1;
  Binding SmartCastWithIndicator1;
  Binding SmartPlusSelfCast1;
  Binding SmartPlusSelfCastWithIndicator1;
  Binding Cast2;
  Binding NormalCast2;
  Binding SelfCast2;
  Binding SmartCast2;
  Binding SmartCastWithIndicator2;
  Binding SmartPlusSelfCast2;
  Binding SmartPlusSelfCastWithIndicator2;
  Binding Cast3;
  Binding NormalCast3;
  Binding SelfCast3;
  Binding SmartCast3;
  Binding SmartCastWithIndicator3;
  Binding SmartPlusSelfCast3;
  Binding SmartPlusSelfCastWithIndicator3;
  Binding Cast4;
  Binding NormalCast4;
  Binding SelfCast4;
  Binding SmartCast4;
  Binding SmartCastWithIndicator4;
  Binding SmartPlusSelfCast4;
  Binding SmartPlusSelfCastWithIndicator4;

  bool operator==(const GameEvents&) const = default;
};

// The seven ways of casting a spell, in the order in which each spell's slots stand.
enum CastMode : int {
  CastMode_CAST = 0,                                 // "evtCastSpellN"
  CastMode_NORMAL_CAST = 1,                          // "evtNormalCastSpellN"
  CastMode_SELF_CAST = 2,                            // "evtSelfCastSpellN"
  CastMode_SMART_CAST = 3,                           // "evtSmartCastSpellN"
  CastMode_SMART_CAST_WITH_INDICATOR = 4,            // "evtSmartCastWithIndicatorSpellN"
  CastMode_SMART_PLUS_SELF_CAST = 5,                 // "evtSmartPlusSelfCastSpellN"
  CastMode_SMART_PLUS_SELF_CAST_WITH_INDICATOR = 6,  // "evtSmartPlusSelfCastWithIndicatorSpellN"
};

inline constexpr std::size_t castModes = 7;
// Spells are numbered 1 to 4: Q, W, E and R.
inline constexpr std::size_t spells = 4;

// One binding slot.
struct Slot {
  std::string_view key;        // the JSON member name, "evtCastSpell1"
  Binding GameEvents::*field;  // where the record keeps it
  CastMode mode;
  int spell;  // 1 to 4
};

// The 28 slots in the order of the JSON text: spell by spell, and for each spell its
// seven cast modes in CastMode order, so slot i has mode i % 7 and spell i / 7 + 1.
inline constexpr std::array<Slot, 28> slots = {{
    {"evtCastSpell1", &GameEvents::Cast1, CastMode_CAST, 1},
    {"evtNormalCastSpell1", &GameEvents::NormalCast1, CastMode_NORMAL_CAST, 1},
    {"evtSelfCastSpell1", &GameEvents::SelfCast1, CastMode_SELF_CAST, 1},
    {"evtSmartCastSpell1", &GameEvents::SmartCast1, CastMode_SMART_CAST, 1},
    {"evtSmartCastWithIndicatorSpell1", &GameEvents::SmartCastWithIndicator1,
     CastMode_SMART_CAST_WITH_INDICATOR, 1},
    {"evtSmartPlusSelfCastSpell1", &GameEvents::SmartPlusSelfCast1, CastMode_SMART_PLUS_SELF_CAST,
     1},
    {"evtSmartPlusSelfCastWithIndicatorSpell1", &GameEvents::SmartPlusSelfCastWithIndicator1,
     CastMode_SMART_PLUS_SELF_CAST_WITH_INDICATOR, 1},
    {"evtCastSpell2", &GameEvents::Cast2, CastMode_CAST, 2},
    {"evtNormalCastSpell2", &GameEvents::NormalCast2, CastMode_NORMAL_CAST, 2},
    {"evtSelfCastSpell2", &GameEvents::SelfCast2, CastMode_SELF_CAST, 2},
    {"evtSmartCastSpell2", &GameEvents::SmartCast2, CastMode_SMART_CAST, 2},
    {"evtSmartCastWithIndicatorSpell2", &GameEvents::SmartCastWithIndicator2,
     CastMode_SMART_CAST_WITH_INDICATOR, 2},
    {"evtSmartPlusSelfCastSpell2", &GameEvents::SmartPlusSelfCast2, CastMode_SMART_PLUS_SELF_CAST,
     2},
    {"evtSmartPlusSelfCastWithIndicatorSpell2", &GameEvents::SmartPlusSelfCastWithIndicator2,
     CastMode_SMART_PLUS_SELF_CAST_WITH_INDICATOR, 2},
    {"evtCastSpell3", &GameEvents::Cast3, CastMode_CAST, 3},
    {"evtNormalCastSpell3", &GameEvents::NormalCast3, CastMode_NORMAL_CAST, 3},
    {"evtSelfCastSpell3", &GameEvents::SelfCast3, CastMode_SELF_CAST, 3},
    {"evtSmartCastSpell3", &GameEvents::SmartCast3, CastMode_SMART_CAST, 3},
    {"evtSmartCastWithIndicatorSpell3", &GameEvents::SmartCastWithIndicator3,
     CastMode_SMART_CAST_WITH_INDICATOR, 3},
    {"evtSmartPlusSelfCastSpell3", &GameEvents::SmartPlusSelfCast3, CastMode_SMART_PLUS_SELF_CAST,
     3},
    {"evtSmartPlusSelfCastWithIndicatorSpell3", &GameEvents::SmartPlusSelfCastWithIndicator3,
     CastMode_SMART_PLUS_SELF_CAST_WITH_INDICATOR, 3},
    {"evtCastSpell4", &GameEvents::Cast4, CastMode_CAST, 4},
    {"evtNormalCastSpell4", &GameEvents::NormalCast4, CastMode_NORMAL_CAST, 4},
    {"evtSelfCastSpell4", &GameEvents::SelfCast4, CastMode_SELF_CAST, 4},
    {"evtSmartCastSpell4", &GameEvents::SmartCast4, CastMode_SMART_CAST, 4},
    {"evtSmartCastWithIndicatorSpell4", &GameEvents::SmartCastWithIndicator4,
     CastMode_SMART_CAST_WITH_INDICATOR, 4},
    {"evtSmartPlusSelfCastSpell4", &GameEvents::SmartPlusSelfCast4, CastMode_SMART_PLUS_SELF_CAST,
     4},
    {"evtSmartPlusSelfCastWithIndicatorSpell4", &GameEvents::SmartPlusSelfCastWithIndicator4,
     CastMode_SMART_PLUS_SELF_CAST_WITH_INDICATOR, 4},
}};

}  // namespace lumo::keybindings
