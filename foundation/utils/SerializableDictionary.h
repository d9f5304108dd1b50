#pragma once

#include <cstddef>
#include <vector>

#include "foundation/utils/SerializableDictionaryBase.h"

namespace KestrelUtils {

// A serializable dictionary whose values are stored as they are.
template <class TKey, class TValue>
class SerializableDictionary : public SerializableDictionaryBaseT<TKey, TValue, TValue> {
protected:
    TValue GetValue(const std::vector<TValue>& storage, std::size_t i) const override {
        return storage[i];
    }

    void SetValue(std::vector<TValue>& storage, std::size_t i, const TValue& value) const override {
        storage[i] = value;
    }
};

}  // namespace KestrelUtils
