/*
 * Turns a camera object's transform, or a fixed pose without one, into view and projection
 * matrices.
 */
#include "engine/render/CameraView.h"

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace engine {

CameraView CameraView::From(const GameObject* camera, float aspect) {
    CameraView result;
    // Written negated so that NaN also falls back to 16:9, as zero and negative aspects do.
    if (!(aspect > 0.0f))
        aspect = 16.0f / 9.0f;
    // Used without a camera: from (0, 40, -30), 50 units along this direction reach the origin.
    glm::vec3 forward(0.0f, -0.8f, 0.6f);
    glm::vec3 up(0.0f, 1.0f, 0.0f);
    if (camera != nullptr) {
        const Transform& transform = camera->GetTransform();
        result.position = transform.Position();
        forward = transform.Forward();
        up = transform.Up();
    } else {
        result.position = glm::vec3(0.0f, 40.0f, -30.0f);
    }
    // The scene's axes are left-handed (x right, y up, z forward), so are the view's.
    result.view = glm::lookAtLH(result.position, result.position + forward, up);
    result.projection =
        glm::perspectiveLH_NO(glm::radians(VerticalFieldOfViewDegrees), aspect, Near, Far);
    result.viewProjection = result.projection * result.view;
    return result;
}

}  // namespace engine
