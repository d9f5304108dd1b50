#include "app/FarmLoad.h"

#include <utility>

#include "engine/nav/NavigationWorld.h"
#include "game/PlayerController.h"

namespace app {

bool FarmLoad::Into(engine::Engine& engine, engine::SceneData scene, std::string& error) {
    engine.AdoptTemplates(std::move(scene.templates));
    if (!engine.LoadScene(std::move(scene.objects))) {
        error = "the farm's scene could not be loaded";
        return false;
    }
    engine::NavigationWorld& navigation = engine::NavigationWorld::Of(engine);
    // A scene without walkable ground still plays, without a mesh; Build has logged why.
    static_cast<void>(navigation.Build());
    if (PlayerController* farmer = PlayerController::instance.Get())
        navigation.SetFocus(&farmer->GetGameObject());
    return true;
}

}  // namespace app
