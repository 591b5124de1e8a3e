#pragma once
// The member storage of a parsed JSON object: members stay in the order they were
// written or read in (that order is part of our files' byte form), and a hash index
// beside them finds a key in constant time once an object is large, so building or
// reading an object of n keys costs O(n), not O(n²).
//
// Only the operations the JSON library calls are offered as mutators; each keeps the
// index in step. Const lookups never touch the index, so a tree read from several
// threads at once stays a plain shared value.

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brinkvault::platform {

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class JSONObjectMap : public std::vector<std::pair<const Key, T>, Allocator> {
public:
    using key_type = Key;
    using mapped_type = T;
    using Container = std::vector<std::pair<const Key, T>, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using value_type = typename Container::value_type;
    using key_compare = std::equal_to<>;

    // Below this many members a scan is as quick as a hash and allocates nothing.
    static constexpr size_type indexThreshold = 16;

    JSONObjectMap() noexcept(noexcept(Container())) : Container{} {}
    explicit JSONObjectMap(const Allocator& allocator) : Container{allocator} {}
    template <class It>
    JSONObjectMap(It first, It last, const Allocator& allocator = Allocator()) : Container{allocator} {
        insert(first, last);
    }
    JSONObjectMap(std::initializer_list<value_type> init, const Allocator& allocator = Allocator())
        : Container{allocator} {
        insert(init.begin(), init.end());
    }

    template <class KeyType>
        requires std::is_convertible_v<const KeyType&, std::string_view>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& value) {
        const std::size_t hash = hashOf(key);
        if (const auto position = positionOf(key, hash); position != npos) {
            return {this->begin() + difference(position), false};
        }
        Container::emplace_back(std::forward<KeyType>(key), std::forward<T>(value));
        noteAppended(hash);
        return {std::prev(this->end()), true};
    }

    template <class KeyType>
        requires std::is_convertible_v<const KeyType&, std::string_view>
    T& operator[](KeyType&& key) {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }

    template <class KeyType>
        requires std::is_convertible_v<const KeyType&, std::string_view>
    const T& operator[](const KeyType& key) const {
        return at(key);
    }

    template <class KeyType>
        requires std::is_convertible_v<const KeyType&, std::string_view>
    T& at(const KeyType& key) {
        const auto found = find(key);
        if (found == this->end()) throw std::out_of_range("key not found");
        return found->second;
    }

    template <class KeyType>
        requires std::is_convertible_v<const KeyType&, std::string_view>
    const T& at(const KeyType& key) const {
        const auto found = find(key);
        if (found == this->end()) throw std::out_of_range("key not found");
        return found->second;
    }

    template <class KeyType>
        requires std::is_convertible_v<const KeyType&, std::string_view>
    iterator find(const KeyType& key) {
        const auto position = positionOf(key, hashOf(key));
        return position == npos ? this->end() : this->begin() + difference(position);
    }

    template <class KeyType>
        requires std::is_convertible_v<const KeyType&, std::string_view>
    const_iterator find(const KeyType& key) const {
        const auto position = positionOf(key, hashOf(key));
        return position == npos ? this->end() : this->begin() + difference(position);
    }

    template <class KeyType>
        requires std::is_convertible_v<const KeyType&, std::string_view>
    size_type count(const KeyType& key) const {
        return positionOf(key, hashOf(key)) == npos ? 0 : 1;
    }

    template <class KeyType>
        requires std::is_convertible_v<const KeyType&, std::string_view>
    size_type erase(const KeyType& key) {
        const auto found = find(key);
        if (found == this->end()) return 0;
        erase(found);
        return 1;
    }

    iterator erase(iterator position) { return erase(position, std::next(position)); }

    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        const auto removed = std::distance(first, last);
        const auto offset = std::distance(this->begin(), first);
        // The keys are const, so the members after the gap are rebuilt in place.
        for (auto it = first; std::next(it, removed) != this->end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, removed))};
        }
        Container::resize(this->size() - static_cast<size_type>(removed));
        rebuildIndex();
        return this->begin() + offset;
    }

    void clear() noexcept {
        Container::clear();
        index_.clear();
    }

    std::pair<iterator, bool> insert(value_type&& value) {
        return emplace(value.first, std::move(value.second));
    }

    std::pair<iterator, bool> insert(const value_type& value) {
        const std::size_t hash = hashOf(value.first);
        if (const auto position = positionOf(value.first, hash); position != npos) {
            return {this->begin() + difference(position), false};
        }
        Container::push_back(value);
        noteAppended(hash);
        return {std::prev(this->end()), true};
    }

    template <class InputIt>
    void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it) insert(*it);
    }

private:
    // Positional changes would leave the index behind; the library never makes them.
    using Container::assign;
    using Container::emplace_back;
    using Container::pop_back;
    using Container::push_back;
    using Container::resize;
    using Container::swap;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    template <class KeyType>
    static std::size_t hashOf(const KeyType& key) {
        return std::hash<std::string_view>{}(std::string_view(key));
    }

    const Key& memberKey(std::size_t position) const { return this->data()[position].first; }

    static typename Container::difference_type difference(std::size_t position) {
        return static_cast<typename Container::difference_type>(position);
    }

    template <class KeyType>
    std::size_t positionOf(const KeyType& key, std::size_t hash) const {
        const std::string_view wanted(key);
        if (index_.empty()) {
            for (std::size_t position = 0; position < this->size(); ++position) {
                if (std::string_view(memberKey(position)) == wanted) return position;
            }
            return npos;
        }
        const auto [first, last] = index_.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            if (std::string_view(memberKey(it->second)) == wanted) return it->second;
        }
        return npos;
    }

    // After one member was appended at the end.
    void noteAppended(std::size_t hash) {
        if (!index_.empty()) {
            index_.emplace(hash, this->size() - 1);
        } else if (this->size() >= indexThreshold) {
            rebuildIndex();
        }
    }

    void rebuildIndex() {
        index_.clear();
        if (this->size() < indexThreshold) return;
        index_.reserve(this->size());
        for (std::size_t position = 0; position < this->size(); ++position) {
            index_.emplace(hashOf(memberKey(position)), position);
        }
    }

    // Key hash → position, for every member once the object has indexThreshold of them;
    // empty below that.
    std::unordered_multimap<std::size_t, std::size_t> index_;
};

} // namespace brinkvault::platform
