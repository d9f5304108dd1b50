/*
 * Follows burning mountains by looking at their state once a frame. SceneLoaded collects the
 * mountains, and Update first drops the entries whose fire has gone out, then starts or advances
 * an entry for each one alight and sets its ring. Update sees only mountains that the last
 * SceneLoaded found.
 */
#include "app/desktop/MeltProgress.h"

#include <algorithm>

#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/physics/Collider.h"
#include "engine/ui/ProgressRing.h"
#include "game/MountainController.h"
#include "game/PlayerController.h"

namespace {

bool IsBurning(const MountainController& mountain) {
    return mountain.FlameThrower != nullptr && mountain.FlameThrower->ActiveInHierarchy();
}

// A melting mountain switches its collider off; one the farmer just left keeps it on.
bool IsMelting(const MountainController& mountain) {
    // A mountain without a collider counts as melting, so it is not reported as left too soon.
    const auto* collider = mountain.GetGameObject().GetComponent<engine::Collider>();
    return collider == nullptr || !collider->Enabled();
}

}  // namespace

// Running entries are dropped as well, so no burning time carries over from the scene before.
void MeltProgress::SceneLoaded() {
    _burning.clear();
    _mountains.clear();
    for (engine::GameObject* object : _engine.AllObjects()) {
        if (auto* mountain = object->GetComponent<MountainController>())
            _mountains.emplace_back(mountain);
    }
}

bool MeltProgress::Update(float gameDeltaTime) {
    bool leftEarly = false;
    // Mountains that stopped burning: melted, or left too soon.
    for (auto it = _burning.begin(); it != _burning.end();) {
        MountainController* mountain = it->mountain.Get();
        if (mountain != nullptr && IsBurning(*mountain)) {
            ++it;
            continue;
        }
        // A mountain that no longer exists just loses its entry; only one still there with its
        // collider on counts as left.
        if (mountain != nullptr && !IsMelting(*mountain))
            leftEarly = true;
        // The ring is emptied but stays on the mountain, where the next burn finds it again.
        if (engine::ProgressRing* ring = it->ring.Get())
            ring->SetProgress(0.0f);
        it = _burning.erase(it);
    }
    const PlayerController* farmer = PlayerController::instance.Get();
    for (const engine::Ref<MountainController>& ref : _mountains) {
        MountainController* mountain = ref.Get();
        if (mountain == nullptr || !IsBurning(*mountain))
            continue;
        auto known = std::find_if(_burning.begin(), _burning.end(), [mountain](const Burning& b) {
            return b.mountain.Get() == mountain;
        });
        if (known == _burning.end()) {
            engine::GameObject& object = mountain->GetGameObject();
            auto* ring = object.GetComponent<engine::ProgressRing>();
            if (ring == nullptr)
                ring = &object.AddComponent<engine::ProgressRing>();
            // Around the mountain's colour mark, which hangs at the same height.
            ring->SetHeight(3.0f);
            // The first frame counts as zero seconds: with frames of 0.5 the entry reads 0, 0.5,
            // 1.0.
            _burning.push_back({mountain, ring, 0.0f});
            // Adding may move the vector's storage, so the iterator is taken afresh.
            known = _burning.end() - 1;
        } else {
            known->seconds += gameDeltaTime;
        }
        // The flame time of the mountain the farmer entered last.
        const float needed =
            farmer != nullptr && farmer->MC.Get() == mountain ? farmer->tempGunPower : 0.0f;
        // After 1.5 seconds of a flame time of 3 the ring is half full. A burning mountain that
        // isn't the farmer's, or a flame time of zero, shows a full ring and avoids the division.
        if (engine::ProgressRing* ring = known->ring.Get())
            ring->SetProgress(needed > 0.0f ? known->seconds / needed : 1.0f);
    }
    return leftEarly;
}
