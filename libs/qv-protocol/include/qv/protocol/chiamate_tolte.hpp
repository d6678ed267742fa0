#pragma once
// The register of removed call rows, which keeps a late copy of a removed call from coming
// back.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "qv/crypto/expected.hpp"
#include "qv/protocol/json/record.hpp"

namespace qv::protocol {

struct ChiamataTolta {
  std::string peer_idx;
  std::string call_id;
  std::uint64_t at_ms = 0;

  bool operator==(const ChiamataTolta&) const = default;
};

struct ChiamateTolte {
  std::vector<ChiamataTolta> voci;

  bool operator==(const ChiamateTolte&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

// An entry is an array of exactly three elements; the codec has no triple of its own.
template <>
struct Codec<ChiamataTolta> {
  static constexpr std::string_view expected = "a tuple of size 3";

  template <class R>
  static Result<ChiamataTolta> read(R& r) {
    return r.read_seq(expected, [](auto& seq) -> Result<ChiamataTolta> {
      ChiamataTolta out;
      std::size_t index = 0;
      auto take = [&](auto& member) -> Result<void> {
        using M = std::remove_cvref_t<decltype(member)>;
        auto more = seq.next([&](auto& element) -> Result<void> {
          auto v = Codec<M>::read(element);
          if (!v) return std::unexpected(std::move(v).error());
          member = std::move(*v);
          return {};
        });
        if (!more) return std::unexpected(std::move(more).error());
        if (!*more) return std::unexpected(invalid_length(index, expected));
        ++index;
        return {};
      };
      QV_TRY_VOID(take(out.peer_idx));
      QV_TRY_VOID(take(out.call_id));
      QV_TRY_VOID(take(out.at_ms));
      return out;
    });
  }
  static void write(Writer& w, const ChiamataTolta& v) {
    w.begin_array();
    w.element();
    w.string(v.peer_idx);
    w.element();
    w.string(v.call_id);
    w.element();
    w.unsigned_int(v.at_ms);
    w.end_array();
  }
};

template <>
struct Record<ChiamateTolte> {
  static constexpr std::string_view expecting = "struct ChiamateTolte";
  static constexpr auto fields = std::tuple{field("voci", &ChiamateTolte::voci)};
};

}  // namespace qv::protocol::json
