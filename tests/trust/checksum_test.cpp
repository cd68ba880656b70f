// Our PE checksum against Wine's imagehlp (CheckSumMappedFile) on the system's own PE files and on
// the signed fixtures.
#include <gtest/gtest.h>

#include <windows.h>
#include <imagehlp.h>

#include <string>
#include <vector>

#include "tests/common/memory_platform.h"
#include "tests/common/test_files_win.h"
#include "trust/pe_parser.h"

namespace {

std::vector<uint8_t> ReadAll(const std::wstring& path) {
  const std::string bytes = test_support::ReadFileBytes(path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

int CompareFolder(const std::wstring& dir, const wchar_t* pattern, int limit) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\" + pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int compared = 0;
  do {
    std::vector<uint8_t> d = ReadAll(dir + L"\\" + fd.cFileName);
    MemoryPlatform io(d);
    d.push_back(0);  // imagehlp reads a whole last word of an odd-sized file
    auto parser = PeImageParser::Create(io, false);
    if (!parser || !parser->HasSecurityEntry()) continue;
    uint32_t stored = 0, ours = 0;
    DWORD header = 0, theirs = 0;
    if (!parser->GetCertificateDigestStream(nullptr, nullptr, &stored, &ours) ||
        CheckSumMappedFile(d.data(), DWORD(d.size() - 1), &header, &theirs) == nullptr) {
      ADD_FAILURE() << "no checksum";
      continue;
    }
    EXPECT_EQ(ours, theirs) << std::string(fd.cFileName, fd.cFileName + wcslen(fd.cFileName));
    ++compared;
  } while (compared < limit && FindNextFileW(h, &fd));
  FindClose(h);
  return compared;
}

TEST(PeChecksum, AgreesWithImagehlp) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_GT(CompareFolder(system, L"*.dll", 150), 50);
  // Each fixture folder holds certificate-signed files (target trust_fixtures).
  EXPECT_GT(CompareFolder(std::wstring(TRUST_FIXTURES_WIN) + L"\\wine", L"*.dll", 100), 0)
      << "no fixtures in wine";
  EXPECT_GT(CompareFolder(std::wstring(TRUST_FIXTURES_WIN) + L"\\synth", L"*.dll", 100), 0)
      << "no fixtures in synth";
}

}  // namespace
