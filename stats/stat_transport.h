// The pieces the shipped sender is bound to, for the sender's default hooks and for tests that
// run one of them for real.
#pragma once

#include <string>

#include "stats/stat_request.h"

// One statistics URL over the WinINet client: GET, no proxy of its own, no user agent. True when a
// response came back (any final status; the response is released unread).
bool SendStatUrlWinInet(const std::wstring& url);

// One statistics URL over the curl-style transport. True when the library delivered a response.
bool SendStatUrlEasyCurl(const std::wstring& url);

// Fills every value of the context from the machine, the registry and the setup itself.
void CollectStatContext(StatContext& context);

// m and m2 from the machine identity, kept once they have yielded a value.
std::wstring GetCachedMachineIdM();
std::wstring GetCachedMachineIdM2();

// The statistics host of this build. In a test build made with ONDREL_STATS_TEST_PORT_FROM_ENV
// only, the environment variable named here adds the port (digits, 1 to 65535) to it.
std::wstring StatHost();
constexpr wchar_t kTestStatsPortVariable[] = L"ONDREL_TEST_STATS_PORT";
