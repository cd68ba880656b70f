#include "ui/kit/xml.h"

#include "ui/kit/language_table.h"

namespace ui {
namespace {

class Parser {
 public:
  Parser(const uint8_t* data, size_t size) : p_(data), end_(data + size), begin_(data) {}

  std::unique_ptr<XmlElement> Document(std::string* error) {
    if (end_ - p_ >= 3 && p_[0] == 0xEF && p_[1] == 0xBB && p_[2] == 0xBF) p_ += 3;
    std::unique_ptr<XmlElement> root;
    while (ok_) {
      SkipSpace();
      if (p_ >= end_) break;
      if (!Starts("<")) {
        Fail("text outside the root element");
        break;
      }
      if (SkipMisc()) continue;
      if (root) {
        Fail("second root element");
        break;
      }
      root = Element(0);
    }
    if (ok_ && !root) Fail("no root element");
    if (!ok_) {
      if (error) *error = error_;
      return nullptr;
    }
    return root;
  }

 private:
  bool Starts(const char* s) const {
    const uint8_t* q = p_;
    for (; *s; ++s, ++q) {
      if (q >= end_ || *q != static_cast<uint8_t>(*s)) return false;
    }
    return true;
  }
  void Fail(const char* what) {
    if (!ok_) return;
    ok_ = false;
    error_ = std::string(what) + " at byte " + std::to_string(p_ - begin_);
  }
  static bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
  static bool IsNameChar(uint8_t c) {
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-' || c == '.' || c == ':';
  }
  void SkipSpace() {
    while (p_ < end_ && IsSpace(*p_)) ++p_;
  }
  bool SkipPast(const char* terminator) {
    while (p_ < end_) {
      if (Starts(terminator)) {
        while (*terminator++) ++p_;
        return true;
      }
      ++p_;
    }
    Fail("unterminated markup");
    return false;
  }
  // Comments, processing instructions, the declaration and DOCTYPE; true when one was skipped.
  bool SkipMisc() {
    if (Starts("<!--")) return SkipPast("-->"), true;
    if (Starts("<?")) return SkipPast("?>"), true;
    if (Starts("<!")) return SkipPast(">"), true;
    return false;
  }
  std::wstring Name() {
    const uint8_t* s = p_;
    while (p_ < end_ && IsNameChar(*p_)) ++p_;
    if (p_ == s) Fail("name expected");
    return DecodeUtf8(s, static_cast<size_t>(p_ - s));
  }
  std::wstring Decode(const uint8_t* s, const uint8_t* e) {
    std::wstring raw = DecodeUtf8(s, static_cast<size_t>(e - s));
    std::wstring out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != L'&') {
        out.push_back(raw[i]);
        continue;
      }
      size_t semi = raw.find(L';', i);
      if (semi == std::wstring::npos || semi - i > 10) {
        out.push_back(raw[i]);
        continue;
      }
      std::wstring ent = raw.substr(i + 1, semi - i - 1);
      wchar_t c = 0;
      if (ent == L"amp") c = L'&';
      else if (ent == L"lt") c = L'<';
      else if (ent == L"gt") c = L'>';
      else if (ent == L"quot") c = L'"';
      else if (ent == L"apos") c = L'\'';
      else if (ent.size() > 1 && ent[0] == L'#') {
        unsigned long v = 0;
        bool hex = ent[1] == L'x' || ent[1] == L'X';
        for (size_t k = hex ? 2 : 1; k < ent.size() && v < 0x110000; ++k) {
          wchar_t d = ent[k];
          int dv = (d >= L'0' && d <= L'9')          ? d - L'0'
                   : (hex && d >= L'a' && d <= L'f') ? d - L'a' + 10
                   : (hex && d >= L'A' && d <= L'F') ? d - L'A' + 10
                                                     : -1;
          if (dv < 0) {
            v = 0x110000;
            break;
          }
          v = v * (hex ? 16 : 10) + static_cast<unsigned long>(dv);
        }
        if (v > 0 && v < 0x10000) c = static_cast<wchar_t>(v);
      }
      if (c == 0) {
        out.push_back(raw[i]);
        continue;
      }
      out.push_back(c);
      i = semi;
    }
    return out;
  }

  std::unique_ptr<XmlElement> Element(int depth) {
    if (depth > 64) {
      Fail("elements nested too deeply");
      return nullptr;
    }
    ++p_;  // '<'
    auto el = std::make_unique<XmlElement>();
    el->name = Name();
    while (ok_) {
      SkipSpace();
      if (p_ >= end_) {
        Fail("unterminated start tag");
        break;
      }
      if (Starts("/>")) {
        p_ += 2;
        return el;
      }
      if (*p_ == '>') {
        ++p_;
        break;
      }
      std::wstring attr = Name();
      SkipSpace();
      if (p_ >= end_ || *p_ != '=') {
        Fail("'=' expected");
        break;
      }
      ++p_;
      SkipSpace();
      if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) {
        Fail("quoted value expected");
        break;
      }
      uint8_t q = *p_++;
      const uint8_t* s = p_;
      while (p_ < end_ && *p_ != q) ++p_;
      if (p_ >= end_) {
        Fail("unterminated attribute value");
        break;
      }
      el->attributes.emplace_back(attr, Decode(s, p_));
      ++p_;
    }
    while (ok_) {
      while (p_ < end_ && *p_ != '<') ++p_;  // text content is not kept
      if (p_ >= end_) {
        Fail("unterminated element");
        break;
      }
      if (SkipMisc()) continue;
      if (Starts("</")) {
        p_ += 2;
        std::wstring closing = Name();
        SkipSpace();
        if (closing != el->name || p_ >= end_ || *p_ != '>') {
          Fail("mismatched end tag");
          break;
        }
        ++p_;
        return el;
      }
      auto child = Element(depth + 1);
      if (child) el->children.push_back(std::move(child));
    }
    return nullptr;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  const uint8_t* begin_;
  bool ok_ = true;
  std::string error_;
};

}  // namespace

const std::wstring* XmlElement::Find(const std::wstring& attr) const {
  for (const auto& a : attributes) {
    if (a.first == attr) return &a.second;
  }
  return nullptr;
}

std::unique_ptr<XmlElement> ParseXml(const uint8_t* data, size_t size, std::string* error) {
  Parser parser(data, size);
  return parser.Document(error);
}

}  // namespace ui
