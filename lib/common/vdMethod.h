// The run time's method pointer: a routine bound to one object (code and data), copied freely, compared by
// both parts and called like a function. Make one with makeMethod<&Class::member>(object).
#pragma once

#include <utility>

namespace vd {

template <class Signature>
struct TMethod;

template <class R, class... Args>
struct TMethod<R(Args...)> {
  using CodeType = R (*)(void* data, Args... args);

  CodeType Code = nullptr;
  void* Data = nullptr;

  R operator()(Args... args) const { return Code(Data, std::forward<Args>(args)...); }
  explicit operator bool() const { return Code != nullptr; }
  friend bool operator==(const TMethod&, const TMethod&) = default;
};

namespace detail {

template <auto Member, class MemberType>
struct MethodBinder;

template <auto Member, class C, class R, class... Args>
struct MethodBinder<Member, R (C::*)(Args...)> {
  using Method = TMethod<R(Args...)>;
  static R call(void* data, Args... args) {
    return (static_cast<C*>(data)->*Member)(std::forward<Args>(args)...);
  }
};

template <auto Member, class C, class R, class... Args>
struct MethodBinder<Member, R (C::*)(Args...) const> {
  using Method = TMethod<R(Args...)>;
  static R call(void* data, Args... args) {
    return (static_cast<const C*>(data)->*Member)(std::forward<Args>(args)...);
  }
};

}  // namespace detail

// A method calling Member on the object; the same member and object always give equal methods.
template <auto Member, class C>
auto makeMethod(C* object) {
  using Binder = detail::MethodBinder<Member, decltype(Member)>;
  typename Binder::Method method;
  method.Code = &Binder::call;
  method.Data = const_cast<void*>(static_cast<const void*>(object));
  return method;
}

}  // namespace vd
