// The skin archive: a zip held in memory (the "SKIN" resource), read through minizip. Entry names
// are looked up ignoring ASCII case, with '\' and '/' both accepted as separators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ui {

// The read position of minizip's file functions over the in-memory zip.
struct SkinMemoryStream {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;
};

class SkinArchive {
 public:
  SkinArchive() = default;
  ~SkinArchive();
  SkinArchive(const SkinArchive&) = delete;
  SkinArchive& operator=(const SkinArchive&) = delete;

  // Opens the zip over (data, size); the bytes must outlive the archive (a loaded resource does).
  // An empty password opens entries that have none. False when the bytes are not a readable zip.
  bool Open(const uint8_t* data, size_t size, const std::string& password);
  void Close();
  bool IsOpen() const { return zip_ != nullptr; }

  // The unpacked bytes of an entry; false when there is no such entry or it does not unpack.
  bool Read(const std::string& path, std::vector<uint8_t>* out) const;
  bool Contains(const std::string& path) const;
  // Every file entry's name as stored (folder entries left out).
  std::vector<std::string> EntryNames() const;

  // The process-wide archive the kit reads its skin from.
  static SkinArchive& Instance();

 private:
  struct Entry {
    std::string storedName;
    uint64_t posInDir = 0;
    uint64_t numFile = 0;
    uint64_t size = 0;
  };
  void* zip_ = nullptr;  // unzFile
  SkinMemoryStream stream_;
  std::string password_;
  std::map<std::string, Entry> entries_;  // key: normalised lower-case name
};

// "a\B/../c" -> "a/c": '\' to '/', "." and ".." segments resolved, doubled separators dropped.
// ".." above the root is dropped rather than escaping it.
std::string NormalizeSkinPath(const std::string& path);
// NormalizeSkinPath plus ASCII lower case: the key entries are found by.
std::string SkinPathKey(const std::string& path);

}  // namespace ui
