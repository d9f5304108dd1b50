#include "engine/scene/ComponentRegistry.h"

namespace engine {

std::string ComponentTypeInfo::SetField(Component& component, const std::string& field,
                                        const Json& value, LoadContext& context) const {
    auto it = _fields.find(field);
    if (it == _fields.end())
        return "unknown field \"" + field + "\" of " + _name;
    return it->second(component, value, context);
}

}  // namespace engine
