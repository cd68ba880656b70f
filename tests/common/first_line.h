// The first line of a text file (generated files name their source there).
#pragma once

#include <fstream>
#include <string>

namespace test_support {

inline std::string FirstLine(const char* path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  return line;
}

}  // namespace test_support
