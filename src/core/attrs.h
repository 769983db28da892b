// Small keyed attribute maps of a Thing in which a missing key reads as the
// zero value of its type, while Has still tells an absent entry from one that
// is present and empty.
#ifndef TARNVEL_CORE_ATTRS_H_
#define TARNVEL_CORE_ATTRS_H_

#include <map>
#include <memory>
#include <utility>

namespace tarnvel::core {

// A map from a small enumeration K to V. Iteration runs in ascending key
// order. References to values stay valid until their own key is erased, so
// t->Int.At(a) += t->Int[b] is safe.
//
// Reading with operator[] never inserts: an absent key yields a reference to
// a shared zero value. Writing goes through Set or At.
template <typename K, typename V>
class Attrs {
 public:
  using value_type = std::pair<const K, V>;
  using const_iterator = typename std::map<K, V>::const_iterator;

  // Returns the value under k, or the zero value when k is absent.
  const V& operator[](K k) const {
    const V* v = Find(k);
    return v ? *v : zero();
  }

  // Returns a pointer to the value under k, or nullptr when k is absent.
  const V* Find(K k) const {
    auto it = entries_.find(k);
    return it != entries_.end() ? &it->second : nullptr;
  }
  V* Find(K k) {
    auto it = entries_.find(k);
    return it != entries_.end() ? &it->second : nullptr;
  }

  // Returns true when k is present, whatever its value.
  bool Has(K k) const { return entries_.contains(k); }

  // Stores v under k, replacing any earlier value.
  void Set(K k, V v) { entries_.insert_or_assign(k, std::move(v)); }

  // Returns the value under k for changing in place, inserting the zero
  // value first when k is absent.
  V& At(K k) { return entries_[k]; }

  // Removes k; returns true when it was present.
  bool Erase(K k) { return entries_.erase(k) > 0; }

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

  std::map<K, V> entries_;
};

// A map from K to things that it does not own. A reference to a thing whose
// storage is gone reads as absent.
template <typename K, typename T>
class Refs {
 public:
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
