#include "ui/kit/skin_archive.h"

#include <cstring>

#include <minizip/unzip.h>

namespace ui {
namespace {

// minizip file functions over one SkinMemoryStream. The "file name" minizip hands to open is the
// stream itself (unzOpen2_64 passes its path argument through).

voidpf ZCALLBACK MemOpen(voidpf opaque, const void* filename, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) return nullptr;
  return const_cast<void*>(filename);
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<SkinMemoryStream*>(stream);
  uint64_t left = s->pos < s->size ? s->size - s->pos : 0;
  uint64_t n = size < left ? size : left;
  if (n != 0) std::memcpy(buf, s->data + s->pos, static_cast<size_t>(n));
  s->pos += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) { return static_cast<SkinMemoryStream*>(stream)->pos; }

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<SkinMemoryStream*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = s->pos;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = s->size;
      break;
    default:
      return -1;
  }
  if (offset > s->size || base > s->size - offset) return -1;
  s->pos = base + offset;
  return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemError(voidpf, voidpf) { return 0; }

}  // namespace

std::string NormalizeSkinPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') flush();
    else cur.push_back(c);
  }
  flush();
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('/');
    out += parts[i];
  }
  return out;
}

std::string SkinPathKey(const std::string& path) {
  std::string key = NormalizeSkinPath(path);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

SkinArchive::~SkinArchive() { Close(); }

SkinArchive& SkinArchive::Instance() {
  static SkinArchive archive;
  return archive;
}

bool SkinArchive::Open(const uint8_t* data, size_t size, const std::string& password) {
  Close();
  if (data == nullptr || size == 0) return false;
  stream_.data = data;
  stream_.size = size;
  stream_.pos = 0;

  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = MemOpen;
  funcs.zread_file = MemRead;
  funcs.zwrite_file = MemWrite;
  funcs.ztell64_file = MemTell;
  funcs.zseek64_file = MemSeek;
  funcs.zclose_file = MemClose;
  funcs.zerror_file = MemError;
  funcs.opaque = nullptr;
  unzFile zip = unzOpen2_64(&stream_, &funcs);
  if (zip == nullptr) return false;

  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info{};
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) {
      continue;
    }
    std::string stored(name);
    if (stored.empty() || stored.back() == '/' || stored.back() == '\\') continue;
    unz64_file_pos pos{};
    if (unzGetFilePos64(zip, &pos) != UNZ_OK) continue;
    Entry e;
    e.storedName = stored;
    e.posInDir = pos.pos_in_zip_directory;
    e.numFile = pos.num_of_file;
    e.size = info.uncompressed_size;
    entries_[SkinPathKey(stored)] = e;
  }
  zip_ = zip;
  password_ = password;
  return true;
}

void SkinArchive::Close() {
  if (zip_ != nullptr) {
    unzClose(static_cast<unzFile>(zip_));
    zip_ = nullptr;
  }
  entries_.clear();
  stream_ = SkinMemoryStream();
}

bool SkinArchive::Contains(const std::string& path) const { return entries_.count(SkinPathKey(path)) != 0; }

std::vector<std::string> SkinArchive::EntryNames() const {
  std::vector<std::string> names;
  names.reserve(entries_.size());
  for (const auto& kv : entries_) names.push_back(kv.second.storedName);
  return names;
}

bool SkinArchive::Read(const std::string& path, std::vector<uint8_t>* out) const {
  out->clear();
  if (zip_ == nullptr) return false;
  auto it = entries_.find(SkinPathKey(path));
  if (it == entries_.end()) return false;
  // Entries are small images and texts; a size past 64 MiB is a damaged directory.
  if (it->second.size > (64u << 20)) return false;
  unzFile zip = static_cast<unzFile>(zip_);
  unz64_file_pos pos{it->second.posInDir, it->second.numFile};
  if (unzGoToFilePos64(zip, &pos) != UNZ_OK) return false;
  int rc = password_.empty() ? unzOpenCurrentFile(zip) : unzOpenCurrentFilePassword(zip, password_.c_str());
  if (rc != UNZ_OK) return false;
  out->resize(static_cast<size_t>(it->second.size));
  size_t got = 0;
  bool ok = true;
  while (got < out->size()) {
    int n = unzReadCurrentFile(zip, out->data() + got, static_cast<unsigned>(out->size() - got));
    if (n <= 0) {
      ok = false;
      break;
    }
    got += static_cast<size_t>(n);
  }
  // Closing checks the CRC once everything was read.
  if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
  if (!ok) out->clear();
  return ok;
}

}  // namespace ui
