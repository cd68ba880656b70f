#include "trust/machine_auth.h"

#include <cstring>
#include <cwchar>

namespace {

bool Printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

// Reads like swscanf with "%hu-%hu-%hu %hu:%hu:%hu" (a number may start with "+", as %hu allows),
// except that a "-" sign is refused (it would wrap) and a number must not exceed 65535.
bool ParseRecordDateFields(const wchar_t* text, uint16_t fields[6])
{
    std::memset(fields, 0, 6 * sizeof(uint16_t));
    if (text == nullptr)
        return false;
    static const wchar_t after[5] = {L'-', L'-', L' ', L':', L':'};
    const wchar_t* p = text;
    int count = 0;
    for (; count < 6; ++count) {
        while (*p == L' ' || *p == L'\t' || *p == L'\n' || *p == L'\r')
            ++p;
        if (*p == L'-')
            return false;   // a negative number is no date field (and would wrap)
        if (*p == L'+')
            ++p;
        if (*p < L'0' || *p > L'9')
            break;
        uint32_t v = 0;
        while (*p >= L'0' && *p <= L'9') {
            v = v * 10 + uint32_t(*p - L'0');
            if (v > 65535)
                return false;
            ++p;
        }
        fields[count] = uint16_t(v);
        if (count == 5)
            continue;
        const wchar_t sep = after[count];
        if (sep == L' ')
            continue;   // the blank matches any run of white space, also none
        if (*p != sep) {
            ++count;
            break;
        }
        ++p;
    }
    return count == 3 || count == 6;
}

bool AppendStringTlv(uint8_t* dest, size_t capacity, uint16_t type, const wchar_t* text, size_t* entryLength)
{
    const size_t chars = std::wcslen(text);
    const size_t length = 4 + 2 * chars + 2;
    if (capacity <= 5 || length > capacity || length > 0xFFFF)
        return false;
    dest[0] = uint8_t(type);
    dest[1] = uint8_t(type >> 8);
    dest[2] = uint8_t(length);
    dest[3] = uint8_t(length >> 8);
    for (size_t i = 0; i <= chars; ++i) {
        const uint16_t c = i < chars ? uint16_t(text[i]) : 0;
        dest[4 + 2 * i] = uint8_t(c);
        dest[5 + 2 * i] = uint8_t(c >> 8);
    }
    *entryLength = length;
    return true;
}

static int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0xFF;
}

int DecodeHexText(char* out, size_t capacity, const char* text, size_t* decoded)
{
    *decoded = 0;
    for (const char* p = text;; p += 2) {
        if (p[0] == 0)
            return 0;
        if (p[1] == 0)
            return 1;
        if (!Printable(static_cast<unsigned char>(p[0])) || !Printable(static_cast<unsigned char>(p[1])))
            return 0;
        if (capacity < 2)
            return 2;
        const int hi = HexDigitValue(p[0]), lo = HexDigitValue(p[1]);
        if (hi == 0xFF || lo == 0xFF)
            return 1;
        const unsigned char byte = static_cast<unsigned char>(hi * 16 + lo);
        if (!Printable(byte))
            return 1;
        *out++ = char(byte);
        --capacity;
        ++*decoded;
    }
}

int AppendFingerprintPart(const char* prefix, char* buffer, size_t capacity, const char* value)
{
    if (value == nullptr || !Printable(static_cast<unsigned char>(value[0])))
        return 0;
    const size_t prefixLen = prefix ? std::strlen(prefix) : 0;
    if (prefixLen + 1 > capacity)
        return -1;
    std::memcpy(buffer, prefix, prefixLen);
    char* out = buffer + prefixLen;
    capacity -= prefixLen;
    size_t decoded = 0;
    switch (DecodeHexText(out, capacity, value, &decoded)) {
    case 0:
        out[decoded] = 0;
        return int(prefixLen + decoded);
    case 2:
        return -1;
    default: {
        size_t n = 0;
        while (capacity - n > 1 && Printable(static_cast<unsigned char>(value[n]))) {
            out[n] = value[n];
            ++n;
        }
        out[n] = 0;
        if (Printable(static_cast<unsigned char>(value[n]))) {
            buffer[0] = 0;
            return -1;
        }
        return int(prefixLen + n);
    }
    }
}

std::string JoinFingerprint(const FingerprintParts& parts)
{
    std::string text = parts.cpu;
    for (const std::string* part : {&parts.disk, &parts.mac}) {
        if (part->empty())
            continue;
        text += '|';
        text.append(*part, 1, std::string::npos);
    }
    return text;
}

size_t BuildMachineAuthorizationBlob(uint8_t* blob, size_t capacity, const wchar_t* operatorText,
                                     const wchar_t* issueDate, const wchar_t* expirationDate,
                                     const uint8_t digest[16])
{
    size_t used = 0;
    const struct {
        uint16_t type;
        const wchar_t* text;
    } texts[] = {{10, operatorText}, {11, issueDate}, {12, expirationDate}};
    for (const auto& t : texts) {
        if (t.text == nullptr)
            continue;
        size_t n = 0;
        if (!AppendStringTlv(blob + used, capacity - used, t.type, t.text, &n))
            return 0;
        used += n;
    }
    if (capacity - used < 20)
        return 0;
    blob[used] = 14;
    blob[used + 1] = 0;
    blob[used + 2] = 20;
    blob[used + 3] = 0;
    std::memcpy(blob + used + 4, digest, 16);
    return used + 20;
}
