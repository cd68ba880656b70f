// Throw-away folders under the temporary folder, and removing a folder with everything in it.
#pragma once

#include <string>

namespace test_support {

// A fresh folder "<temp>\ondrel-<tag>-<pid>-<serial>", removed with everything in it at the end.
// Whatever an earlier process of the same id left under that name is removed first.
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& tag);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  // path() + "\" + name
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// Removes folder and everything below it, read-only files included. A link to a folder (a reparse
// point) is removed as a link: what it points to stays. Missing folders are no error.
void RemoveTree(const std::wstring& folder);

}  // namespace test_support
