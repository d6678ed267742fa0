#pragma once
// The user's contact lists, kept as the interface writes them but checked and cleaned here:
// ids of letters, digits, "-" and "_", names cut to 64 characters, members as address texts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/json/record.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

struct Lista {
  std::string id;
  std::string nome;
  std::vector<std::string> membri;
  bool operator==(const Lista&) const = default;
};

inline constexpr std::size_t kMaxTestoListe = 524'288;

// The interface's text; an element that is no list is left out.
[[nodiscard]] std::expected<std::vector<Lista>, std::string> parse_liste_text(std::string_view testo);
// The stored text; whatever does not read is no list.
std::vector<Lista> parse_stored_liste(const std::optional<std::string>& testo);
// Compact, members in the order id, nome, membri; none without lists.
std::optional<std::string> liste_to_text(const std::vector<Lista>& liste);
protocol::json::Value liste_json(const std::vector<Lista>& liste);

class Nucleo;
// A member whose chat is hidden or locked, or whose discretion does not read, is left out.
std::vector<Lista> without_discreet_members(const Nucleo& nucleo, std::vector<Lista> liste);

}  // namespace qv::desktop

namespace qv::protocol::json {

template <>
struct Record<desktop::Lista> {
  using L = desktop::Lista;
  static constexpr std::string_view expecting = "struct Lista";
  static constexpr auto fields = Fields{
      field("id", &L::id),
      field("nome", &L::nome, defaulted),
      field("membri", &L::membri, defaulted),
  };
};

}  // namespace qv::protocol::json
