#pragma once

#include <array>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/desktop/FarmHappening.h"
#include "app/desktop/MeltProgress.h"
#include "engine/core/Ref.h"

namespace engine {
class Engine;
class GameObject;
class Image;
class Label;
}  // namespace engine

class BarnController;

namespace app {

struct DesktopSettings;

// What a new player needs to read, beside the farm's own widgets (which stay as they
// are): how many slimes the gun holds, with a "full" cue; a short notice for a refused
// catch or upgrade, a harvest, land given away or opened; upgrade buttons that look
// unavailable while their price is more than the coins, each with a line on what it does;
// a ring over the mountain being melted, and a word when the farmer leaves it too soon;
// plot signs that say how to buy; how many of each colour wait in the barn toward the
// next five; the tutorial's arrow beside the farmer; and the controls, once, on the first
// start.
class Guidance {
public:
    static constexpr float NoticeSeconds = 3.5f;
    static constexpr float ControlsHintSeconds = 15.0f;

    explicit Guidance(engine::Engine& engine) : _engine(engine), _melt(engine) {}

    // Builds the widgets in the scene now loaded; the controls hint shows unless the
    // settings say it has been shown.
    void SceneLoaded(DesktopSettings& settings);
    // After a frame: the frame's happenings, its unscaled and its game time.
    void Update(const std::vector<FarmHappening>& happened, float realDeltaTime,
                float gameDeltaTime);

    // The first start's hint on the controls, the notice shown now (each empty when none);
    // the barn's line of waiting slimes.
    std::string Hint() const;
    std::string Notice() const;
    std::string BarnCounts() const;
    // Puts up a notice for a few seconds.
    void Show(const std::string& text);

private:
    void UpdateCapacity();
    void UpdateUpgradeButtons();
    void UpdateBarnCounts();
    // The tutorial's hint lies under the upgrade panel's title where both are shown; it is
    // not drawn while the panel is open (it stays shown as far as the tutorial knows).
    void UpdateTutorialHint();
    // The tutorial's arrow is shown beside the farmer, low, pointing where the tutorial's
    // own arrow (high over the farmer, which the tutorial's rules move) points.
    void UpdateGuideArrow();

    engine::Engine& _engine;
    MeltProgress _melt;
    engine::Ref<engine::GameObject> _notice;
    engine::Label* _noticeLabel = nullptr;
    float _noticeLeft = 0.0f;
    engine::Ref<engine::GameObject> _controls;
    engine::Label* _controlsLabel = nullptr;
    float _controlsLeft = 0.0f;
    std::array<engine::Label*, 4> _capacity{};
    engine::Ref<engine::GameObject> _capacityRoot;
    engine::Label* _barnCounts = nullptr;
    engine::Ref<engine::GameObject> _barnRoot;
    engine::Ref<BarnController> _barn;
    engine::Ref<engine::GameObject> _guideArrow;
    // The upgrade buttons' images and their colours as the scene has them.
    std::array<engine::Image*, 3> _buttonImages{};
    std::array<glm::vec4, 3> _buttonColours{};
};

}  // namespace app
