/*
 * Offers the read operations of TextReader over a value already in memory, so that one codec can
 * run on either source. A reader is only a pointer to one node and the form it was held in, and
 * never changes that node; the place reached within an array or an object is kept by Seq and Map,
 * which make a fresh reader for each child and pass the form down. The form decides the few cases
 * where the two sources of a held value accept different things or word an error differently.
 */
#pragma once
// Reads a held JSON value (value.hpp) as a source for the codecs, by the same rules as the
// text reader; the differences between the buffered and the parsed form are the ones serde
// makes between its buffered content and serde_json's value tree. Errors carry no position.

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "qv/protocol/json/text_reader.hpp"

namespace qv::protocol::json {

class ValueReader {
 public:
  // Keeps a pointer, not a copy: the value must outlive the reader and any string view that the
  // reader hands out.
  ValueReader(const Value& value, ValueForm form) : value_(&value), form_(form) {}

  template <class F>
  auto read_str(std::string_view expected, F&& visit) -> std::invoke_result_t<F, std::string_view> {
    if (const auto* s = value_->get_if<std::string>()) return visit(std::string_view(*s));
    return std::unexpected(invalid_type(found_text(*value_), expected));
  }

  bool at_object() const { return value_->get_if<Value::Object>() != nullptr; }

  // A buffered value also takes an unsigned integer, the index of a variant.
  template <class S, class U>
  auto read_identifier(std::string_view expected, S&& on_str, U&& on_index)
      -> std::invoke_result_t<S, std::string_view> {
    if (const auto* s = value_->get_if<std::string>()) return on_str(std::string_view(*s));
    // Only an unsigned integer counts as an index, so a held -1 is refused in both forms. In the
    // parsed form even 1 is refused, since there a tag must be a string.
    if (const auto* n = value_->get_if<std::uint64_t>(); n && form_ == ValueForm::Buffered) return on_index(*n);
    return std::unexpected(invalid_type(found_text(*value_), expected));
  }

  // The number is passed on in the kind it is held in, with no conversion: 7 arrives unsigned, -7
  // signed and 7.0 as a double. Range and kind are for visit to check.
  template <class F>
  auto read_number(std::string_view expected, F&& visit) -> std::invoke_result_t<F, Number> {
    if (const auto* u = value_->get_if<std::uint64_t>()) return visit(Number{*u});
    if (const auto* i = value_->get_if<std::int64_t>()) return visit(Number{*i});
    if (const auto* d = value_->get_if<double>()) return visit(Number{*d});
    return std::unexpected(invalid_type(found_text(*value_), expected));
  }

  [[nodiscard]] Result<bool> read_bool() const {
    if (const auto* b = value_->get_if<bool>()) return *b;
    return std::unexpected(invalid_type(found_text(*value_), "a boolean"));
  }

  // Nothing is consumed, as a reader has no position; after false the caller can go on to read the
  // same value.
  [[nodiscard]] Result<bool> take_null() const { return value_->is_null(); }

  // A buffered value also takes an empty object, unless `empty_object_is_unit` is false.
  [[nodiscard]] Result<void> read_unit(std::string_view expected, bool empty_object_is_unit = true) const {
    if (value_->is_null()) return {};
    const auto* o = value_->get_if<Value::Object>();
    if (o && o->empty() && form_ == ValueForm::Buffered && empty_object_is_unit) return {};
    return std::unexpected(invalid_type(found_text(*value_), expected));
  }

  // Stricter than read_unit: an empty object is refused in both forms.
  [[nodiscard]] Result<void> read_unit_any(std::string_view expected) const {
    if (value_->is_null()) return {};
    return std::unexpected(invalid_type(found_text(*value_), expected));
  }


  // There is nothing to step over, because Seq and Map move past a child before it is read.
  [[nodiscard]] Result<void> skip() const { return {}; }

  // The bytes of an array held as octets, for readers of byte vectors to take whole.
  const Value::Octets* octets() const { return value_->get_if<Value::Octets>(); }

  [[nodiscard]] Result<std::optional<std::string>> read_text_or_skip() const {
    if (const auto* s = value_->get_if<std::string>()) return std::optional<std::string>{*s};
    return std::optional<std::string>{};
  }

