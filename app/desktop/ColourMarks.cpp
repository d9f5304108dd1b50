/*
 * Walks the loaded scene and gives slimes, mountains, slime templates and HUD counters a mark
 * whose shape is their colour number. The numbers 0 to 3 mean the same colour in all of these
 * places, which is what makes a slime's shape match its mountain and its counter. It works on the
 * objects present at the call, so it has to run again after a scene is loaded.
 */
#include "app/desktop/ColourMarks.h"

#include <string>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/ColourMark.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "game/GameController.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"
#include "game/SlimeController.h"
#include "game/UIController.h"

namespace app {

namespace {

constexpr float SlimeHeight = 2.2f;
constexpr float SlimeSize = 16.0f;
constexpr float MountainHeight = 3.0f;
constexpr float MountainSize = 34.0f;

// A colour outside the known shapes leaves the object unmarked, which also covers the -1 from
// MountainColour. A component already there is reused, so marking twice does not stack marks.
void Mark(engine::GameObject& object, int colour, float height, float size) {
    if (colour < 0 || colour >= engine::ColourMark::Shapes)
        return;
    auto* mark = object.GetComponent<engine::ColourMark>();
    if (mark == nullptr)
        mark = &object.AddComponent<engine::ColourMark>();
    mark->SetShape(colour);
    mark->SetHeight(height);
    mark->SetSize(size);
}

int MountainColour(const GameController& gc, const std::string& tag) {
    // The position in this list is the colour number, so the order must agree with the slimes'
    // index and the counter images below: a mountain with the red tag gives 3.
    const std::string* tags[4] = {&gc.TagSlimeMountain, &gc.TagBlueMountain, &gc.TagPurpleMountain,
                                  &gc.TagRedMountain};
    for (int i = 0; i < 4; ++i) {
        // An unset tag is skipped, or it would match every mountain without a tag.
        if (!tags[i]->empty() && *tags[i] == tag)
            return i;
    }
    return -1;
}

}  // namespace

void ColourMarks::Attach(engine::Engine& engine) {
    const GameController* gc = GameController::instance.Get();
    for (engine::GameObject* object : engine.AllObjects()) {
        if (const auto* slime = object->GetComponent<SlimeController>())
            Mark(*object, slime->index, SlimeHeight, SlimeSize);
        else if (gc != nullptr && object->GetComponent<MountainController>() != nullptr)
            Mark(*object, MountainColour(*gc, object->Tag()), MountainHeight, MountainSize);
    }
    if (PlayerController* farmer = PlayerController::instance.Get()) {
        for (engine::GameObject* original : farmer->CloneTemplates) {
            if (original == nullptr)
                continue;
            if (const auto* slime = original->GetComponent<SlimeController>())
                Mark(*original, slime->index, SlimeHeight, SlimeSize);
        }
    }
    const UIController* ui = UIController::instance.Get();
    if (ui == nullptr)
        return;
    // The cyan counter's image is the one beside its label that the HUD never switches.
    if (ui->textCyanSlime != nullptr) {
        // The image is searched for among the label's siblings by sprite and by name; both must
        // fit, so other images beside the label stay unmarked.
        if (engine::GameObject* parent = ui->textCyanSlime->GetGameObject().Parent()) {
            for (engine::GameObject* sibling : parent->Children()) {
                const auto* image = sibling->GetComponent<engine::Image>();
                if (image != nullptr && image->SpriteName() == "slime" &&
                    sibling->Name().find("Cyan") != std::string::npos)
                    Mark(*sibling, 0, 0.0f, 1.0f);
            }
        }
    }
    // Slot 0 stays null because the cyan counter was handled above; the slots are kept so that the
    // index is the colour number.
    const engine::Image* images[4] = {nullptr, ui->imageBlueSlime, ui->imagePurpleSlime,
                                      ui->imageRedSlime};
    for (int colour = 1; colour < 4; ++colour) {
        if (images[colour] != nullptr)
            Mark(images[colour]->GetGameObject(), colour, 0.0f, 1.0f);
    }
}

}  // namespace app
