#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace engine {

// The collider layers of a scene file and which pairs of them make trigger contacts:
//
//   "layers": {"names": ["Default", "Farmer", "Slime", ...],
//              "contacts": {"Farmer": ["Slime", ...], "Slime": ["Barn"], ...}}
//
// Up to 32 names. The first is the layer of every collider that names none, and it makes
// contacts with every layer, so colliders nobody placed behave as they would without
// layers. Every other pair makes contacts only when "contacts" lists it, in either order.
// A file without "layers" has the first layer alone, named "Default".
class LayerTable {
public:
    using Json = nlohmann::ordered_json;
    static constexpr int MaxLayers = 32;

    LayerTable();

    // Reads a "layers" section. Returns false with an error that names the bad entry (its
    // path within the section, e.g. "contacts.Slime[1]: ...") and leaves the table as it was.
    [[nodiscard]] bool Read(const Json& section, std::string& error);

    // The index of the named layer; -1 when the table has no such layer.
    int Find(std::string_view name) const;
    // The layers that a layer's colliders make contacts with, one bit each.
    std::uint32_t ContactsOf(int layer) const;
    const std::vector<std::string>& Names() const { return _names; }

private:
    std::vector<std::string> _names;
    std::array<std::uint32_t, MaxLayers> _contacts{};
};

}  // namespace engine
