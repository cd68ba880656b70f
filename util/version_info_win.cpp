#include "util/version_info_win.h"

#include <cstring>

#include "util/le_bytes.h"
#include "util/pe_resource.h"
#include "util/handles_win.h"

namespace {

constexpr uint16_t kRtVersion = 16;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr size_t kFixedInfoSignatureOffset = 40;

// Every page of [p, p + n) is committed and readable. A section without read access maps as
// PAGE_NOACCESS, and reading it would fault.
bool IsReadableMemory(const uint8_t* p, size_t n) {
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  const uint8_t* end = p + n;
  while (p < end) {
    MEMORY_BASIC_INFORMATION info = {};
    if (!VirtualQuery(p, &info, sizeof(info)) || info.State != MEM_COMMIT || !(info.Protect & kReadable) ||
        (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)))
      return false;
    const uint8_t* regionEnd = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
    if (regionEnd <= p) return false;
    p = regionEnd;
  }
  return true;
}

// A file mapped as an executable image (SEC_IMAGE), so only a valid image maps at all.
class MappedImage {
 public:
  explicit MappedImage(const wchar_t* path) {
    ScopedErrorMode quiet(SEM_FAILCRITICALERRORS);
    file_.reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) return;
    mapping_.reset(CreateFileMappingW(file_.get(), nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
    if (!mapping_) return;
    view_.reset(MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, 0));
  }

  bool mapped() const { return view_.valid(); }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(view_.get()); }

  // The image's size as mapped: the loader maps SizeOfImage bytes, headers in the first page.
  size_t size() const {
    MEMORY_BASIC_INFORMATION info = {};
    if (!VirtualQuery(view_.get(), &info, sizeof(info))) return 0;
    return ImageSizeFromHeaders(bytes(), info.RegionSize);
  }

  // The version block inside the image; false with invalid set for a damaged directory.
  bool FindVersionBlock(const uint8_t** block, uint32_t* size, bool* invalid) const {
    PeResourceSpan span = {};
    if (!FindImageResource(bytes(), this->size(), kRtVersion, 1, &span, invalid, IsReadableMemory))
      return false;
    *block = bytes() + span.rva;
    *size = span.size;
    return true;
  }

 private:
  UniqueFile file_;
  UniqueHandle mapping_;
  UniqueView view_;
};

// The block's length when it fits its resource and carries the fixed-information signature.
bool CheckVersionBlock(const uint8_t* block, uint32_t size, uint16_t* length) {
  const LeBytes view(block, size);
  uint16_t wLength = 0;
  uint32_t signature = 0;
  if (!view.U16(0, &wLength) || !view.U32(kFixedInfoSignatureOffset, &signature)) return false;
  if (wLength > size || signature != kFixedInfoSignature) return false;
  *length = wLength;
  return true;
}

}  // namespace

DWORD ReadVersionInfoSize(const wchar_t* path, DWORD* handle) {
  if (handle) *handle = 0;
  DWORD result = 0;
  DWORD error = ERROR_INVALID_DATA;
  {
    MappedImage image(path);
    if (image.mapped()) {
      const uint8_t* block = nullptr;
      uint32_t size = 0;
      bool invalid = false;
      uint16_t length = 0;
      if (!image.FindVersionBlock(&block, &size, &invalid)) {
        error = invalid ? ERROR_INVALID_DATA : 0;
      } else if (size == 0) {
        error = 0;
      } else if (CheckVersionBlock(block, size, &length)) {
        result = ((static_cast<DWORD>(length) + 3) & ~3u) * 2 + 4;
        error = 0;
      }
    }
  }
  SetLastError(error);
  return result;
}

bool ReadVersionInfo(const wchar_t* path, DWORD handle, DWORD size, void* buffer) {
  if (size < 8 || !buffer) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  MappedImage image(path);
  if (!image.mapped()) return false;
  const uint8_t* block = nullptr;
  uint32_t resourceSize = 0;
  bool invalid = false;
  uint16_t wLength = 0;
  if (!image.FindVersionBlock(&block, &resourceSize, &invalid) ||
      !LeBytes(block, resourceSize).U16(0, &wLength))
    return false;
  if (wLength > resourceSize) return false;

  uint8_t* out = static_cast<uint8_t*>(buffer);
  const bool whole = static_cast<uint64_t>(wLength) * 2 + 4 <= size;
  const size_t length = whole ? wLength : size / 2 - 4;
  memcpy(out, block, length);
  memcpy(out + length, "FE2X", 4);
  if (!whole) {
    const uint16_t truncated = static_cast<uint16_t>(length);
    memcpy(out, &truncated, 2);
  }
  return true;
}
