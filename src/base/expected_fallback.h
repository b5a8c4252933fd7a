// A minimal stand-in for std::expected, for compilers whose standard library cannot offer it
// (clang 14 over libstdc++ 12, which builds the fuzz targets). It covers exactly what the
// program uses of std::expected: construction from a value or an unexpected error, the tests,
// the accessors, and value_or.
#pragma once

#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace fallback {

template <class E>
class unexpected {
 public:
  explicit unexpected(E e) : e_(std::move(e)) {}
  E& error() & { return e_; }
  E&& error() && { return std::move(e_); }

 private:
  E e_;
};

template <class T, class E>
class expected {
 public:
  expected() : v_(std::in_place_index<0>) {}
  template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, expected> && std::is_constructible_v<T, U &&>)
  expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  template <class G>
  expected(unexpected<G> u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& value() { return check(), std::get<0>(v_); }
  const T& value() const { return check(), std::get<0>(v_); }
  E& error() { return std::get<1>(v_); }
  const E& error() const { return std::get<1>(v_); }
  template <class U>
  T value_or(U&& u) const& { return has_value() ? std::get<0>(v_) : T(std::forward<U>(u)); }
  template <class U>
  T value_or(U&& u) && { return has_value() ? std::move(std::get<0>(v_)) : T(std::forward<U>(u)); }

 private:
  void check() const {
    if (!has_value()) std::abort();
  }
  std::variant<T, E> v_;
};

template <class E>
class expected<void, E> {
 public:
  expected() = default;
  template <class G>
  expected(unexpected<G> u) : ok_(false), e_(std::move(u).error()) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  E& error() { return e_; }
  const E& error() const { return e_; }

 private:
  bool ok_ = true;
  E e_{};
};

}  // namespace fallback