  // Walks either a plain array or one held as octets, so that callers need not know which it was.
  // Each constructor sets one of the two pointers and leaves the other null.
  class Seq {
   public:
    Seq(const Value::Array& items, ValueForm form) : items_(&items), size_(items.size()), form_(form) {}
    Seq(const Value::Octets& octets, ValueForm form) : octets_(&octets), size_(octets.size()), form_(form) {}
    template <class F>
    [[nodiscard]] Result<bool> next(F&& read) {
      if (count_ == size_) return false;
      // Counted before the read, so an element whose reading fails still counts as taken.
      std::size_t i = count_++;
      if (octets_) {
        // A byte has no Value of its own to point at, so one is made for the length of this call.
        // The array [7,255], held as octets, thus yields the unsigned integers 7 and 255.
        Value element{std::uint64_t{(*octets_)[i]}};
        ValueReader r(element, form_);
        auto out = read(r);
        if (!out) return std::unexpected(std::move(out).error());
        return true;
      }
      ValueReader element((*items_)[i], form_);
      auto out = read(element);
      if (!out) return std::unexpected(std::move(out).error());
      return true;
    }
    std::size_t count() const { return count_; }
    // Every element must have been taken.
    [[nodiscard]] Result<void> end() const {
      if (count_ == size_) return {};
      // Both forms report the full length and differ only in what they say was expected. With
      // three elements of which two were taken, the length is 3 in either case, and the buffered
      // text is built from the 2.
      if (form_ == ValueForm::Parsed) return std::unexpected(invalid_length(size_, "fewer elements in array"));
      return std::unexpected(invalid_length(size_, elements_in_sequence(count_)));
    }

   private:
    const Value::Array* items_ = nullptr;
    const Value::Octets* octets_ = nullptr;
    std::size_t size_;
    ValueForm form_;
    std::size_t count_ = 0;
  };

  // Call next_key first, and value or key_index only after it has given a key: both look at the
  // member before next_, which does not exist at the start.
  class Map {
   public:
    Map(const Value::Object& members, ValueForm form) : members_(members), form_(form) {}
    [[nodiscard]] Result<std::optional<std::string_view>> next_key() {
      if (next_ == members_.size()) return std::optional<std::string_view>{};
      // Duplicate keys of a buffered object come out one by one, in text order; noticing them is
      // left to the caller. The view points into the held value and so outlasts later reads,
      // unlike the text reader's.
      return std::optional<std::string_view>{members_[next_++].key};
    }
    // The integer of the key just taken, when it was given as one.
    std::optional<std::uint64_t> key_index() const { return members_[next_ - 1].index; }
    template <class F>
    auto value(F&& read) -> std::invoke_result_t<F, ValueReader&> {
      ValueReader member(members_[next_ - 1].value, form_);
      return read(member);
    }
    [[nodiscard]] Result<void> skip_value() { return {}; }

   private:
    const Value::Object& members_;
    ValueForm form_;
    std::size_t next_ = 0;
  };

  template <class S, class M>
  auto read_struct(std::string_view expected, S&& on_seq, M&& on_map) -> std::invoke_result_t<M, Map&> {
    if (const auto* a = value_->get_if<Value::Array>()) return run_seq(*a, on_seq);
    // A record written as an array of small integers, such as [1,2], is held as octets, so this
    // case is needed besides the plain array.
    if (const auto* b = value_->get_if<Value::Octets>()) return run_seq(*b, on_seq);
    if (const auto* o = value_->get_if<Value::Object>()) {
      Map map(*o, form_);
      // No check for members left over follows here, as it does for arrays; on_map runs the loop
      // over the keys and decides when it is done.
      return on_map(map);
    }
    return std::unexpected(invalid_type(found_text(*value_), expected));
  }

  template <class S>
  auto read_seq(std::string_view expected, S&& on_seq) -> std::invoke_result_t<S, Seq&> {
    if (const auto* a = value_->get_if<Value::Array>()) return run_seq(*a, on_seq);
    if (const auto* b = value_->get_if<Value::Octets>()) return run_seq(*b, on_seq);
    return std::unexpected(invalid_type(found_text(*value_), expected));
  }

  template <class M>
  auto read_map(std::string_view expected, M&& on_map) -> std::invoke_result_t<M, Map&> {
    if (const auto* o = value_->get_if<Value::Object>()) {
      Map map(*o, form_);
      return on_map(map);
    }
    return std::unexpected(invalid_type(found_text(*value_), expected));
  }

  // An object only.
  template <class M>
  auto read_map_any(std::string_view expected, M&& on_map) -> std::invoke_result_t<M, Map&> {
    return read_map(expected, std::forward<M>(on_map));
  }

  // A string "a" leads to on_tag with the index that match gives; {"a":5} leads to on_value with
  // that index and a reader on the 5.
  template <class T, class M, class U, class D>
  [[nodiscard]] Result<T> read_keyed(M&& match, U&& on_tag, D&& on_value) {
    if (const auto* s = value_->get_if<std::string>()) {
      auto index = match(std::string_view(*s));
      if (!index) return std::unexpected(std::move(index).error());
      return on_tag(*index);
    }
    const auto* o = value_->get_if<Value::Object>();
    if (!o) return std::unexpected(invalid_type(found_text(*value_), "string or map"));
    // Checked before the key is matched, so {} and an object with two keys fail on their shape,
    // whatever their keys are.
    if (o->size() != 1) return std::unexpected(invalid_value(found::map(), "map with a single key"));
    auto index = match(std::string_view(o->front().key));
    if (!index) return std::unexpected(std::move(index).error());
    ValueReader inner(o->front().value, form_);
    return on_value(*index, inner);
  }

