#include "engine/render/SightLine.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace {

using engine::SightLine;

// The farm's camera: 22 up and 16 behind the farmer, looking down at it.
glm::mat4 FarmView() {
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0.0f, 22.0f, -16.0f),
                                         glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    return glm::perspectiveLH_NO(glm::radians(45.0f), 16.0f / 9.0f, 0.5f, 400.0f) * view;
}

glm::mat4 At(const glm::vec3& position, float scale = 1.0f) {
    return glm::scale(glm::translate(glm::mat4(1.0f), position), glm::vec3(scale));
}

glm::mat4 Slab(const glm::vec3& position, const glm::vec3& size) {
    return glm::scale(glm::translate(glm::mat4(1.0f), position), size);
}

TEST(SightLineTest, WhatStandsBetweenTheCameraAndTheFarmerHidesItAndNothingElseDoes) {
    const SightLine sight(FarmView(), At(glm::vec3(0.0f)));
    const glm::vec3 unitMin(-0.5f, 0.0f, -0.5f);
    const glm::vec3 unitMax(0.5f, 1.0f, 0.5f);
    struct Case {
        const char* what;
        glm::mat4 model;
        bool hides;
    };
    const Case cases[] = {
        {"a mountain around the farmer", At(glm::vec3(0.0f), 5.0f), true},
        {"a roof over it, towards the camera", At(glm::vec3(0.0f, 3.0f, -2.0f), 3.0f), true},
        {"a wall just in front", At(glm::vec3(0.0f, 0.0f, -1.5f), 2.5f), true},
        {"the ground it stands on", Slab(glm::vec3(0.0f, -1.0f, 0.0f), {60.0f, 1.0f, 60.0f}),
         false},
        {"a house behind it", At(glm::vec3(0.0f, 0.0f, 6.0f), 4.0f), false},
        {"a house beside it", At(glm::vec3(6.0f, 0.0f, 0.0f), 4.0f), false},
        {"a mountain shrunk away", At(glm::vec3(0.0f), 0.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sight.Blocks(c.model, unitMin, unitMax), c.hides);
    }
}

}  // namespace
