/*
 * Turns JSON text into a Value tree and back. parse_value reads through a TextReader, while
 * to_json has write_value walk the tree into a Writer and takes the finished text. found_text
 * describes the kind of value held, with its content for scalars. write_value and found_text each
 * branch on the exact type stored in value.data, and their last branch takes whatever the earlier
 * ones did not name.
 */
#include "qv/protocol/json.hpp"


namespace qv::protocol::json {

// Recurses once per level of arrays and objects, so stack use grows with the depth of the tree.
void write_value(Writer& w, const Value& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          w.null();
        } else if constexpr (std::is_same_v<V, bool>) {
          w.boolean(v);
        } else if constexpr (std::is_same_v<V, std::uint64_t>) {
          w.unsigned_int(v);
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          w.signed_int(v);
        } else if constexpr (std::is_same_v<V, double>) {
          w.floating(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          w.string(v);
        } else if constexpr (std::is_same_v<V, Value::Octets>) {
          // Comes out as an array of numbers, so the bytes 1 and 255 are written as [1,255].
          w.octets(v);
        } else if constexpr (std::is_same_v<V, Value::Array>) {
          w.begin_array();
          for (const auto& e : v) {
            // Has to come before the value: it writes the comma that parts this element from the
            // one before.
            w.element();
            write_value(w, e);
          }
          w.end_array();
        } else {
          w.begin_object();
          for (const auto& m : v) {
            w.key(m.key);
            write_value(w, m.value);
          }
          w.end_object();
        }
      },
      value.data);
}

std::string found_text(const Value& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          return found::null();
        } else if constexpr (std::is_same_v<V, bool>) {
          return found::boolean(v);
        } else if constexpr (std::is_same_v<V, std::uint64_t> || std::is_same_v<V, std::int64_t>) {
          return found::integer(v);
        } else if constexpr (std::is_same_v<V, double>) {
          return found::floating(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          return found::string(v);
        } else if constexpr (std::is_same_v<V, Value::Array> || std::is_same_v<V, Value::Octets>) {
          // Octets count as a sequence because their JSON form is an array too.
          return found::sequence();
        } else {
          return found::map();
        }
      },
      value.data);
}

// Each byte becomes one std::uint64_t element, so the resulting array is written with the same
// text as the octets it came from.
Value::Array expand_octets(const Value::Octets& octets) {
  Value::Array out;
  out.reserve(octets.size());
  // Built in place: moving a Value in gives GCC 12 a false maybe-uninitialized warning.
  for (auto b : octets) out.emplace_back().data = std::uint64_t{b};
  return out;
}

Result<Value> parse_value(std::string_view text, ValueForm form) {
  TextReader r(text);
  auto out = r.read_any(form);
  if (!out) return out;
  // A value that was read well is still dropped for an error when end() does not accept what
  // follows it.
  if (auto end = r.end(); !end) return std::unexpected(std::move(end).error());
  return out;
}

std::string to_json(const Value& value) {
  Writer w;
  write_value(w, value);
  return w.take();
}

}  // namespace qv::protocol::json
