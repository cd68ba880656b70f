// UTF-8 and UTF-16 text converted for test messages, command lines and file contents.
#pragma once

#include <string>

namespace test_support {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);

}  // namespace test_support
