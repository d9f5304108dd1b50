#pragma once

#include "engine/scene/ComponentRegistry.h"

namespace app {

// Makes the farm's scene components (the registry, the farmer, the slimes, the mountains,
// the barn, the plots, the tutorial pointer, the HUD and the camera) available to scene
// files under their class names, with every field the scene sets.
//
// The HUD's buttons are wired in the scene as well: UIController takes an "onClick" list
// of {"button": {"ref": "..."}, "call": "GunUpgradeButton"} entries, each naming a button
// and the HUD operation its press runs.
void RegisterGameComponents(engine::ComponentRegistry& registry);

}  // namespace app
