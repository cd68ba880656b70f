// Command-line recognition with GNU getopt_long_only. GNU's parser works on narrow strings, so each
// UTF-16 word is converted to UTF-8 for the scan; the values are taken from the UTF-16 words
// themselves, so a value that UTF-8 cannot carry (an unpaired surrogate) reaches the map unchanged.
#include "app/command_line.h"

#include <cwctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gnugetopt/gnu_getopt.h>

#include "util/utf8.h"

const SetupOption SetupOptionTable[] = {
    {L"silent"},
    {L"show"},
    {L"from"},
    {L"unzip"},
};
const int SetupOptionCount = sizeof(SetupOptionTable) / sizeof(SetupOptionTable[0]);

namespace {

// The value as the user gave it: the text after the first "=" of the wide word that getopt's value
// lies in. A word with an unpaired surrogate does not survive the trip through UTF-8, so converting
// the value back would hand on a different text.
std::wstring OriginalValue(const char* value, const std::vector<std::string>& utf8,
                           const std::wstring* words) {
  const std::less<const char*> before;
  for (size_t k = 0; k < utf8.size(); ++k) {
    const char* start = utf8[k].c_str();
    if (before(value, start) || before(start + utf8[k].size(), value)) continue;
    const size_t equals = words[k].find(L'=');
    if (equals == std::wstring::npos) break;
    std::wstring original = words[k].substr(equals + 1);
    if (Utf16ToUtf8(original) == value) return original;
    break;
  }
  return Utf8ToUtf16(value);
}

}  // namespace

void parseCommandWords(int argc, const std::wstring* words, const SetupOption* table, OptionMap& options) {
  if (argc <= 0 || !words || !table) return;

  int tableSize = 0;
  while (tableSize < SetupOptionCount && table[tableSize].name) ++tableSize;
  std::vector<std::string> names;
  names.reserve(tableSize);
  for (int i = 0; i < tableSize; ++i) names.push_back(Utf16ToUtf8(table[i].name));
  std::vector<struct option> longOptions(tableSize + 1);
  for (int i = 0; i < tableSize; ++i) {
    longOptions[i].name = names[i].c_str();
    longOptions[i].has_arg = optional_argument;
    longOptions[i].flag = nullptr;
    longOptions[i].val = 0;
  }
  longOptions[tableSize] = {};

  // getopt permutes argv, so it gets an array of its own over strings that outlive the scan.
  std::vector<std::string> utf8(argc);
  std::vector<char*> argv(argc + 1);
  for (int i = 0; i < argc; ++i) {
    utf8[i] = Utf16ToUtf8(words[i]);
    argv[i] = &utf8[i][0];
  }
  argv[argc] = nullptr;

  // A fresh scan: optind 0 makes GNU getopt re-initialise its whole internal state (and then start
  // at word 1), so a second scan in the same process starts afresh.
  optind = 0;
  opterr = 1;
  optopt = '?';
  for (;;) {
    int index = -1;
    int c = getopt_long_only(argc, argv.data(), "", longOptions.data(), &index);
    if (c == -1) break;
    if (c != 0 || index < 0 || index >= tableSize) continue;  // rejected word: dropped
    options[table[index].name] = optarg ? OriginalValue(optarg, utf8, words) : std::wstring();
  }
  optind = 1;
}

bool hasOption(const OptionMap& options, const wchar_t* name, const wchar_t* value) {
  if (!name) return false;
  auto it = options.find(name);
  if (it == options.end()) return false;
  if (!value || !*value) return true;
  const std::wstring& stored = it->second;
  std::wstring wanted(value);
  if (stored.size() != wanted.size()) return false;
  for (size_t i = 0; i < stored.size(); ++i) {
    if (std::towlower(stored[i]) != std::towlower(wanted[i])) return false;
  }
  return true;
}

std::wstring getOptionValue(const OptionMap& options, const wchar_t* name) {
  if (!name) return std::wstring();
  auto it = options.find(name);
  return it == options.end() ? std::wstring() : it->second;
}
