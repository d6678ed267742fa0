#pragma once
// Reads JSON text in one pass, with the acceptance, error texts and error positions of the
// serde_json reader that the service and the other devices use. A reader is a source for
// the codecs (codec.hpp): the same codec code reads from text here and from a held value
// (value_reader.hpp).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "qv/crypto/secret.hpp"
#include "qv/protocol/json/error.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::protocol::json {

template <class T>
using Result = std::expected<T, JsonError>;

using Number = std::variant<std::uint64_t, std::int64_t, double>;
std::string found_text(const Number& number);

class TextReader {
 public:
  // Arrays and objects nest at most 127 deep.
  static constexpr int kDepthBudget = 128;

  explicit TextReader(std::string_view text) : text_(text) {}
  // The reader keeps a view of the text: a temporary would be gone before the first read.
  explicit TextReader(std::string&&) = delete;

  // After the value only white space may follow.
  [[nodiscard]] Result<void> end();
  // What is left to read: room for a value about to be read and written again.
  std::size_t unread() const { return text_.size() - index_; }

  // A string; visit(std::string_view) gives the result, and an error it returns is placed
  // right after the string.
  template <class F>
  auto read_str(std::string_view expected, F&& visit) -> std::invoke_result_t<F, std::string_view> {
    int c = skip_ws();
    if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
    if (c != '"') return std::unexpected(peek_invalid_type(expected));
    eat();
    auto text = parse_str();
    if (!text) return std::unexpected(std::move(text).error());
    auto out = visit(*text);
    if (!out) return std::unexpected(fix(std::move(out).error()));
    return out;
  }

  // Whether an object stands next, for readers that take two forms of one value.
  bool at_object() { return skip_ws() == '{'; }

  // A tag or key: from text only a string.
  template <class S, class U>
  auto read_identifier(std::string_view expected, S&& on_str, U&&) -> std::invoke_result_t<S, std::string_view> {
    return read_str(expected, std::forward<S>(on_str));
  }

  // A number; visit(Number) checks its kind and range.
  template <class F>
  auto read_number(std::string_view expected, F&& visit) -> std::invoke_result_t<F, Number> {
    int c = skip_ws();
    if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
    if (c != '-' && (c < '0' || c > '9')) return std::unexpected(peek_invalid_type(expected));
    auto number = parse_number();
    if (!number) return std::unexpected(std::move(number).error());
    auto out = visit(*number);
    if (!out) return std::unexpected(fix(std::move(out).error()));
    return out;
  }

  [[nodiscard]] Result<bool> read_bool();
  // Consumes a null and says so; leaves any other value in place.
  [[nodiscard]] Result<bool> take_null();
  // The unit value: null (the flag matters to held values only).
  [[nodiscard]] Result<void> read_unit(std::string_view expected, bool empty_object_is_unit = true);
  // The unit value where any value may stand: null; a list or an object is entered before
  // it is refused.
  [[nodiscard]] Result<void> read_unit_any(std::string_view expected);

  // Any well-formed value, skipped, however deep it nests.
  [[nodiscard]] Result<void> skip();
  // The same within the nesting limit that reading the value would meet, its strings and
  // numbers checked as reading them would.
  [[nodiscard]] Result<void> skip_within_depth();
  // A string's text, or none when any other value stands here (it is skipped).
  [[nodiscard]] Result<std::optional<std::string>> read_text_or_skip();

  class Seq {
   public:
    explicit Seq(TextReader& reader) : reader_(reader) {}
    // False when the array ends; otherwise read(reader) reads the next element.
    template <class F>
    [[nodiscard]] Result<bool> next(F&& read) {
      auto more = reader_.seq_step(first_);
      if (!more || !*more) return more;
      ++count_;
      auto out = read(reader_);
      if (!out) return std::unexpected(std::move(out).error());
      return true;
    }
    std::size_t count() const { return count_; }

   private:
    TextReader& reader_;
    bool first_ = true;
    std::size_t count_ = 0;
  };

  class Map {
   public:
    explicit Map(TextReader& reader) : reader_(reader) {}
    // The next key, or none when the object ends. The view lasts until the next read.
    [[nodiscard]] Result<std::optional<std::string_view>> next_key() { return reader_.map_key(first_); }
    template <class F>
    auto value(F&& read) -> std::invoke_result_t<F, TextReader&> {
      auto colon = reader_.parse_object_colon();
      if (!colon) return std::unexpected(std::move(colon).error());
      return read(reader_);
    }
    [[nodiscard]] Result<void> skip_value() {
      return value([](TextReader& r) { return r.skip(); });
    }

   private:
    TextReader& reader_;
    bool first_ = true;
  };

