// Owner of one wide string allocated on the C heap (the C-style helpers of util/heap_string.h and
// util/installer_api.h return such strings): freed with free() when the holder goes away, so every
// exit path of the engine releases it.
#pragma once

#include <cstdlib>

class HeapStringHolder {
 public:
  HeapStringHolder() = default;
  explicit HeapStringHolder(wchar_t* owned) : text_(owned) {}
  ~HeapStringHolder() { std::free(text_); }
  HeapStringHolder(const HeapStringHolder&) = delete;
  HeapStringHolder& operator=(const HeapStringHolder&) = delete;
  HeapStringHolder(HeapStringHolder&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
  HeapStringHolder& operator=(HeapStringHolder&& other) noexcept {
    if (this != &other) {
      std::free(text_);
      text_ = other.text_;
      other.text_ = nullptr;
    }
    return *this;
  }

  // Takes ownership of a new string, freeing the one held before.
  void reset(wchar_t* owned = nullptr) {
    std::free(text_);
    text_ = owned;
  }
  const wchar_t* get() const { return text_; }
  explicit operator bool() const { return text_ != nullptr; }

 private:
  wchar_t* text_ = nullptr;
};
