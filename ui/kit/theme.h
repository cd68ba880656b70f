// The theme-wide definitions of global.xml: fonts by id, colours by name and attribute classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ui {

using AttributeList = std::vector<std::pair<std::wstring, std::wstring>>;

struct FontSpec {
  std::wstring name;  // face, or "system" for the system's UI face
  int size = 12;      // height in pixels at 100 %
  bool bold = false;
  bool underline = false;
};

class Theme {
 public:
  static Theme& Instance();

  // Replaces the definitions with those of a global.xml; false (and nothing loaded) when it does
  // not parse.
  bool Load(const uint8_t* data, size_t size, std::string* error = nullptr);
  void Clear();

  // A font by id; the default font when the id is unknown or empty.
  const FontSpec& Font(const std::wstring& id) const;
  bool HasFont(const std::wstring& id) const { return fonts_.count(id) != 0; }
  // A colour by name, or a literal "#AARRGGBB"/"#RRGGBB"; false when neither.
  bool Color(const std::wstring& nameOrValue, uint32_t* argb) const;
  // The attributes of a class, or nullptr.
  const AttributeList* Class(const std::wstring& name) const;

 private:
  std::map<std::wstring, FontSpec> fonts_;
  std::wstring defaultFont_;
  std::map<std::wstring, uint32_t> colors_;
  std::map<std::wstring, AttributeList> classes_;
  FontSpec fallback_;
};

// "#AARRGGBB" or "#RRGGBB" (opaque) -> 0xAARRGGBB.
bool ParseColorValue(const std::wstring& text, uint32_t* argb);
// Comma-separated integers ("5,3,5,7"); false unless exactly `count` of them.
bool ParseIntList(const std::wstring& text, int* out, size_t count);

}  // namespace ui
