#include "stats/stat_request.h"

#include "util/utf8.h"

const wchar_t kStatSoftId[] = L"2021092913";
const wchar_t kStatPath[] = L"/guard/instcomp.htm";

namespace {

// Only RFC 3986's unreserved characters pass, and "|", which the request's own values use as a
// separator. Everything else is escaped, so no value can end its pair, add a key, or change the
// path that WinINet sends (it removes dot segments and turns a backslash into "/").
bool NeedsEncoding(wchar_t c) {
  if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9')) return false;
  switch (c) {
    case L'-':
    case L'.':
    case L'_':
    case L'~':
    case L'|':
      return false;
    default:
      return true;
  }
}

void AppendEscapedByte(std::wstring& out, unsigned byte) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  out += L'%';
  out += kHex[(byte >> 4) & 0xF];
  out += kHex[byte & 0xF];
}

// One code point as its UTF-8 bytes, each escaped.
void AppendEscapedCodePoint(std::wstring& out, char32_t cp) {
  std::string bytes;
  AppendUtf8(&bytes, cp);
  for (unsigned char byte : bytes) AppendEscapedByte(out, byte);
}

}  // namespace

std::wstring EncodeQueryValue(const std::wstring& value) {
  std::wstring out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    if (!NeedsEncoding(value[i])) {
      out += value[i++];
      continue;
    }
    char32_t cp = 0;
    size_t length = 0;
    // An unpaired surrogate is sent as U+FFFD.
    if (!DecodeWideStep(value.data() + i, value.size() - i, &cp, &length)) {
      cp = 0xFFFD;
      length = 1;
    }
    AppendEscapedCodePoint(out, cp);
    i += length;
  }
  return out;
}

namespace {

void AppendPair(std::wstring& out, const wchar_t* key, const std::wstring& value, bool first = false) {
  if (!first) out += L'&';
  out += key;
  out += L'=';
  out += EncodeQueryValue(value);
}

}  // namespace

std::wstring BuildStatQuery(const StatContext& context, const std::wstring& qd, const std::wstring& oqd,
                            const StatRequest& request) {
  std::wstring q;
  q.reserve(256 + request.query.size());
  if (!request.query.empty()) {
    AppendPair(q, L"soft", context.soft, true);
    AppendPair(q, L"m", context.m);
    AppendPair(q, L"m2", context.m2);
    AppendPair(q, L"pid", qd);
    AppendPair(q, L"ipartner", oqd);
    AppendPair(q, L"ver", context.ver);
    AppendPair(q, L"sysver", context.sysver);
    AppendPair(q, L"pa", context.pa);
    AppendPair(q, L"s1", context.s1);
    AppendPair(q, L"s2", context.s2);
    AppendPair(q, L"com", context.com);
    AppendPair(q, L"nb", context.nb);
    // The report's own query is already a query string ("status=3&error=0"): sent as it is.
    q += L'&';
    q += request.query;
  } else {
    AppendPair(q, L"b", request.b, true);
    AppendPair(q, L"d", request.d);
    AppendPair(q, L"e", request.e);
    AppendPair(q, L"f", request.f);
    AppendPair(q, L"m", context.m);
    AppendPair(q, L"m2", context.m2);
    AppendPair(q, L"qd", qd);
    AppendPair(q, L"oqd", oqd);
    AppendPair(q, L"version", context.ver);
    AppendPair(q, L"sysver", context.sysver);
    AppendPair(q, L"pa", context.pa);
    AppendPair(q, L"s1", context.s1);
    AppendPair(q, L"s2", context.s2);
    AppendPair(q, L"com", context.com);
    AppendPair(q, L"nb", context.nb);
  }
  return q;
}

std::wstring BuildStatUrl(const std::wstring& host, const StatContext& context, const std::wstring& qd,
                          const std::wstring& oqd, const StatRequest& request) {
  std::wstring url = L"https://";
  url += host;
  url += kStatPath;
  url += L'?';
  url += BuildStatQuery(context, qd, oqd, request);
  return url;
}

void ChooseChannels(const StatContext& context, const std::wstring& qdOverride,
                    const std::wstring& oqdOverride, std::wstring* qd, std::wstring* oqd) {
  if (!qdOverride.empty() || !oqdOverride.empty()) {
    *qd = qdOverride;
    *oqd = oqdOverride;
  } else {
    *qd = context.qd;
    *oqd = context.oqd;
  }
}