  // A record: an array (on_seq(Seq&)) or an object (on_map(Map&)).
  template <class S, class M>
  auto read_struct(std::string_view expected, S&& on_seq, M&& on_map) -> std::invoke_result_t<M, Map&> {
    int c = skip_ws();
    if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
    if (c == '[') return compound<'['>([&] { Seq seq(*this); return on_seq(seq); });
    if (c == '{') return compound<'{'>([&] { Map map(*this); return on_map(map); });
    return std::unexpected(peek_invalid_type(expected));
  }

  template <class S>
  auto read_seq(std::string_view expected, S&& on_seq) -> std::invoke_result_t<S, Seq&> {
    int c = skip_ws();
    if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
    if (c == '[') return compound<'['>([&] { Seq seq(*this); return on_seq(seq); });
    return std::unexpected(peek_invalid_type(expected));
  }

  template <class M>
  auto read_map(std::string_view expected, M&& on_map) -> std::invoke_result_t<M, Map&> {
    int c = skip_ws();
    if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
    if (c == '{') return compound<'{'>([&] { Map map(*this); return on_map(map); });
    return std::unexpected(peek_invalid_type(expected));
  }

  // An object only, where any value may stand; a list is entered before it is refused.
  template <class M>
  auto read_map_any(std::string_view expected, M&& on_map) -> std::invoke_result_t<M, Map&> {
    int c = skip_ws();
    if (c == '{') return compound<'{'>([&] { Map map(*this); return on_map(map); });
    if (c == '[') return std::unexpected(refuse_compound(expected));
    return std::unexpected(peek_invalid_type(expected));
  }

  // An enumeration keyed by its tag whose variants may carry data: the tag as a string
  // (on_tag(index)), or an object whose one key is the tag (on_value(index, reader) reads
  // the value under it). match(std::string_view) maps the tag to its index.
  template <class T, class M, class U, class D>
  [[nodiscard]] Result<T> read_keyed(M&& match, U&& on_tag, D&& on_value) {
    int c = skip_ws();
    if (c == '"') {
      auto index = read_str("variant identifier", match);
      if (!index) return std::unexpected(std::move(index).error());
      return on_tag(*index);
    }
    if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
    if (c != '{') return std::unexpected(peek_error(kExpectedValue, JsonError::Kind::Syntax));
    if (--depth_ == 0) return std::unexpected(peek_error(kRecursion, JsonError::Kind::Syntax));
    eat();
    auto index = read_str("variant identifier", match);
    if (!index) return std::unexpected(std::move(index).error());
    if (auto colon = parse_object_colon(); !colon) return std::unexpected(std::move(colon).error());
    Result<T> out = on_value(*index, *this);
    if (!out) return out;
    ++depth_;
    c = skip_ws();
    if (c == '}') {
      eat();
      return out;
    }
    if (c < 0) return std::unexpected(error_here(kEofObject, JsonError::Kind::Eof));
    return std::unexpected(error_here(kExpectedValue, JsonError::Kind::Syntax));
  }

  // The data of a variant keyed by its tag: read as any record.
  template <class S, class M>
  auto read_variant_data(std::string_view expected, S&& on_seq, M&& on_map) -> std::invoke_result_t<M, Map&> {
    return read_struct(expected, std::forward<S>(on_seq), std::forward<M>(on_map));
  }

  // An enumeration tagged inside the object by `tag_key`, or an array whose first element is
  // the tag. read_tag(reader) reads the tag; the other members (or elements) are held as a
  // buffered value and handed to then(tag, held), whose errors carry no position of their
  // own.
  template <class Tag, class T, class R, class F>
  [[nodiscard]] Result<T> read_tagged(std::string_view tag_key, std::string_view expected, R&& read_tag, F&& then) {
    int c = skip_ws();
    if (c < 0) return std::unexpected(peek_error(kEofValue, JsonError::Kind::Eof));
    std::optional<Tag> tag;
    Value held;
    Result<void> first_stage;
    if (c == '{') {
      first_stage = compound<'{'>([&]() -> Result<void> {
        Map map(*this);
        Value::Object members;
        for (;;) {
          auto key = map.next_key();
          if (!key) return std::unexpected(std::move(key).error());
          if (!*key) break;
          if (**key == tag_key) {
            if (tag) return std::unexpected(duplicate_field(tag_key));
            auto got = map.value([&](TextReader& r) { return read_tag(r); });
            if (!got) return std::unexpected(std::move(got).error());
            tag = std::move(*got);
          } else {
            std::string name(**key);
            auto value = map.value([](TextReader& r) { return r.read_any(ValueForm::Buffered); });
            if (!value) return std::unexpected(std::move(value).error());
            members.push_back({std::move(name), std::move(*value)});
          }
        }
        if (!tag) return std::unexpected(missing_field(tag_key));
        held.data = std::move(members);
        return {};
      });
    } else if (c == '[') {
      first_stage = compound<'['>([&]() -> Result<void> {
        Seq seq(*this);
        auto more = seq.next([&](TextReader& r) -> Result<void> {
          auto got = read_tag(r);
          if (!got) return std::unexpected(std::move(got).error());
          tag = std::move(*got);
          return {};
        });
        if (!more) return std::unexpected(std::move(more).error());
        if (!*more) return std::unexpected(missing_field(tag_key));
        Value::Array rest;
        for (;;) {
          auto next = seq.next([&](TextReader& r) -> Result<void> {
            auto value = r.read_any(ValueForm::Buffered);
            if (!value) return std::unexpected(std::move(value).error());
            rest.push_back(std::move(*value));
            return {};
          });
          if (!next) return std::unexpected(std::move(next).error());
          if (!*next) break;
        }
        held.data = std::move(rest);
        return {};
      });
    } else {
      return std::unexpected(peek_invalid_type(expected));
    }
    if (!first_stage) return std::unexpected(std::move(first_stage).error());
    return then(std::move(*tag), std::move(held));
  }

