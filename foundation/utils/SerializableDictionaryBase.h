#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KestrelUtils {

// The non-generic base of all serializable dictionaries, so that code can recognise one
// without knowing its key and value types.
class SerializableDictionaryBase {
public:
    virtual ~SerializableDictionaryBase() = 0;

protected:
    SerializableDictionaryBase() = default;
    SerializableDictionaryBase(const SerializableDictionaryBase&) = default;
    SerializableDictionaryBase& operator=(const SerializableDictionaryBase&) = default;
};

// A map that the JSON utility can store: written, it is the object
// {"m_keys":[...],"m_values":[...]} with element i of one belonging to element i of the
// other; values are kept in the arrays in their stored form TValueStorage, which the derived
// class converts with GetValue and SetValue.
//
// C++ cannot give a class and a class template the same name, hence the T.
//
// The live map is m_dict; the two arrays are only the stored form, filled by
// OnBeforeSerialize() and emptied by OnAfterDeserialize(). The map keeps its entries in the
// order they were first added, so the same map always writes the same text.
template <class TKey, class TValue, class TValueStorage>
class SerializableDictionaryBaseT : public SerializableDictionaryBase {
public:
    using KeyValuePair = std::pair<TKey, TValue>;
    using const_iterator = typename std::vector<KeyValuePair>::const_iterator;

    // The indexer. Get gives std::nullopt for a missing key; Set adds the entry or replaces
    // its value.
    std::optional<TValue> Get(const TKey& key) const {
        const auto found = _positions.find(key);
        if (found == _positions.end())
            return std::nullopt;
        return m_dict[found->second].second;
    }

    void Set(const TKey& key, TValue value) {
        const auto found = _positions.find(key);
        if (found != _positions.end()) {
            m_dict[found->second].second = std::move(value);
            return;
        }
        _positions.emplace(key, m_dict.size());
        m_dict.emplace_back(key, std::move(value));
    }

    // Adds an entry; returns false, changing nothing, when the key is present.
    bool Add(const TKey& key, TValue value) {
        if (ContainsKey(key))
            return false;
        Set(key, std::move(value));
        return true;
    }

    bool Add(const KeyValuePair& item) { return Add(item.first, item.second); }

    bool ContainsKey(const TKey& key) const { return _positions.contains(key); }

    bool Contains(const KeyValuePair& item) const requires std::equality_comparable<TValue> {
        const auto found = _positions.find(item.first);
        return found != _positions.end() && m_dict[found->second].second == item.second;
    }

    // Removes the key; returns whether it was present.
    bool Remove(const TKey& key) {
        const auto found = _positions.find(key);
        if (found == _positions.end())
            return false;
        const std::size_t position = found->second;
        _positions.erase(found);
        m_dict.erase(m_dict.begin() + static_cast<std::ptrdiff_t>(position));
        for (std::size_t i = position; i < m_dict.size(); ++i)
            _positions[m_dict[i].first] = i;
        return true;
    }

    // Removes the entry only when the key is present with this value.
    bool Remove(const KeyValuePair& item) requires std::equality_comparable<TValue> {
        return Contains(item) && Remove(item.first);
    }

    // Returns whether the key is present, giving its value through `value` (untouched when
    // it is not).
    bool TryGetValue(const TKey& key, TValue& value) const {
        const auto found = _positions.find(key);
        if (found == _positions.end())
            return false;
        value = m_dict[found->second].second;
        return true;
    }

    std::size_t Count() const { return m_dict.size(); }

    std::vector<TKey> Keys() const {
        std::vector<TKey> keys;
        keys.reserve(m_dict.size());
        for (const auto& entry : m_dict)
            keys.push_back(entry.first);
        return keys;
    }

    std::vector<TValue> Values() const {
        std::vector<TValue> values;
        values.reserve(m_dict.size());
        for (const auto& entry : m_dict)
            values.push_back(entry.second);
        return values;
    }

    bool IsReadOnly() const { return false; }

    void Clear() {
        m_dict.clear();
        _positions.clear();
    }

    // Copies the entries into array[index], array[index + 1], ...; returns false, copying
    // nothing, when they do not fit.
    bool CopyTo(std::span<KeyValuePair> array, std::size_t index) const {
        if (index > array.size() || array.size() - index < m_dict.size())
            return false;
        for (std::size_t i = 0; i < m_dict.size(); ++i)
            array[index + i] = m_dict[i];
        return true;
    }

    // The entries in the map's order; the keys cannot be changed through it.
    const std::vector<KeyValuePair>& GetEnumerator() const { return m_dict; }
    const_iterator begin() const { return m_dict.begin(); }
    const_iterator end() const { return m_dict.end(); }

    // Fills the stored form from the live map, entry i at index i.
    void OnBeforeSerialize() {
        const std::size_t count = m_dict.size();
        m_keys.emplace(count);
        m_values.emplace(count);
        for (std::size_t i = 0; i < count; ++i) {
            (*m_keys)[i] = m_dict[i].first;
            SetValue(*m_values, i, m_dict[i].second);
        }
    }

    // Rebuilds the live map from the stored form. A stored form with an array missing or
    // arrays of different lengths is ignored; of repeated keys the later one wins.
    void OnAfterDeserialize() {
        if (!m_keys || !m_values || m_keys->size() != m_values->size())
            return;
        Clear();
        for (std::size_t i = 0; i < m_keys->size(); ++i)
            Set((*m_keys)[i], GetValue(*m_values, i));
        m_keys.reset();
        m_values.reset();
    }

    // The stored form holds one value per key: both arrays of one length, or neither (an
    // empty dictionary). Anything else is no dictionary the code wrote.
    std::optional<std::string> ShapeError() const {
        if (m_keys.has_value() != m_values.has_value())
            return std::string("has only one of \"m_keys\" and \"m_values\"");
        if (m_keys && m_keys->size() != m_values->size())
            return std::string("has \"m_keys\" and \"m_values\" of different lengths");
        return std::nullopt;
    }

    template <class V>
    void Fields(V& v) {
        v("m_keys", m_keys);
        v("m_values", m_values);
    }

protected:
    // Element i of a storage array as a value, and a value into element i.
    virtual TValue GetValue(const std::vector<TValueStorage>& storage, std::size_t i) const = 0;
    virtual void SetValue(std::vector<TValueStorage>& storage, std::size_t i,
                          const TValue& value) const = 0;

private:
    std::vector<KeyValuePair> m_dict;
    // Where each key's entry is in m_dict.
    std::unordered_map<TKey, std::size_t> _positions;
    std::optional<std::vector<TKey>> m_keys;
    std::optional<std::vector<TValueStorage>> m_values;
};

}  // namespace KestrelUtils
