// Small keyed attribute maps of a Thing in which a missing key reads as the
// zero value of its type, while Has still tells an absent entry from one that
// is present and empty.
#ifndef TARNVEL_CORE_ATTRS_H_
#define TARNVEL_CORE_ATTRS_H_

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace tarnvel::core {

// A map from a small enumeration K to V, kept as a vector sorted by key:
// things carry a handful of entries each, so this beats a tree in both space
// and speed. Iteration runs in ascending key order.
//
// Reading with operator[] never inserts: an absent key yields a reference to
// a shared zero value. Writing goes through Set or At.
template <typename K, typename V>
class Attrs {
 public:
  using value_type = std::pair<K, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  // Returns the value under k, or the zero value when k is absent. The
  // reference stays valid until the map is next changed.
  const V& operator[](K k) const {
    const V* v = Find(k);
    return v ? *v : zero();
  }

  // Returns a pointer to the value under k, or nullptr when k is absent.
  const V* Find(K k) const {
    auto it = lower(k);
    return it != entries_.end() && it->first == k ? &it->second : nullptr;
  }
  V* Find(K k) {
    auto it = lower(k);
    return it != entries_.end() && it->first == k ? &it->second : nullptr;
  }

  // Returns true when k is present, whatever its value.
  bool Has(K k) const { return Find(k) != nullptr; }

  // Stores v under k, replacing any earlier value.
  void Set(K k, V v) { At(k) = std::move(v); }

  // Returns the value under k for changing in place, inserting the zero
  // value first when k is absent.
  V& At(K k) {
    auto it = lower(k);
    if (it == entries_.end() || it->first != k) {
      it = entries_.insert(it, value_type(k, V()));
    }
    return it->second;
  }

  // Removes k; returns true when it was present.
  bool Erase(K k) {
    auto it = lower(k);
    if (it == entries_.end() || it->first != k) return false;
    entries_.erase(it);
    return true;
  }

  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  static const V& zero() {
    static const V kZero{};
    return kZero;
  }
  typename std::vector<value_type>::const_iterator lower(K k) const {
    return std::lower_bound(
        entries_.begin(), entries_.end(), k,
        [](const value_type& e, K key) { return e.first < key; });
  }
  typename std::vector<value_type>::iterator lower(K k) {
    return std::lower_bound(
        entries_.begin(), entries_.end(), k,
        [](const value_type& e, K key) { return e.first < key; });
  }

  std::vector<value_type> entries_;
};

// A map from K to things that it does not own. A reference to a thing whose
// storage is gone reads as absent.
template <typename K, typename T>
class Refs {
 public:
  using value_type = std::pair<K, std::weak_ptr<T>>;
  using const_iterator = typename Attrs<K, std::weak_ptr<T>>::const_iterator;

  // Returns the thing under k, or nullptr when k is absent or expired.
  std::shared_ptr<T> operator[](K k) const {
    const std::weak_ptr<T>* w = refs_.Find(k);
    return w ? w->lock() : nullptr;
  }

  // Returns true when k names a thing that still exists.
  bool Has(K k) const { return (*this)[k] != nullptr; }

  // Refers k to t; a null t removes k.
  void Set(K k, const std::shared_ptr<T>& t) {
    if (t) {
      refs_.Set(k, t);
    } else {
      refs_.Erase(k);
    }
  }

  bool Erase(K k) { return refs_.Erase(k); }
  void clear() { refs_.clear(); }
  bool empty() const { return refs_.empty(); }
  size_t size() const { return refs_.size(); }
  // Iteration yields weak references; expired ones included.
  const_iterator begin() const { return refs_.begin(); }
  const_iterator end() const { return refs_.end(); }

 private:
  Attrs<K, std::weak_ptr<T>> refs_;
};

}  // namespace tarnvel::core

#endif  // TARNVEL_CORE_ATTRS_H_
