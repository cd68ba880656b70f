// CRC-32 of ISO-HDLC, as zip and zlib use it (reflected polynomial 0xEDB88320, preset and final
// complement), computed by zlib.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 after the bytes, continuing from crc: start with 0, and feed one call's result into the
// next to continue the same CRC over data that arrives in pieces.
uint32_t Crc32(uint32_t crc, const void* bytes, size_t count);
