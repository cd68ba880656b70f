// Little-endian integers in byte buffers, the one reader of the project. Platform-neutral.
//
//   LeBytes view(data, size);
//   uint32_t v;
//   if (!view.U32(offset, &v)) ...   // false when [offset, offset + 4) is not inside the buffer
//
// Every read is checked against the size first, with arithmetic that cannot wrap. LoadLe16/32/64
// are the unchecked loads underneath, for loops that have checked the length themselves.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | uint64_t(LoadLe32(p + 4)) << 32; }

class LeBytes {
 public:
  LeBytes(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  // A fixed-size record.
  template <size_t N>
  explicit LeBytes(const uint8_t (&record)[N]) : LeBytes(record, N) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool Fits(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }

  // The value at offset; false, and *out untouched, when it does not lie wholly inside.
  bool U16(size_t offset, uint16_t* out) const { return Read(offset, 2, out, LoadLe16); }
  bool U32(size_t offset, uint32_t* out) const { return Read(offset, 4, out, LoadLe32); }
  bool U64(size_t offset, uint64_t* out) const { return Read(offset, 8, out, LoadLe64); }

  // The value at offset, 0 when it does not lie wholly inside: for records whose size was checked
  // once against their layout.
  uint16_t U16At(size_t offset) const { return Fits(offset, 2) ? LoadLe16(data_ + offset) : 0; }
  uint32_t U32At(size_t offset) const { return Fits(offset, 4) ? LoadLe32(data_ + offset) : 0; }
  uint64_t U64At(size_t offset) const { return Fits(offset, 8) ? LoadLe64(data_ + offset) : 0; }

  // The four bytes from offset on, those at or past the end read as 0 (a driver's answer that
  // stopped short of a field).
  uint32_t U32ZeroPadded(size_t offset) const {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
      if (Fits(offset, i + 1)) v |= uint32_t(data_[offset + i]) << (8 * i);
    }
    return v;
  }

 private:
  template <class T>
  bool Read(size_t offset, size_t n, T* out, T (*load)(const uint8_t*)) const {
    if (!Fits(offset, n)) return false;
    *out = load(data_ + offset);
    return true;
  }

  const uint8_t* data_;
  size_t size_;
};
