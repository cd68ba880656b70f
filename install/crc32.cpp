#include "install/crc32.h"

#include <zlib.h>

uint32_t Crc32(uint32_t crc, const void* bytes, size_t count) {
  // zlib answers its initial value for a null buffer, whatever crc it is given: an empty piece
  // continues nothing and changes nothing.
  if (count == 0) return crc;
  return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef*>(bytes), count));
}
