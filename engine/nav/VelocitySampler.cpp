#include "engine/nav/VelocitySampler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include <DetourCommon.h>
#include <DetourObstacleAvoidance.h>

// Every sum, product and comparison below is the one Detour's sampler makes, in its order,
// so the chosen velocity is the same to the bit. Detour scores one sample at a time and
// stops scoring one as soon as it cannot beat the best so far; here a whole level is scored
// in full, lane by lane, and the same choice is then made in the same order from the
// scores: a sample is passed over exactly when Detour would have stopped scoring it.
namespace engine {

namespace {

constexpr float Pi = std::numbers::pi_v<float>;
// A relative speed below this (squared) never closes on a neighbour.
constexpr float MinClosingSpeed = 0.0001f;
// An agent this close to a wall touches it.
constexpr float TouchDistance = 0.01f;
// A ray this close to parallel never meets a wall.
constexpr float ParallelLimit = 1e-6f;

}  // namespace

struct VelocitySampler::Scoring {
    float velX, velZ;
    float wantX, wantZ;
    float invMaxSpeed;
    float horizon, invHorizon;
    float weightWant, weightVelocity, weightSide, weightTime;
};

// Structure of arrays, so the compiler can score the lanes of a batch side by side.
struct VelocitySampler::Batch {
    float x[Lanes], z[Lanes];
    float wantPenalty[Lanes], velocityPenalty[Lanes];
    float soonest[Lanes];
    float penalty[Lanes];
};

void VelocitySampler::Reset() {
    _circles = 0;
    _segments = 0;
}

void VelocitySampler::AddCircle(const float* position, float radius, const float* velocity,
                                const float* desiredVelocity) {
    if (_circles >= MaxCircles)
        return;
    const int i = _circles++;
    dtVcopy(_circleAt[i], position);
    _circleRadius[i] = radius;
    _circleVelX[i] = velocity[0];
    _circleVelZ[i] = velocity[2];
    _circleWantX[i] = desiredVelocity[0];
    _circleWantZ[i] = desiredVelocity[2];
}

void VelocitySampler::AddSegment(const float* p, const float* q) {
    if (_segments >= MaxSegments)
        return;
    const int i = _segments++;
    dtVcopy(_wallP[i], p);
    dtVcopy(_wallQ[i], q);
}

void VelocitySampler::Prepare(const float* position, float radius, const float* desiredVelocity) {
    for (int i = 0; i < _circles; ++i) {
        // The side to pass on: away from the way the neighbour heads relative to us.
        float ahead[3];
        dtVsub(ahead, _circleAt[i], position);
        dtVnormalize(ahead);
        const float origin[3] = {0.0f, 0.0f, 0.0f};
        const float relative[3] = {_circleWantX[i] - desiredVelocity[0], 0.0f,
                                   _circleWantZ[i] - desiredVelocity[2]};
        _aheadX[i] = ahead[0];
        _aheadZ[i] = ahead[2];
        if (dtTriArea2D(origin, ahead, relative) < 0.01f) {
            _sideX[i] = -ahead[2];
            _sideZ[i] = ahead[0];
        } else {
            _sideX[i] = ahead[2];
            _sideZ[i] = -ahead[0];
        }
        _offsetX[i] = _circleAt[i][0] - position[0];
        _offsetZ[i] = _circleAt[i][2] - position[2];
        const float reach = radius + _circleRadius[i];
        _reach[i] = (_offsetX[i] * _offsetX[i] + _offsetZ[i] * _offsetZ[i]) - reach * reach;
    }
    for (int i = 0; i < _segments; ++i) {
        float t = 0.0f;
        _wallTouched[i] =
            dtDistancePtSegSqr2D(position, _wallP[i], _wallQ[i], t) < TouchDistance * TouchDistance;
        _wallDirX[i] = _wallQ[i][0] - _wallP[i][0];
        _wallDirZ[i] = _wallQ[i][2] - _wallP[i][2];
        _wallToX[i] = position[0] - _wallP[i][0];
        _wallToZ[i] = position[2] - _wallP[i][2];
        _wallAlong[i] = _wallDirZ[i] * _wallToX[i] - _wallDirX[i] * _wallToZ[i];
    }
}

// Built twice on x86-64, the loader picks one for the machine: eight lanes at a time where
// the processor has them, four elsewhere. The results are the same, lane for lane. Not
// under the thread sanitizer, whose checks in the picking code would run before it starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void VelocitySampler::Score(const Scoring& s, Batch& batch) const {
    float side[Lanes];
    for (int k = 0; k < Lanes; ++k) {
        const float dx = s.wantX - batch.x[k], dz = s.wantZ - batch.z[k];
        const float cx = s.velX - batch.x[k], cz = s.velZ - batch.z[k];
        batch.wantPenalty[k] = s.weightWant * (std::sqrt(dx * dx + dz * dz) * s.invMaxSpeed);
        batch.velocityPenalty[k] =
            s.weightVelocity * (std::sqrt(cx * cx + cz * cz) * s.invMaxSpeed);
        batch.soonest[k] = s.horizon;
        side[k] = 0.0f;
    }
    // Against each neighbour, the sample as a velocity relative to it (each of the two is
    // taken to do half of the avoiding), swept against the sum of both radii.
    for (int i = 0; i < _circles; ++i) {
        const float velX = _circleVelX[i], velZ = _circleVelZ[i];
        const float offsetX = _offsetX[i], offsetZ = _offsetZ[i], reach = _reach[i];
        const float aheadX = _aheadX[i], aheadZ = _aheadZ[i];
        const float sideX = _sideX[i], sideZ = _sideZ[i];
        for (int k = 0; k < Lanes; ++k) {
            const float vx = (batch.x[k] * 2.0f - s.velX) - velX;
            const float vz = (batch.z[k] * 2.0f - s.velZ) - velZ;
            const float ahead = (aheadX * vx + aheadZ * vz) * 0.5f + 0.5f;
            const float passing = (sideX * vx + sideZ * vz) * 2.0f;
            const float low = ahead < passing ? ahead : passing;
            const float high = 1.0f < low ? 1.0f : low;
            side[k] += 0.0f > high ? 0.0f : high;
            const float a = vx * vx + vz * vz;
            const float b = vx * offsetX + vz * offsetZ;
            const float d = b * b - a * reach;
            const float inverse = 1.0f / a;
            // Not a number where d is negative; such lanes do not hit.
            const float root = std::sqrt(d);
            const float enter = (b - root) * inverse;
            const float leave = (b + root) * inverse;
            // Already overlapping: the sooner it would part, the better.
            const bool overlapping = (enter < 0.0f) & (leave > 0.0f);
            const float impact = overlapping ? -enter * 0.5f : enter;
            const bool hit = (a >= MinClosingSpeed) & (d >= 0.0f) & (impact >= 0.0f) &
                             (impact < batch.soonest[k]);
            batch.soonest[k] = hit ? impact : batch.soonest[k];
        }
    }
    // Walls count double, so agents avoid them less eagerly than each other.
    for (int i = 0; i < _segments; ++i) {
        const float dirX = _wallDirX[i], dirZ = _wallDirZ[i];
        if (_wallTouched[i]) {
            // A touched wall stops at once every sample that does not turn away from it.
            for (int k = 0; k < Lanes; ++k) {
                const float across = batch.z[k] * dirX - batch.x[k] * dirZ;
                const bool hit = !(across < 0.0f) & (0.0f < batch.soonest[k]);
                batch.soonest[k] = hit ? 0.0f : batch.soonest[k];
            }
            continue;
        }
        const float toX = _wallToX[i], toZ = _wallToZ[i], along = _wallAlong[i];
        for (int k = 0; k < Lanes; ++k) {
            const float across = batch.z[k] * dirX - batch.x[k] * dirZ;
            const float inverse = 1.0f / across;
            const float t = along * inverse;
            const float u = (batch.z[k] * toX - batch.x[k] * toZ) * inverse;
            const float impact = t * 2.0f;
            const bool hit = (std::fabs(across) >= ParallelLimit) & (t >= 0.0f) & (t <= 1.0f) &
                             (u >= 0.0f) & (u <= 1.0f) & (impact < batch.soonest[k]);
            batch.soonest[k] = hit ? impact : batch.soonest[k];
        }
    }
    const float circles = static_cast<float>(_circles);
    for (int k = 0; k < Lanes; ++k) {
        const float bias = _circles > 0 ? side[k] / circles : side[k];
        const float sidePenalty = s.weightSide * bias;
        const float timePenalty = s.weightTime * (1.0f / (0.1f + batch.soonest[k] * s.invHorizon));
        batch.penalty[k] =
            batch.wantPenalty[k] + batch.velocityPenalty[k] + sidePenalty + timePenalty;
    }
}

