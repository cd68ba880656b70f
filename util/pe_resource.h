// Finding a resource in a PE image laid out as the loader maps it (offsets are RVAs), with every
// read checked against the image size, so a damaged resource directory cannot read outside it.
#pragma once

#include <cstddef>
#include <cstdint>

struct PeResourceSpan {
  uint32_t rva;
  uint32_t size;
};

// Whether [p, p + n) may be read. A mapped image can hold pages that cannot be read at all (a
// section without read access), which bounds checks alone do not catch.
using PeRangeReadable = bool (*)(const uint8_t* p, size_t n);

// The data of the resource (type id, name id) in the first language listed. False when the image
// has no such resource; invalid is set when the headers or the directory are damaged or lie in
// memory that readable (when given) refuses.
bool FindImageResource(const uint8_t* image, size_t imageSize, uint16_t typeId, uint16_t nameId,
                       PeResourceSpan* span, bool* invalid, PeRangeReadable readable = nullptr);

// The size an image claims for itself (SizeOfImage), 0 when its headers cannot be read within
// headerBytes.
uint32_t ImageSizeFromHeaders(const uint8_t* image, size_t headerBytes);
