#include "ui/kit/theme.h"

#include <cwchar>

#include "ui/kit/xml.h"

namespace ui {

bool ParseColorValue(const std::wstring& text, uint32_t* argb) {
  if (text.size() != 9 && text.size() != 7) return false;
  if (text[0] != L'#') return false;
  uint32_t v = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    wchar_t c = text[i];
    uint32_t d;
    if (c >= L'0' && c <= L'9') d = static_cast<uint32_t>(c - L'0');
    else if (c >= L'a' && c <= L'f') d = static_cast<uint32_t>(c - L'a' + 10);
    else if (c >= L'A' && c <= L'F') d = static_cast<uint32_t>(c - L'A' + 10);
    else return false;
    v = (v << 4) | d;
  }
  if (text.size() == 7) v |= 0xFF000000u;
  *argb = v;
  return true;
}

bool ParseIntList(const std::wstring& text, int* out, size_t count) {
  size_t n = 0, i = 0;
  while (n < count) {
    while (i < text.size() && text[i] == L' ') ++i;
    bool neg = false;
    if (i < text.size() && text[i] == L'-') {
      neg = true;
      ++i;
    }
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') return false;
    long v = 0;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
      v = v * 10 + (text[i] - L'0');
      if (v > 100000) return false;
      ++i;
    }
    out[n++] = static_cast<int>(neg ? -v : v);
    while (i < text.size() && text[i] == L' ') ++i;
    if (n < count) {
      if (i >= text.size() || text[i] != L',') return false;
      ++i;
    }
  }
  return i == text.size();
}

Theme& Theme::Instance() {
  static Theme theme;
  return theme;
}

void Theme::Clear() {
  fonts_.clear();
  colors_.clear();
  classes_.clear();
  defaultFont_.clear();
}

bool Theme::Load(const uint8_t* data, size_t size, std::string* error) {
  Clear();
  std::unique_ptr<XmlElement> root = ParseXml(data, size, error);
  if (!root) return false;
  for (const auto& el : root->children) {
    if (el->name == L"Font") {
      const std::wstring* id = el->Find(L"id");
      if (!id) continue;
      FontSpec f;
      if (const auto* v = el->Find(L"name")) f.name = *v;
      if (const auto* v = el->Find(L"size")) f.size = static_cast<int>(std::wcstol(v->c_str(), nullptr, 10));
      if (f.size <= 0 || f.size > 200) f.size = 12;
      if (const auto* v = el->Find(L"bold")) f.bold = *v == L"true";
      if (const auto* v = el->Find(L"underline")) f.underline = *v == L"true";
      if (const auto* v = el->Find(L"default"); v && *v == L"true") defaultFont_ = *id;
      fonts_[*id] = f;
    } else if (el->name == L"TextColor") {
      const std::wstring* name = el->Find(L"name");
      const std::wstring* value = el->Find(L"value");
      uint32_t argb;
      if (name && value && ParseColorValue(*value, &argb)) colors_[*name] = argb;
    } else if (el->name == L"Class") {
      const std::wstring* name = el->Find(L"name");
      if (!name) continue;
      AttributeList attrs;
      for (const auto& a : el->attributes) {
        if (a.first != L"name") attrs.push_back(a);
      }
      classes_[*name] = std::move(attrs);
    }
  }
  return true;
}

const FontSpec& Theme::Font(const std::wstring& id) const {
  auto it = fonts_.find(id);
  if (it != fonts_.end()) return it->second;
  it = fonts_.find(defaultFont_);
  if (it != fonts_.end()) return it->second;
  return fallback_;
}

bool Theme::Color(const std::wstring& nameOrValue, uint32_t* argb) const {
  auto it = colors_.find(nameOrValue);
  if (it != colors_.end()) {
    *argb = it->second;
    return true;
  }
  return ParseColorValue(nameOrValue, argb);
}

const AttributeList* Theme::Class(const std::wstring& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : &it->second;
}

}  // namespace ui