void VelocitySampler::BuildPattern(const float* desiredVelocity, int divisions, int rings) {
    if (divisions != _turnDivisions) {
        const float turn = (1.0f / static_cast<float>(divisions)) * Pi * 2.0f;
        _turnCos = std::cos(turn);
        _turnSin = std::sin(turn);
        _halfTurnCos = std::cos(turn * 0.5f);
        _halfTurnSin = std::sin(turn * 0.5f);
        _turnDivisions = divisions;
    }
    // The wanted direction, and the same turned by half a division for every other ring.
    float direction[6] = {desiredVelocity[0], desiredVelocity[1], desiredVelocity[2]};
    const float length = std::sqrt(direction[0] * direction[0] + direction[2] * direction[2]);
    if (length != 0.0f) {
        const float inverse = 1.0f / length;
        direction[0] *= inverse;
        direction[2] *= inverse;
    }
    direction[3] = direction[0] * _halfTurnCos - direction[2] * _halfTurnSin;
    direction[4] = direction[1];
    direction[5] = direction[0] * _halfTurnSin + direction[2] * _halfTurnCos;

    const float c = _turnCos, s = _turnSin;
    float* p = _pattern;
    int count = 0;
    p[0] = 0.0f;
    p[1] = 0.0f;
    ++count;
    for (int j = 0; j < rings; ++j) {
        const float r = static_cast<float>(rings - j) / static_cast<float>(rings);
        p[count * 2 + 0] = direction[(j % 2) * 3] * r;
        p[count * 2 + 1] = direction[(j % 2) * 3 + 2] * r;
        const float* right = p + count * 2;
        const float* left = right;
        ++count;
        // Points on both sides in turn, rotating away from the first one.
        for (int i = 1; i < divisions - 1; i += 2) {
            p[count * 2 + 0] = right[0] * c + right[1] * s;
            p[count * 2 + 1] = -right[0] * s + right[1] * c;
            p[count * 2 + 2] = left[0] * c - left[1] * s;
            p[count * 2 + 3] = left[0] * s + left[1] * c;
            right = p + count * 2;
            left = right + 2;
            count += 2;
        }
        if ((divisions & 1) == 0) {
            p[count * 2 + 0] = left[0] * c - left[1] * s;
            p[count * 2 + 1] = left[0] * s + left[1] * c;
            ++count;
        }
    }
    _patternCount = count;
}

