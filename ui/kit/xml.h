// A small XML reader for the skin's layout files: elements with their attributes in document order,
// comments, processing instructions and the XML declaration skipped, the five predefined entities
// and numeric character references decoded. Text content is not kept (the layouts carry none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ui {

struct XmlElement {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;  // document order
  std::vector<std::unique_ptr<XmlElement>> children;

  // The value of an attribute, or nullptr.
  const std::wstring* Find(const std::wstring& attr) const;
};

// Parses UTF-8 bytes (a byte-order mark is skipped). Null on malformed input; *error (if given)
// then says what and where.
std::unique_ptr<XmlElement> ParseXml(const uint8_t* data, size_t size, std::string* error = nullptr);

}  // namespace ui
