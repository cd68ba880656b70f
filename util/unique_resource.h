// The one owner template of the project: a UniqueResource holds one value of a kind and closes it
// exactly once, on every path, through its traits class (Type, Invalid, IsValid, Close). The
// traits' Close is the only place a kind is released.
//
// This header needs no Windows: it holds the template and the C heap's kinds (the heap strings of
// heap_string.h and other malloc blocks). The Win32 kinds are in handles_win.h.
#pragma once

#include <cstdlib>
#include <utility>

template <class Traits>
class UniqueResource {
 public:
  using Type = typename Traits::Type;
  UniqueResource() = default;
  explicit UniqueResource(Type value) : value_(value) {}
  ~UniqueResource() { reset(); }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Type get() const { return value_; }
  // For kinds that are pointers to a structure.
  Type operator->() const { return value_; }
  bool valid() const { return Traits::IsValid(value_); }
  explicit operator bool() const { return valid(); }
  // For out-parameters: releases the old value and hands out the slot.
  Type* put() {
    reset();
    return &value_;
  }
  Type release() { return std::exchange(value_, Traits::Invalid()); }
  void reset(Type value = Traits::Invalid()) {
    if (Traits::IsValid(value_)) Traits::Close(value_);
    value_ = value;
  }

 private:
  Type value_ = Traits::Invalid();
};

// A block of the C heap (malloc, calloc, the runtime's string duplicates): free().
template <class T>
struct CHeapTraits {
  using Type = T*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { std::free(p); }
};

template <class T>
using UniqueCHeap = UniqueResource<CHeapTraits<T>>;
// A heap string of heap_string.h / installer_api_win.h, owned by the caller that received it.
using UniqueHeapString = UniqueCHeap<wchar_t>;

// Frees what the caller hands over at once (a value taken out of a structure that owned it).
template <class Traits>
inline void CloseNow(typename Traits::Type value) {
  UniqueResource<Traits> doomed(value);
}
