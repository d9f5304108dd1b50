#pragma once

#include <string>
#include <typeinfo>

namespace engine {

// Readable names of C++ types, for messages and keys that name a class.
class TypeName {
public:
    // The full name with namespaces joined by '.', e.g. "KestrelGM.KesGmControllerBase".
    static std::string Full(const std::type_info& type);
    // The class name without namespaces, e.g. "KesGmController".
    static std::string Short(const std::type_info& type);

    template <class T>
    static std::string Full() {
        return Full(typeid(T));
    }
    template <class T>
    static std::string Short() {
        return Short(typeid(T));
    }
};

}  // namespace engine
