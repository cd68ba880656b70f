#include "ui/kit/language_table.h"

#include "util/utf8.h"

namespace ui {
namespace {

bool IsTrimmed(wchar_t c) { return c == L' ' || static_cast<uint32_t>(c) <= 29; }

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::wstring DecodeUtf8(const uint8_t* data, size_t size) {
  return Utf8ToUtf16(reinterpret_cast<const char*>(data), size);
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
