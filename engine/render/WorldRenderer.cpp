#include "engine/render/WorldRenderer.h"

#include <algorithm>
#include <cstdint>

#include "engine/render/GlApi.h"
#include "engine/render/ProceduralMeshes.h"
#include "engine/render/SightLine.h"

namespace engine {

namespace {

// Both shaders follow GlslVersionLine.
constexpr const char* VertexShader = R"(precision highp float;
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aPaint;
layout(location = 3) in mat4 aModel;
layout(location = 7) in vec4 aColor;
uniform mat4 uViewProjection;
uniform vec3 uLight;
uniform float uSilhouette;
uniform float uFade;
flat out vec4 vColor;
void main() {
    gl_Position = uViewProjection * (aModel * vec4(aPosition, 1.0));
    // Squashed and stretched instances keep their faces' light right.
    vec3 n = normalize(transpose(inverse(mat3(aModel))) * aNormal);
    vec3 base = mix(aColor.rgb * aPaint.rgb, aPaint.rgb, aPaint.a);
    float sun = max(dot(n, uLight), 0.0);
    // Ambient light from the sky is brighter on faces that look up.
    float sky = 0.5 + 0.5 * n.y;
    vec3 lit = base * (0.3 + 0.25 * sky + 0.6 * sun);
    // Where something hides the instance, it shows through as a pale shape.
    vColor = vec4(mix(lit, vec3(1.0, 0.96, 0.85), uSilhouette),
                  mix(aColor.a, 0.45, uSilhouette) * uFade);
}
)";

constexpr const char* FragmentShader = R"(precision highp float;
flat in vec4 vColor;
out vec4 fragColor;
void main() {
    fragColor = vColor;
}
)";

// The mesh that shows through whatever hides it.
constexpr const char* SilhouetteMesh = "farmer";
// How much of what hides the farmer is still drawn over it.
constexpr float FadedAlpha = 0.25f;

// The sea around the farm.
constexpr float ClearColor[4] = {0.33f, 0.6f, 0.76f, 1.0f};

bool Compile(GLenum kind, const char* source, GLuint& shader, std::string& error) {
    shader = glCreateShader(kind);
    const char* sources[] = {GlslVersionLine, source};
    glShaderSource(shader, 2, sources, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return true;
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    error = std::string("the world shader does not compile: ") + log;
    glDeleteShader(shader);
    shader = 0;
    return false;
}

}  // namespace

// A renderer that was never initialized holds only zero handles and makes no GL call here.
// Otherwise the context that made the objects must still be current.
WorldRenderer::~WorldRenderer() {
    ReleaseTarget();
    if (_instanceBuffer != 0)
        glDeleteBuffers(1, &_instanceBuffer);
    if (_meshBuffer != 0)
        glDeleteBuffers(1, &_meshBuffer);
    if (_vertexArray != 0)
        glDeleteVertexArrays(1, &_vertexArray);
    if (_program != 0)
        glDeleteProgram(_program);
}