  // The value buffered whole and handed to then(const Value&), whose errors carry no
  // position of their own.
  template <class F>
  auto read_buffered(F&& then) -> std::invoke_result_t<F, const Value&> {
    auto held = read_any(ValueForm::Buffered);
    if (!held) return std::unexpected(std::move(held).error());
    return then(static_cast<const Value&>(*held));
  }

  // Any value, in the form asked for (see value.hpp).
  [[nodiscard]] Result<Value> read_any(ValueForm form);

  JsonError fix(JsonError error) const;

 private:
  static constexpr std::string_view kEofValue = "EOF while parsing a value";
  static constexpr std::string_view kEofObject = "EOF while parsing an object";
  static constexpr std::string_view kExpectedValue = "expected value";
  static constexpr std::string_view kRecursion = "recursion limit exceeded";

  int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1; }
  void eat() { ++index_; }
  int skip_ws();

  JsonError error_at(std::size_t index, std::string_view message, JsonError::Kind kind) const;
  // At the last character read, or at the next one.
  JsonError error_here(std::string_view message, JsonError::Kind kind) const {
    return error_at(index_, message, kind);
  }
  JsonError peek_error(std::string_view message, JsonError::Kind kind) const {
    return error_at(std::min(text_.size(), index_ + 1), message, kind);
  }
  JsonError peek_invalid_type(std::string_view expected);
  // At an array or object that the value may not be: the refusal stands after what the
  // reader then takes of it.
  JsonError refuse_compound(std::string_view expected);

  [[nodiscard]] Result<void> parse_ident(std::string_view rest);
  [[nodiscard]] Result<std::string_view> parse_str();
  [[nodiscard]] Result<void> parse_escape();
  [[nodiscard]] Result<std::uint16_t> decode_hex_escape();
  [[nodiscard]] Result<Number> parse_number();
  [[nodiscard]] Result<double> parse_decimal(bool positive, std::uint64_t significand, std::int32_t exponent);
  [[nodiscard]] Result<double> parse_exponent(bool positive, std::uint64_t significand, std::int32_t start);
  [[nodiscard]] Result<double> float_from_parts(bool positive, std::uint64_t significand, std::int32_t exponent);
  [[nodiscard]] Result<void> skip_nesting(bool within_depth);
  [[nodiscard]] Result<void> ignore_str();
  [[nodiscard]] Result<void> ignore_number();
  [[nodiscard]] Result<void> parse_object_colon();
  [[nodiscard]] Result<void> end_seq();
  [[nodiscard]] Result<void> end_map();
  [[nodiscard]] Result<bool> seq_step(bool& first);
  [[nodiscard]] Result<std::optional<std::string_view>> map_key(bool& first);

  template <char Open, class F>
  auto compound(F&& body) -> decltype(body()) {
    if (--depth_ == 0) return std::unexpected(peek_error(kRecursion, JsonError::Kind::Syntax));
    eat();
    auto out = body();
    ++depth_;
    auto close = Open == '[' ? end_seq() : end_map();
    if (!out) return std::unexpected(fix(std::move(out).error()));
    if (!close) return std::unexpected(std::move(close).error());
    return out;
  }

  std::string_view text_;
  std::size_t index_ = 0;
  int depth_ = kDepthBudget;
  // Unescaped texts; wiped, since they may be key material.
  SecretString scratch_;
};

}  // namespace qv::protocol::json
