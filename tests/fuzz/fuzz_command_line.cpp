// The command line: fuzzed words through parseCommandWords (GNU getopt_long_only over the UTF-8
// forms of the words), against a model of the rules the setup relies on, and the two UTF-8
// conversions on their own: valid text round-trips, anything converts to valid text.
#include <unistd.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "tests/fuzz/fuzz_text.h"
#include "util/utf8.h"

namespace {

// Strict UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0, n = s.size(); i < n;) {
    const unsigned b = p[i];
    size_t len;
    uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    }
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else return false;
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// The code points of a wide text, pairs of surrogates joined; false when a surrogate is unpaired.
bool CodePoints(const std::wstring& w, std::u32string* out) {
  out->clear();
  for (size_t i = 0; i < w.size(); ++i) {
    const uint32_t c = static_cast<uint32_t>(w[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) {
      const uint32_t low = static_cast<uint32_t>(w[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        *out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    *out += static_cast<char32_t>(c);
  }
  return true;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  std::u32string x, y;
  return CodePoints(a, &x) && CodePoints(b, &y) && x == y;
}

void CheckConversions(const std::wstring& wide, const std::string& narrow) {
  const std::string utf8 = Utf16ToUtf8(wide);
  if (!IsValidUtf8(utf8)) abort();
  std::u32string points;
  if (CodePoints(wide, &points) && !SameText(Utf8ToUtf16(utf8), wide)) abort();

  const std::wstring back = Utf8ToUtf16(narrow);
  if (!CodePoints(back, &points)) abort();  // never a lone surrogate
  if (IsValidUtf8(narrow) && Utf16ToUtf8(back) != narrow) abort();
  if (!IsValidUtf8(Utf16ToUtf8(back))) abort();
}

// What the setup's rules make of the words (word 0 is the program): the options, and the names
// whose value the model cannot foresee because a value did not survive the UTF-8 conversion.
struct Expected {
  OptionMap options;
  std::vector<std::wstring> unforeseen;
};

Expected Model(const std::vector<std::wstring>& words) {
  Expected e;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::wstring& w = words[i];
    if (w == L"--") break;
    if (w.size() < 2 || w[0] != L'-') continue;  // not an option: passed over
    const size_t dashes = w[1] == L'-' ? 2 : 1;
    const size_t eq = w.find(L'=', dashes);
    const std::wstring name = w.substr(dashes, eq == std::wstring::npos ? std::wstring::npos : eq - dashes);
    const wchar_t* match = nullptr;
    int prefixes = 0;
    for (int k = 0; k < SetupOptionCount; ++k) {
      const std::wstring option = SetupOptionTable[k].name;
      if (option == name) {
        match = SetupOptionTable[k].name;
        prefixes = 1;
        break;
      }
      if (!name.empty() && option.compare(0, name.size(), name) == 0) {
        match = SetupOptionTable[k].name;
        ++prefixes;
      }
    }
    if (prefixes != 1) continue;  // unknown or ambiguous: dropped
    const std::wstring value = eq == std::wstring::npos ? std::wstring() : w.substr(eq + 1);
    std::u32string points;
    if (!CodePoints(value, &points)) e.unforeseen.push_back(match);
    e.options[match] = value;
  }
  return e;
}

// GNU getopt reports every rejected word on standard error; the fuzzer's log need not hold them.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(2)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports of the sanitizers still reach the real standard error while it is silenced.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(dup(2))));
  unsetenv("POSIXLY_CORRECT");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::wstring> words = WidePieces(data, size, 64);
  CheckConversions(words[0], std::string(reinterpret_cast<const char*>(data), size));
  // A word of a real command line holds no NUL.
  for (std::wstring& w : words) w = w.c_str();

  if (words.size() < 2) words.insert(words.begin(), L"OndrelSetup.exe");
  OptionMap options;
  {
    QuietStderr quiet;
    parseCommandWords(static_cast<int>(words.size()), words.data(), SetupOptionTable, options);
  }
  const Expected expected = Model(words);
  for (const auto& entry : options) {
    if (!expected.options.count(entry.first)) abort();
  }
  for (const auto& entry : expected.options) {
    bool unforeseen = false;
    for (const std::wstring& name : expected.unforeseen) unforeseen |= name == entry.first;
    if (unforeseen) continue;
    const auto found = options.find(entry.first);
    if (found == options.end() || !SameText(found->second, entry.second)) abort();
  }
  return 0;
}
