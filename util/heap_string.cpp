#include "util/heap_string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "util/product_names.h"
#include "util/unique_resource.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Formats with the runtime's bounded formatter: true when the whole text fit into capacity
// characters including its terminator.
bool FormatInto(wchar_t* buffer, size_t capacity, const wchar_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
#ifdef _WIN32
  // msvcrt's formatter keeps %s wide. It returns -1 when the text is longer than its count, except
  // when a %c is what overflows: then it returns the count itself. So it gets the whole buffer as
  // its count, and a result of capacity characters (no room for the NUL) counts as not fitting.
  int written = _vsnwprintf(buffer, capacity, format, copy);
  buffer[capacity - 1] = L'\0';
#else
  int written = vswprintf(buffer, capacity, format, copy);
#endif
  va_end(copy);
  return written >= 0 && static_cast<size_t>(written) < capacity;
}

// Gives up on a format that never fits (an encoding error reports failure like an overflow).
constexpr size_t kFormatMaxChars = size_t(1) << 26;

}  // namespace

void* ZeroAlloc(size_t count, size_t size) { return calloc(count, size); }

void* MemDup(const void* bytes, size_t count) {
  void* copy = malloc(count ? count : 1);
  if (copy && count) memcpy(copy, bytes, count);
  return copy;
}

size_t WideLength(const wchar_t* s) { return s ? wcslen(s) : 0; }

wchar_t* WideDup(const wchar_t* s) { return s ? WideDupN(s, wcslen(s)) : nullptr; }

wchar_t* WideDupN(const wchar_t* s, size_t n) {
  if (!s) return nullptr;
  // A count beyond the string never reads past its terminator.
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == L'\0') {
      n = i;
      break;
    }
  }
  wchar_t* copy = static_cast<wchar_t*>(malloc((n + 1) * sizeof(wchar_t)));
  if (!copy) return nullptr;
  memcpy(copy, s, n * sizeof(wchar_t));
  copy[n] = L'\0';
  return copy;
}

bool WideEquals(const wchar_t* a, const wchar_t* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return wcscmp(a, b) == 0;
}

bool WideStartsWith(const wchar_t* s, const wchar_t* prefix) {
  if (s == prefix) return true;
  if (!s || !prefix) return false;
  return wcsncmp(s, prefix, wcslen(prefix)) == 0;
}

void WideAssign(wchar_t** owned, const wchar_t* source) {
  CloseNow<CHeapTraits<wchar_t>>(std::exchange(*owned, nullptr));
  *owned = WideDup(source);
}

wchar_t* WideConcat3(const wchar_t* a, const wchar_t* b, const wchar_t* c) {
  const size_t la = WideLength(a), lb = WideLength(b), lc = WideLength(c);
  wchar_t* out = static_cast<wchar_t*>(malloc((la + lb + lc + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  if (la) memcpy(out, a, la * sizeof(wchar_t));
  if (lb) memcpy(out + la, b, lb * sizeof(wchar_t));
  if (lc) memcpy(out + la + lb, c, lc * sizeof(wchar_t));
  out[la + lb + lc] = L'\0';
  return out;
}

wchar_t* FormatAllocV(const wchar_t* format, va_list args) {
  if (!format) return nullptr;
  wchar_t stackBuffer[256];
  if (FormatInto(stackBuffer, 256, format, args)) return WideDup(stackBuffer);
  size_t size = 256;
  UniqueHeapString heap;
  for (;;) {
    heap.reset();
    size = size / 2 * 3;
    if (size > kFormatMaxChars) return nullptr;
    heap.reset(static_cast<wchar_t*>(calloc(size, sizeof(wchar_t))));
    if (!heap) return nullptr;
    if (FormatInto(heap.get(), size, format, args)) return heap.release();
  }
}

wchar_t* FormatAlloc(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  wchar_t* out = FormatAllocV(format, args);
  va_end(args);
  return out;
}

wchar_t* UninstallKeyPath(const wchar_t* productKey) {
  return WideConcat3(product::kUninstallKeyRoot, productKey, nullptr);
}

const wchar_t* PathFileNamePart(const wchar_t* path) {
  if (!path) return path;
  for (size_t i = wcslen(path); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return path + i;
  }
  return path;
}

wchar_t* PathParent(const wchar_t* path) {
  if (!path) path = L"";
  const size_t p = static_cast<size_t>(PathFileNamePart(path) - path);
  if (p == 0) return WideDup(L".");
  if (p == 1) return WideDupN(path, 1);
  if (p == 3 && path[1] == L':') return WideDupN(path, 3);
  if (p == 2 && path[0] == L'\\' && path[1] == L'\\') return WideDup(path);
  return WideDupN(path, p - 1);
}

namespace {

wchar_t* JoinTwo(const wchar_t* first, const wchar_t* second) {
  if (second && IsSeparator(second[0])) ++second;
  const size_t lf = WideLength(first);
  const bool endsWithSeparator = lf > 0 && IsSeparator(first[lf - 1]);
  return WideConcat3(first, endsWithSeparator ? L"" : L"\\", second);
}

}  // namespace

wchar_t* PathJoin(const wchar_t* first, const wchar_t* second, const wchar_t* third) {
  UniqueHeapString joined(JoinTwo(first, second));
  if (!joined || !third) return joined.release();
  return JoinTwo(joined.get(), third);
}