void VelocitySampler::Sample(const float* position, float radius, float maxSpeed,
                             const float* velocity, const float* desiredVelocity, float* chosen,
                             const dtObstacleAvoidanceParams& params) {
    Prepare(position, radius, desiredVelocity);
    Scoring scoring{};
    scoring.velX = velocity[0];
    scoring.velZ = velocity[2];
    scoring.wantX = desiredVelocity[0];
    scoring.wantZ = desiredVelocity[2];
    scoring.invMaxSpeed = maxSpeed > 0.0f ? 1.0f / maxSpeed : FLT_MAX;
    scoring.horizon = params.horizTime;
    scoring.invHorizon = 1.0f / params.horizTime;
    scoring.weightWant = params.weightDesVel;
    scoring.weightVelocity = params.weightCurVel;
    scoring.weightSide = params.weightSide;
    scoring.weightTime = params.weightToi;

    const int divisions = std::clamp(static_cast<int>(params.adaptiveDivs), 1, 32);
    const int rings = std::clamp(static_cast<int>(params.adaptiveRings), 1, 4);
    BuildPattern(desiredVelocity, divisions, rings);

    // Each level samples the pattern around the best point of the level before, at half
    // the size.
    float size = maxSpeed * (1.0f - params.velBias);
    float resultX = desiredVelocity[0] * params.velBias;
    float resultZ = desiredVelocity[2] * params.velBias;
    const float fastest = (maxSpeed + 0.001f) * (maxSpeed + 0.001f);
    Batch batch;
    for (int level = 0; level < static_cast<int>(params.adaptiveDepth); ++level) {
        float best = FLT_MAX;
        float bestX = 0.0f, bestZ = 0.0f;
        for (int first = 0; first < _patternCount; first += Lanes) {
            const int lanes = std::min(Lanes, _patternCount - first);
            for (int k = 0; k < Lanes; ++k) {
                const int i = first + std::min(k, lanes - 1);
                batch.x[k] = resultX + _pattern[i * 2 + 0] * size;
                batch.z[k] = resultZ + _pattern[i * 2 + 1] * size;
            }
            Score(scoring, batch);
            for (int k = 0; k < lanes; ++k) {
                const float x = batch.x[k], z = batch.z[k];
                if (x * x + z * z > fastest)
                    continue;
                // Where Detour stops scoring: the time to impact that would make this sample
                // no better than the best one.
                const float left = best - batch.wantPenalty[k] - batch.velocityPenalty[k];
                const float cutoff = (scoring.weightTime / left - 0.1f) * scoring.horizon;
                if (cutoff - scoring.horizon > -FLT_EPSILON || batch.soonest[k] < cutoff)
                    continue;
                if (batch.penalty[k] < best) {
                    best = batch.penalty[k];
                    bestX = x;
                    bestZ = z;
                }
            }
        }
        resultX = bestX;
        resultZ = bestZ;
        size *= 0.5f;
    }
    chosen[0] = resultX;
    chosen[1] = 0.0f;
    chosen[2] = resultZ;
}

}  // namespace engine
