// The language file: one "id=text" a line, UTF-8. The table maps string ids to texts for every
// window and for the install engine's shortcut names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace ui {

// Decodes UTF-8 into a wide string (UTF-16 where wchar_t has 16 bits) by the replacing policy of
// util/utf8.h: where a malformed sequence starts, one U+FFFD, and decoding goes on with the next byte.
std::wstring DecodeUtf8(const uint8_t* data, size_t size);

// Reads the language file's lines into id -> text. A line with no '=' or a second '=' is skipped,
// a key containing ';' is a comment; a later id replaces an earlier one. Blanks and control
// characters up to code 29 are trimmed from both ends of each line, key and value.
std::map<std::wstring, std::wstring> ParseLanguageFile(const uint8_t* data, size_t size);

class LanguageTable {
 public:
  static LanguageTable& GetInstance();

  void Load(const uint8_t* data, size_t size);
  void Clear() { texts_.clear(); }
  size_t Size() const { return texts_.size(); }

  // The text of a string id with the two-character escapes \r and \n turned into CR and LF;
  // "" for an empty or unknown id.
  std::wstring GetStringViaID(const std::wstring& id) const;

 private:
  std::map<std::wstring, std::wstring> texts_;
};

}  // namespace ui
