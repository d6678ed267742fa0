#include "qv/protocol/json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "json/display.hpp"
#include "json/scan.hpp"
#include "qv/protocol/comune/utf8.hpp"

namespace qv::protocol::json {
namespace {

// Each byte's decimal text followed by a comma, and its length without the comma.
struct OctetText {
  std::array<char, 4> chars{};
  std::uint8_t length = 0;
};

constexpr std::array<OctetText, 256> kOctetTexts = [] {
  std::array<OctetText, 256> texts{};
  for (unsigned b = 0; b < 256; ++b) {
    auto& t = texts[b];
    if (b >= 100) t.chars[t.length++] = static_cast<char>('0' + b / 100);
    if (b >= 10) t.chars[t.length++] = static_cast<char>('0' + b / 10 % 10);
    t.chars[t.length++] = static_cast<char>('0' + b % 10);
    t.chars[t.length] = ',';
  }
  return texts;
}();

}  // namespace

void Writer::begin_object() {
  out_.push_back('{');
  empty_.push_back(true);
  if (order_ == Order::ByKey) ordered_.push_back({out_.size(), {}});
}

void Writer::member_starts(std::string_view key) {
  element();
  if (order_ == Order::ByKey) ordered_.back().members.push_back({std::string(key), out_.size()});
}

void Writer::key(std::string_view key) {
  member_starts(key);
  string(key);
  out_.push_back(':');
}

void Writer::plain_key(std::string_view key) {
  member_starts(key);
  out_.push_back('"');
  out_.append(key);
  out_.append("\":");
}

void Writer::end_object() {
  if (order_ == Order::ByKey) order_members();
  out_.push_back('}');
  empty_.pop_back();
}

// Rewrites the members of the innermost object in key order. An object inside a member is
// already in order and moves with it.
void Writer::order_members() {
  auto object = std::move(ordered_.back());
  ordered_.pop_back();
  auto& members = object.members;
  const std::size_t end = out_.size();
  auto text_of = [&](std::size_t i) {
    std::size_t stop = i + 1 < members.size() ? members[i + 1].start - 1 : end;
    return std::string_view(out_).substr(members[i].start, stop - members[i].start);
  };
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return members[a].key < members[b].key; });
  // Of a repeated key, the last one written stands: it sorts last among its equals.
  auto superseded = [&](std::size_t i) {
    return i + 1 < order.size() && members[order[i + 1]].key == members[order[i]].key;
  };
  // Only the members between the first and the last out of place are rewritten: a long
  // member already in its place is not copied.
  auto in_place = [&](std::size_t i) { return order[i] == i && !superseded(i); };
  std::size_t first = 0;
  while (first < order.size() && in_place(first)) ++first;
  if (first == order.size()) return;
  std::size_t last = order.size();
  while (in_place(last - 1)) --last;

  const std::size_t from = members[first].start;
  std::size_t to = last < members.size() ? members[last].start - 1 : end;
  SecretString sorted;
  sorted.reserve(to - from);
  for (std::size_t i = first; i < last; ++i) {
    if (superseded(i)) continue;
    if (!sorted.empty()) sorted.push_back(',');
    sorted += text_of(order[i]);
  }
  // A span of superseded members only (never the last member, which always stands) goes with
  // the comma after it.
  if (sorted.empty()) ++to;
  out_.replace(from, to - from, sorted);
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
  const std::size_t opening = out_.size();
  out_.push_back('"');
  std::size_t start = 0;
  bool non_ascii = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    i = detail::next_special(text, i, non_ascii);
    if (i == text.size()) break;
    auto c = static_cast<unsigned char>(text[i]);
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
  if (non_ascii && !is_utf8(text)) refuse_text(opening, text);
}

// The reader refuses a text that is not UTF-8, so the writer never writes one: the output holds
// it with U+FFFD in place of each bad sequence, so that it still reads, and the first one is
// kept for the callers that refuse it.
void Writer::refuse_text(std::size_t opening, std::string_view text) {
  if (!invalid_utf8_at_) invalid_utf8_at_ = utf8_valid_prefix(as_bytes(text));
  out_.resize(opening);
  string(utf8_lossy(as_bytes(text)));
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

// Grown once and written in place: a push per digit cost more than the digits.
void Writer::hex(ByteView bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  out_.push_back('"');
  const std::size_t at = out_.size();
  out_.resize(at + 2 * bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out_[at + 2 * i] = digits[bytes[i] >> 4];
    out_[at + 2 * i + 1] = digits[bytes[i] & 0x0f];
  }
  out_.push_back('"');
}


// Writes through a small block on the stack: the element path would cost a call and a
// bounds check per character.
void Writer::octets(ByteView bytes) {
  out_.push_back('[');
  std::array<char, 1024> block;
  std::size_t used = 0;
  bool flushed = false;
  for (auto b : bytes) {
    if (used > block.size() - 4) {
      out_.append(block.data(), used);
      used = 0;
      flushed = true;
    }
    const auto& t = kOctetTexts[b];
    std::copy_n(t.chars.data(), 4, block.data() + used);
    used += t.length + 1u;
  }
  // The last comma is dropped.
  out_.append(block.data(), used > 0 ? used - 1 : 0);
  out_.push_back(']');
  // The bytes may be key material.
  secure_wipe(block.data(), flushed ? block.size() : used);
}

}  // namespace qv::protocol::json
