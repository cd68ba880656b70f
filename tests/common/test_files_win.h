// Whole files read and written in one call, whether a path exists, and where the test program's
// helper programs are.
#pragma once

#include <cstddef>
#include <string>

namespace test_support {

// The whole file; empty when it cannot be opened. The file stays open to writers and deleters
// meanwhile, so the log of a program that is still running can be read.
std::string ReadFileBytes(const std::wstring& path);

// The same, with a test failure when the file cannot be read whole.
std::string ReadFileBytesOrFail(const std::wstring& path);

// Replaces the file with bytes; false when it cannot be created or written whole.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

// A file of `size` bytes of `fill`, its missing folders made first; a test failure when it cannot be
// written.
void WriteFilledFile(const std::wstring& path, size_t size, char fill = 'x');

// A file or a folder is there.
bool PathExists(const std::wstring& path);
// A file (not a folder) is there.
bool FileExists(const std::wstring& path);

// The folder of the running test program; the tree's helper programs are built beside it.
std::wstring OwnFolder();
// OwnFolder() + "\" + name
std::wstring BesideTest(const std::wstring& name);

}  // namespace test_support
