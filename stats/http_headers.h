// Header blocks of the WinINet client: the request's block built from a header map, and the raw
// response header text parsed into one. Platform-neutral.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace HttpLib {

// Header name (case-sensitive, ordinal order) -> its values in the order added or received.
using HeaderMap = std::map<std::wstring, std::vector<std::wstring>>;

// Every value followed by the separator, then every separator character cut from the end.
std::wstring JoinHeaderValues(const std::vector<std::wstring>& values, const std::wstring& separator);

// "name:v1,v2" lines joined with "\n"; the empty block for no header.
std::wstring BuildRequestHeaders(const HeaderMap& headers);

// One "name: value" line into the map; false when the line is rejected (empty, no ":", ":" first
// or last, or an empty name or value after trimming).
bool ParseHeaderLine(const std::wstring& line, HeaderMap& headers);

// Raw header text cut at every "\n"; each line handed to ParseHeaderLine.
void ParseRawHeaders(const std::wstring& raw, HeaderMap& headers);

}  // namespace HttpLib
