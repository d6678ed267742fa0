#pragma once
// A value held on the heap, so that a record may hold a record of its own type (a body that
// nests a body). It copies and compares by value; a moved-from box is only assigned to or
// destroyed.

#include <memory>
#include <utility>

#include "qv/protocol/json/codec.hpp"

namespace qv::protocol {

template <class T>
class Boxed {
 public:
  Boxed() : p_(std::make_unique<T>()) {}
  Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : p_(std::make_unique<T>(*other.p_)) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) p_ = std::make_unique<T>(*other.p_);
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  ~Boxed() = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

  bool operator==(const Boxed& other) const { return *p_ == *other.p_; }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <class T>
struct Codec<Boxed<T>> {
  template <class R>
  [[nodiscard]] static Result<Boxed<T>> read(R& r) {
    auto v = Codec<T>::read(r);
    if (!v) return std::unexpected(std::move(v).error());
    return Boxed<T>(std::move(*v));
  }
  static void write(Writer& w, const Boxed<T>& v) { Codec<T>::write(w, *v); }
};

}  // namespace qv::protocol::json
