#include "ui/kit/language_table.h"

namespace ui {
namespace {

void AppendCodePoint(std::wstring* out, uint32_t cp) {
  if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
    cp -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(cp));
  }
}

bool IsTrimmed(wchar_t c) { return c == L' ' || static_cast<uint32_t>(c) <= 29; }

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::wstring DecodeUtf8(const uint8_t* data, size_t size) {
  std::wstring out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    uint8_t b = data[i];
    if (b < 0x80) {
      out.push_back(static_cast<wchar_t>(b));
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    if ((b & 0xE0) == 0xC0) { len = 2; cp = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { len = 3; cp = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { len = 4; cp = b & 0x07; min = 0x10000; }
    bool ok = len != 0 && len <= size - i;
    for (size_t k = 1; ok && k < len; ++k) {
      uint8_t c = data[i + k];
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.push_back(L'\xFFFD');
      ++i;  // resynchronise on the next byte
      continue;
    }
    AppendCodePoint(&out, cp);
    i += len;
  }
  return out;
}

std::map<std::wstring, std::wstring> ParseLanguageFile(const uint8_t* data, size_t size) {
  std::map<std::wstring, std::wstring> table;
  size_t start = 0;
  while (start <= size) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    std::wstring line = Trim(DecodeUtf8(data + start, end - start));
    size_t eq = line.find(L'=');
    if (eq != std::wstring::npos && line.find(L'=', eq + 1) == std::wstring::npos) {
      std::wstring key = Trim(line.substr(0, eq));
      if (key.find(L';') == std::wstring::npos) table[key] = Trim(line.substr(eq + 1));
    }
    if (end >= size) break;
    start = end + 1;
  }
  return table;
}

LanguageTable& LanguageTable::GetInstance() {
  static LanguageTable table;
  return table;
}

void LanguageTable::Load(const uint8_t* data, size_t size) { texts_ = ParseLanguageFile(data, size); }

std::wstring LanguageTable::GetStringViaID(const std::wstring& id) const {
  if (id.empty()) return std::wstring();
  auto it = texts_.find(id);
  if (it == texts_.end()) return std::wstring();
  const std::wstring& raw = it->second;
  std::wstring text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == L'\\' && i + 1 < raw.size() && (raw[i + 1] == L'r' || raw[i + 1] == L'n')) {
      text.push_back(raw[i + 1] == L'r' ? L'\r' : L'\n');
      ++i;
    } else {
      text.push_back(raw[i]);
    }
  }
  return text;
}

}  // namespace ui
