// The setup's command line: four long options recognised by GNU getopt_long_only.
#pragma once

#include <map>
#include <string>

// Option name (always the full name from SetupOptionTable) -> value (the text after "=" in the
// same word, or empty). A repeated option keeps its last value.
using OptionMap = std::map<std::wstring, std::wstring>;

struct SetupOption {
  const wchar_t* name;
};
// "silent", "show", "from", "unzip", in this order, each with an optional argument.
extern const SetupOption SetupOptionTable[];
extern const int SetupOptionCount;

// Splits the command line with CommandLineToArgvW and fills options with every recognised option.
// False only when the command line is null or cannot be split.
bool parseCommandLine(const wchar_t* commandLine, const SetupOption* table, OptionMap& options);

// Platform-neutral core of parseCommandLine: the words (word 0 is the program) as UTF-16 strings.
void parseCommandWords(int argc, const std::wstring* words, const SetupOption* table, OptionMap& options);

bool hasOption(const OptionMap& options, const wchar_t* name, const wchar_t* value);
std::wstring getOptionValue(const OptionMap& options, const wchar_t* name);
