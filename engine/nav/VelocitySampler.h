#pragma once

struct dtObstacleAvoidanceParams;

namespace engine {

// Chooses an agent's velocity among samples around the velocity it wants, each sample scored
// by how soon it would run into a neighbour or a wall and by how far it strays from the
// wanted and the current velocity: rings of samples aligned with the wanted direction,
// narrowed around the best one level by level. It gives Detour's adaptive sampling result
// bit for bit, which a dense crowd spends most of its step on, at a fraction of the cost:
// what does not change from one sample to the next is worked out once per agent, and the
// samples of a level are scored side by side, without a branch per obstacle.
//
// One sampler serves one thread; it keeps the obstacles of one agent at a time.
class VelocitySampler {
public:
    static constexpr int MaxCircles = 8;
    static constexpr int MaxSegments = 8;

    // Forgets the obstacles of the last agent.
    void Reset();
    // A moving neighbour; beyond MaxCircles they are left out.
    void AddCircle(const float* position, float radius, const float* velocity,
                   const float* desiredVelocity);
    // A wall from p to q; beyond MaxSegments they are left out.
    void AddSegment(const float* p, const float* q);
    int CircleCount() const { return _circles; }
    int SegmentCount() const { return _segments; }

    // The velocity for an agent at `position` that wants `desiredVelocity`, at most `maxSpeed`
    // fast, written to `chosen` (its y is 0). The pattern's divisions should be odd: only then
    // does each ring close evenly around the wanted direction.
    void Sample(const float* position, float radius, float maxSpeed, const float* velocity,
                const float* desiredVelocity, float* chosen,
                const dtObstacleAvoidanceParams& params);

private:
    // Samples scored at once; a level of the usual pattern fits in one batch.
    static constexpr int Lanes = 16;
    struct Scoring;
    struct Batch;
    // Works out what the samples of one agent share.
    void Prepare(const float* position, float radius, const float* desiredVelocity);
    void BuildPattern(const float* desiredVelocity, int divisions, int rings);
    // Scores the batch's samples in full: the earliest impact, the side bias and the penalty.
    void Score(const Scoring& scoring, Batch& batch) const;

    int _circles = 0;
    int _segments = 0;
    // Neighbours, as given, and per agent: the way to each, the side to pass it on, and the
    // constant term of the time to reach it.
    float _circleAt[MaxCircles][3] = {};
    float _circleRadius[MaxCircles] = {};
    float _circleVelX[MaxCircles] = {}, _circleVelZ[MaxCircles] = {};
    float _circleWantX[MaxCircles] = {}, _circleWantZ[MaxCircles] = {};
    float _offsetX[MaxCircles] = {}, _offsetZ[MaxCircles] = {}, _reach[MaxCircles] = {};
    float _aheadX[MaxCircles] = {}, _aheadZ[MaxCircles] = {};
    float _sideX[MaxCircles] = {}, _sideZ[MaxCircles] = {};

    // Walls, as given, and per agent: their direction, the way from their start to the
    // agent, the constant part of where a ray meets them, and whether the agent touches one.
    float _wallP[MaxSegments][3] = {}, _wallQ[MaxSegments][3] = {};
    float _wallDirX[MaxSegments] = {}, _wallDirZ[MaxSegments] = {};
    float _wallToX[MaxSegments] = {}, _wallToZ[MaxSegments] = {};
    float _wallAlong[MaxSegments] = {};
    bool _wallTouched[MaxSegments] = {};

    // The sample pattern, unit-sized: a point at the centre, then rings of points.
    static constexpr int MaxPattern = 32 * 4 + 1;
    float _pattern[MaxPattern * 2] = {};
    int _patternCount = 0;
    // Turns for the pattern, kept for the division count they were worked out for.
    int _turnDivisions = 0;
    float _turnCos = 1.0f, _turnSin = 0.0f, _halfTurnCos = 1.0f, _halfTurnSin = 0.0f;
};

}  // namespace engine
