#include "qv/protocol/json/writer.hpp"

#include <charconv>
#include <cmath>

#include "json/display.hpp"

namespace qv::protocol::json {

void Writer::begin_object() {
  out_.push_back('{');
  empty_.push_back(true);
}

void Writer::key(std::string_view key) {
  element();
  string(key);
  out_.push_back(':');
}

void Writer::end_object() {
  out_.push_back('}');
  empty_.pop_back();
}

void Writer::begin_array() {
  out_.push_back('[');
  empty_.push_back(true);
}

void Writer::element() {
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
}

void Writer::end_array() {
  out_.push_back(']');
  empty_.pop_back();
}

void Writer::string(std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  out_.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(text.substr(start, i - start));
    start = i + 1;
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\t': out_ += "\\t"; break;
      case '\n': out_ += "\\n"; break;
      case '\f': out_ += "\\f"; break;
      case '\r': out_ += "\\r"; break;
      default:
        out_ += "\\u00";
        out_.push_back(digits[c >> 4]);
        out_.push_back(digits[c & 0x0f]);
    }
  }
  out_.append(text.substr(start));
  out_.push_back('"');
}

void Writer::unsigned_int(std::uint64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void Writer::signed_int(std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void Writer::boolean(bool value) { out_ += value ? "true" : "false"; }

void Writer::floating(double value) {
  if (!std::isfinite(value)) {
    null();
    return;
  }
  out_ += json_float_text(value);
}

void Writer::hex(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  out_.push_back('"');
  for (auto b : bytes) {
    out_.push_back(digits[b >> 4]);
    out_.push_back(digits[b & 0x0f]);
  }
  out_.push_back('"');
}

}  // namespace qv::protocol::json
