// File versions, path joining and comparison, volume file systems and the writability probe.
// Strings are std::wstring; a failed allocation throws std::bad_alloc.
#pragma once

#include <windows.h>

#include <string>

#include "util/version_compare.h"

// "%d.%d.%d.%d" of the file's version resource, "0.0.0.0" without a readable one, empty (outputs
// untouched) for an empty or missing path. Given outputs receive the four parts.
std::wstring GetFileVersionString(const std::wstring& path, int* major = nullptr, int* minor = nullptr,
                                  int* build = nullptr, int* revision = nullptr);
// The file's VS_FIXEDFILEINFO.
bool GetFixedFileInfo(const std::wstring& path, VS_FIXEDFILEINFO& info);

// folder + relative with '/' turned into '\' and leading '\' of relative dropped (PathCombineW
// rules: "." and ".." resolved, a fully qualified relative part wins); empty when the result
// would not fit MAX_PATH.
std::wstring CombinePath(const std::wstring& folder, const std::wstring& relative);
// Canonical form ("." and ".." removed) with 8.3 names expanded when the file exists.
std::wstring NormalizePath(const std::wstring& path);
// path is prefix itself or lies below it (component-wise, case-insensitive).
bool IsPathPrefix(const std::wstring& prefix, const std::wstring& path);
bool IsSamePath(const std::wstring& first, const std::wstring& second);
// File-system name ("NTFS", "FAT32" ...) of the path's volume; empty on failure.
std::wstring GetVolumeFileSystem(const std::wstring& path);
// True when a file can really be created in the folder (a probe file is created with CREATE_NEW
// and removed again).
bool IsDirectoryWritable(const std::wstring& folder);
