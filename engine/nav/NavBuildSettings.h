#pragma once

namespace engine {

// How the navigation mesh is baked: the agent it is made for and the voxel grid it is
// sampled on. Lengths in world units, the slope in degrees, the tile size in cells.
struct NavBuildSettings {
    float agentRadius = 0.5f;
    float agentHeight = 2.0f;
    float agentMaxClimb = 0.4f;
    float agentMaxSlope = 45.0f;
    // Half the agent radius keeps the eroded border within a quarter unit of the true
    // clearance while a 200 x 200 unit level still bakes well inside a third of a second.
    float cellSize = 0.25f;
    float cellHeight = 0.1f;
    // Small tiles keep the rebuild behind a switched obstacle cheap; the bit budget of a
    // poly reference may make the builder choose larger ones for big levels.
    int tileSize = 48;
    // Obstacles that can carve the mesh at the same time.
    int maxObstacles = 2048;
};

}  // namespace engine
