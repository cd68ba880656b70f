#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "app/command_line.h"

bool parseCommandLine(const wchar_t* commandLine, const SetupOption* table, OptionMap& options) {
  if (!commandLine) return false;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine, &argc);
  if (!argv) return false;
  std::vector<std::wstring> words(argv, argv + argc);
  LocalFree(argv);
  parseCommandWords(argc, words.data(), table, options);
  return true;
}
