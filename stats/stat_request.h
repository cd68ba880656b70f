// One statistics report and the machine and environment values every report carries, and the
// building of the request URL from them. Platform-neutral.
#pragma once

#include <cstdint>
#include <string>

// Gathered once per process by the first report; only read afterwards.
struct StatContext {
  std::wstring m;
  std::wstring m2;
  std::wstring pa;      // "x64" or "x86"
  std::wstring sysver;  // major.minor.build
  std::wstring com;     // letters of installed competing security products joined by "|"
  std::wstring s1;      // "1": the security suite's main program exists
  std::wstring s2;      // "1": the secure browser is present
  std::wstring nb;      // "1": internet-cafe management software is present
  std::wstring qd;      // latest install channel from the registry
  std::wstring oqd;     // first install channel from the registry
  std::wstring soft;    // the software id
  // The setup's own version, copied here so the worker never reads a cache that the exit-time
  // destructors may already have torn down.
  std::wstring ver;
};

// One report; copied by value into and out of the queue and the retry map.
struct StatRequest {
  std::wstring b, d, e, f;  // only used by the template for reports without a query of their own
  std::wstring query;       // the report's own query ("status=3&error=0"), appended unchanged
  int32_t retryEnabled = 0;
  uint32_t retryCount = 0;
  uint32_t retryDelayMs = 0;
};

// The software id sent as "soft".
extern const wchar_t kStatSoftId[];
// Path of the statistics endpoint on its host.
extern const wchar_t kStatPath[];

// Percent-encodes every character of a value outside A-Z a-z 0-9 - . _ ~ and "|" (non-ASCII as its
// UTF-8 bytes, an unpaired surrogate as U+FFFD), so a value can neither change the query nor the path.
// Ordinary values (ids, versions, channels of letters and digits, "a|b") stay byte-identical.
std::wstring EncodeQueryValue(const std::wstring& value);

// The query after "instcomp.htm?" for one request, with the channel values already chosen.
std::wstring BuildStatQuery(const StatContext& context, const std::wstring& qd, const std::wstring& oqd,
                            const StatRequest& request);

// "https://<host>/guard/instcomp.htm?<query>".
std::wstring BuildStatUrl(const std::wstring& host, const StatContext& context, const std::wstring& qd,
                          const std::wstring& oqd, const StatRequest& request);

// The channel pair of a request: the setup's two overrides when either is set (an empty one
// included), else the registry's values gathered in the context.
void ChooseChannels(const StatContext& context, const std::wstring& qdOverride,
                    const std::wstring& oqdOverride, std::wstring* qd, std::wstring* oqd);
