#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "app/command_line.h"
#include "util/handles_win.h"

bool parseCommandLine(const wchar_t* commandLine, const SetupOption* table, OptionMap& options) {
  if (!commandLine) return false;
  int argc = 0;
  std::vector<std::wstring> words;
  {
    UniqueLocal<LPWSTR*> argv(CommandLineToArgvW(commandLine, &argc));
    if (!argv) return false;
    words.assign(argv.get(), argv.get() + argc);
  }
  parseCommandWords(argc, words.data(), table, options);
  return true;
}