bool WorldRenderer::Initialize(std::string& error) {
    GLuint vertex = 0;
    GLuint fragment = 0;
    if (!Compile(GL_VERTEX_SHADER, VertexShader, vertex, error))
        return false;
    if (!Compile(GL_FRAGMENT_SHADER, FragmentShader, fragment, error)) {
        glDeleteShader(vertex);
        return false;
    }
    _program = glCreateProgram();
    glAttachShader(_program, vertex);
    glAttachShader(_program, fragment);
    glLinkProgram(_program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(_program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[1024] = {};
        glGetProgramInfoLog(_program, sizeof(log), nullptr, log);
        error = std::string("the world shader does not link: ") + log;
        return false;
    }
    _viewProjectionLocation = glGetUniformLocation(_program, "uViewProjection");
    _lightLocation = glGetUniformLocation(_program, "uLight");
    _silhouetteLocation = glGetUniformLocation(_program, "uSilhouette");
    _fadeLocation = glGetUniformLocation(_program, "uFade");

    // Every mesh in one buffer, each a range of it.
    std::vector<MeshVertex> vertices;
    for (const std::string& name : ProceduralMeshes::Names()) {
        MeshData mesh = ProceduralMeshes::Build(name);
        MeshRange range{name, static_cast<int>(vertices.size()),
                        static_cast<int>(mesh.vertices.size())};
        if (!mesh.vertices.empty()) {
            range.min = range.max = mesh.vertices.front().position;
            for (const MeshVertex& v : mesh.vertices) {
                range.min = glm::min(range.min, v.position);
                range.max = glm::max(range.max, v.position);
            }
        }
        _ranges.push_back(range);
        vertices.insert(vertices.end(), mesh.vertices.begin(), mesh.vertices.end());
    }

    glGenVertexArrays(1, &_vertexArray);
    glBindVertexArray(_vertexArray);
    glGenBuffers(1, &_meshBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, _meshBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(MeshVertex)),
                 vertices.data(), GL_STATIC_DRAW);
    constexpr auto stride = static_cast<GLsizei>(sizeof(MeshVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(MeshVertex, paint)));

    glGenBuffers(1, &_instanceBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, _instanceBuffer);
    for (GLuint location = 3; location <= 7; ++location) {
        glEnableVertexAttribArray(location);
        glVertexAttribDivisor(location, 1);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (maxSize > 0)
        _maxRenderSize = maxSize;
    const GLenum status = glGetError();
    if (status != GL_NO_ERROR) {
        error = "the world renderer could not set up its buffers (GL error " +
                std::to_string(status) + ")";
        return false;
    }
    return true;
}

void WorldRenderer::DrawBatch(const RenderList::Batch& batch, std::size_t first,
                              std::size_t count) {
    const MeshRange* range = RangeOf(batch.mesh);
    if (range == nullptr)
        range = RangeOf(std::string(ProceduralMeshes::FallbackName));
    if (range == nullptr || count == 0)
        return;
    constexpr auto stride = static_cast<GLsizei>(sizeof(RenderList::Instance));
    const std::uintptr_t base = first * sizeof(RenderList::Instance);
    for (GLuint column = 0; column < 4; ++column) {
        glVertexAttribPointer(3 + column, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(base + column * sizeof(glm::vec4)));
    }
    glVertexAttribPointer(
        7, 4, GL_FLOAT, GL_FALSE, stride,
        reinterpret_cast<const void*>(base + offsetof(RenderList::Instance, color)));
    glDrawArraysInstanced(GL_TRIANGLES, range->first, range->count, static_cast<GLsizei>(count));
    ++_lastDrawCalls;
}

// The returned pointer goes into _ranges and holds only while that vector is not changed, which
// after Initialize is the case.
const WorldRenderer::MeshRange* WorldRenderer::RangeOf(const std::string& name) const {
    for (const MeshRange& range : _ranges) {
        if (range.name == name)
            return &range;
    }
    return nullptr;
}

// Clearing the handles and the size makes a second call harmless and forces EnsureTarget to build
// a new target.
void WorldRenderer::ReleaseTarget() {
    if (_framebuffer != 0)
        glDeleteFramebuffers(1, &_framebuffer);
    if (_colorBuffer != 0)
        glDeleteRenderbuffers(1, &_colorBuffer);
    if (_depthBuffer != 0)
        glDeleteRenderbuffers(1, &_depthBuffer);
    _framebuffer = _colorBuffer = _depthBuffer = 0;
    _targetSize = glm::ivec2(0);
}

// Reuses the target while the size is unchanged and rebuilds it otherwise. A rebuild leaves
// framebuffer 0 bound and a reuse leaves the binding alone, so Draw binds what it needs
// afterwards. After a failure no framebuffer is kept, so the next Draw tries again.
bool WorldRenderer::EnsureTarget(const glm::ivec2& size) {
    if (_framebuffer != 0 && size == _targetSize)
        return true;
    ReleaseTarget();
    glGenFramebuffers(1, &_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    glGenRenderbuffers(1, &_colorBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _colorBuffer);
    glGenRenderbuffers(1, &_depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        ReleaseTarget();
        return false;
    }
    _targetSize = size;
    return true;
}

void WorldRenderer::Stage(const RenderList& list, const glm::mat4& viewProjection) {
    _staging.clear();
    _runs.clear();
    _lastFaded = 0;
    // The farmer's lines of sight, when there is a farmer to see.
    const glm::mat4* figure = nullptr;
    for (const RenderList::Batch& batch : list.Batches()) {
        if (batch.mesh == SilhouetteMesh && !batch.instances.empty())
            figure = &batch.instances.front().model;
    }
    const SightLine sight(viewProjection, figure != nullptr ? *figure : glm::mat4(1.0f));
    // All instances of the frame in one upload, each batch a run of them.
    std::vector<RenderList::Instance> faded;
    for (const RenderList::Batch& batch : list.Batches()) {
        Run run{&batch, _staging.size(), 0, 0};
        const MeshRange* range = RangeOf(batch.mesh);
        const bool mayHide = figure != nullptr && range != nullptr &&
                             batch.mesh != SilhouetteMesh &&
                             batch.mesh != ProceduralMeshes::ShadowName &&
                             batch.mesh != ProceduralMeshes::ParticleName;
        faded.clear();
        for (const RenderList::Instance& instance : batch.instances) {
            if (mayHide && sight.Blocks(instance.model, range->min, range->max))
                faded.push_back(instance);
            else
                _staging.push_back(instance);
        }
        run.solid = _staging.size() - run.first;
        run.faded = faded.size();
        _staging.insert(_staging.end(), faded.begin(), faded.end());
        _lastFaded += static_cast<int>(faded.size());
        _runs.push_back(run);
    }
}

void WorldRenderer::Draw(const RenderList& list, const glm::mat4& viewProjection,
                         const glm::ivec2& renderSize, const glm::ivec2& drawableSize) {
    _lastDrawCalls = 0;
    if (_program == 0 || drawableSize.x <= 0 || drawableSize.y <= 0)
        return;
    const glm::ivec2 size = glm::clamp(renderSize, glm::ivec2(1), glm::ivec2(_maxRenderSize));
    // Without an offscreen picture (the GL refused one) the world goes straight to the window.
    const bool offscreen = EnsureTarget(size);
    const glm::ivec2 target = offscreen ? size : drawableSize;

    glBindFramebuffer(GL_FRAMEBUFFER, offscreen ? _framebuffer : 0);
    glViewport(0, 0, target.x, target.y);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    // Every face is wound counter-clockwise about its outward normal; through the
    // left-handed view that shows clockwise on screen when it faces the camera. Culling the
    // faces turned away saves the software renderer work and keeps the see-through farmer
    // from showing its own far side.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glClearColor(ClearColor[0], ClearColor[1], ClearColor[2], ClearColor[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    Stage(list, viewProjection);

    glUseProgram(_program);
    glUniformMatrix4fv(_viewProjectionLocation, 1, GL_FALSE, &viewProjection[0][0]);
    // The sun stands high, behind the camera's left shoulder.
    const glm::vec3 light = glm::normalize(glm::vec3(-0.45f, 0.85f, -0.35f));
    glUniform3f(_lightLocation, light.x, light.y, light.z);
    glBindVertexArray(_vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, _instanceBuffer);
    const auto bytes = static_cast<long>(_staging.size() * sizeof(RenderList::Instance));
    if (bytes > _instanceCapacity) {
        _instanceCapacity = std::max<long>(bytes, 2 * _instanceCapacity);
        glBufferData(GL_ARRAY_BUFFER, _instanceCapacity, nullptr, GL_STREAM_DRAW);
    }
    if (bytes > 0)
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, _staging.data());

    glUniform1f(_silhouetteLocation, 0.0f);
    glUniform1f(_fadeLocation, 1.0f);
    const Run* farmer = nullptr;
    const Run* shadows = nullptr;
    for (const Run& run : _runs) {
        if (run.batch->mesh == ProceduralMeshes::ShadowName)
            shadows = &run;
        else if (run.batch->mesh == SilhouetteMesh)
            farmer = &run;
        else
            DrawBatch(*run.batch, run.first, run.solid);
    }
    // Shadows darken what lies under them, after everything solid is in place.
    if (shadows != nullptr) {
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        DrawBatch(*shadows->batch, shadows->first, shadows->solid);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
    }
    // Where anything solid still hides the farmer, it shows through as a pale shape. The
    // shape goes first, against the rest of the world only; the farmer itself then covers
    // it wherever nothing is in front.
    if (farmer != nullptr) {
        glDepthFunc(GL_GREATER);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUniform1f(_silhouetteLocation, 1.0f);
        DrawBatch(*farmer->batch, farmer->first, farmer->solid);
        glUniform1f(_silhouetteLocation, 0.0f);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LESS);
        DrawBatch(*farmer->batch, farmer->first, farmer->solid);
    }
    // What stood between the camera and the farmer goes over it last, faded: the player
    // sees the roof or the mountain and the farmer in it.
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUniform1f(_fadeLocation, FadedAlpha);
    for (const Run& run : _runs) {
        if (run.faded > 0)
            DrawBatch(*run.batch, run.first + run.solid, run.faded);
    }
    glUniform1f(_fadeLocation, 1.0f);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glUseProgram(0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);

    if (offscreen) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, size.x, size.y, 0, 0, drawableSize.x, drawableSize.y,
                          GL_COLOR_BUFFER_BIT, size == drawableSize ? GL_NEAREST : GL_LINEAR);
        ++_lastDrawCalls;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    glViewport(0, 0, drawableSize.x, drawableSize.y);
}

}  // namespace engine