  // The data of a variant keyed by its tag. A parsed value takes only an object; a buffered
  // one also an array, where an empty array counts as null and a longer one than the record
  // fails on its length.
  template <class S, class M>
  auto read_variant_data(std::string_view expected, S&& on_seq, M&& on_map) -> std::invoke_result_t<M, Map&> {
    if (const auto* o = value_->get_if<Value::Object>()) {
      Map map(*o, form_);
      return on_map(map);
    }
    // The return type is spelled out because the branches return different types, from which it
    // could not be deduced.
    auto from_items = [&](const auto& items) -> std::invoke_result_t<M, Map&> {
      if (items.empty()) return std::unexpected(invalid_type(found::null(), expected));
      Seq seq(items, form_);
      auto out = on_seq(seq);
      // Done here and not through Seq::end, whose text for a buffered value is another one. An
      // error from on_seq goes first; the length matters only once the record was read, as when it
      // takes two of three items.
      if (out && seq.count() != items.size()) {
        return std::unexpected(invalid_length(items.size(), "fewer elements in array"));
      }
      return out;
    };
    if (form_ == ValueForm::Buffered) {
      if (const auto* a = value_->get_if<Value::Array>()) return from_items(*a);
      if (const auto* b = value_->get_if<Value::Octets>()) return from_items(*b);
    }
    // An array in the parsed form also ends here, and the error names "struct variant" in place of
    // the caller's expected text.
    return std::unexpected(invalid_type(found_text(*value_), "struct variant"));
  }

  // Splits the value into its tag and the rest, then hands both to then. The rest is a copy, since
  // the held value is const and other readers may still point at it.
  template <class Tag, class T, class R, class F>
  [[nodiscard]] Result<T> read_tagged(std::string_view tag_key, std::string_view expected, R&& read_tag, F&& then) {
    std::optional<Tag> tag;
    Value held;
    if (const auto* o = value_->get_if<Value::Object>()) {
      Value::Object members;
      for (const auto& m : *o) {
        if (m.key == tag_key) {
          // Can only happen in the buffered form, as a parsed object has one member per key.
          if (tag) return std::unexpected(duplicate_field(tag_key));
          ValueReader r(m.value, form_);
          auto got = read_tag(r);
          if (!got) return std::unexpected(std::move(got).error());
          tag = std::move(*got);
        } else {
          members.push_back(m);
        }
      }
      if (!tag) return std::unexpected(missing_field(tag_key));
      held.data = std::move(members);
    } else if (const auto* b = value_->get_if<Value::Octets>()) {
      // The array [1,5,6] is held as octets, which have no front Value to read a tag from. It is
      // expanded and read again through the array branch below, with 1 in the place of the tag;
      // the expanded copy lives until that call returns.
      Value expanded{expand_octets(*b)};
      ValueReader r(expanded, form_);
      return r.template read_tagged<Tag, T>(tag_key, expected, std::forward<R>(read_tag), std::forward<F>(then));
    } else if (const auto* a = value_->get_if<Value::Array>()) {
      // Without a first element there is no tag, so this fails just as an object without the tag
      // key does.
      if (a->empty()) return std::unexpected(missing_field(tag_key));
      ValueReader r(a->front(), form_);
      auto got = read_tag(r);
      if (!got) return std::unexpected(std::move(got).error());
      tag = std::move(*got);
      // The elements after the tag move down one place, so that position 0 is the first field of
      // the variant.
      held.data = Value::Array(a->begin() + 1, a->end());
    } else {
      return std::unexpected(invalid_type(found_text(*value_), expected));
    }
    // Each branch that gets this far has set the tag.
    return then(std::move(*tag), std::move(held));
  }

  // The value is in memory already, so it is passed by reference and not copied. The form is not
  // passed along; then has to know which one to read it as.
  template <class F>
  auto read_buffered(F&& then) -> std::invoke_result_t<F, const Value&> {
    return then(*value_);
  }

  // The text reader's counterpart works with its place in the text; here there is none, so the
  // error goes back unchanged.
  JsonError fix(JsonError error) const { return error; }

 private:
  // Runs on_seq and then insists that every element was taken. An error from on_seq is returned
  // first, so a bad element is reported before a wrong length.
  template <class Items, class S>
  auto run_seq(const Items& items, S& on_seq) -> std::invoke_result_t<S, Seq&> {
    Seq seq(items, form_);
    auto out = on_seq(seq);
    if (!out) return out;
    if (auto end = seq.end(); !end) return std::unexpected(std::move(end).error());
    return out;
  }

  const Value* value_;
  ValueForm form_;
};

}  // namespace qv::protocol::json
