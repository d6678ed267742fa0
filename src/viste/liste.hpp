#pragma once
// The user's lists of people, kept as one JSON text in the store: the strict reader of what
// the interface sends, the lenient reader of what was stored, and the rules every list keeps.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/json/record.hpp"

namespace qv::desktop {

inline constexpr std::string_view kListeTroppoGrandi = "l'elenco delle liste e' troppo grande";
inline constexpr std::string_view kListeIlleggibili = "l'elenco delle liste non si legge";

struct Lista {
  std::string id;
  std::string nome;
  std::vector<std::string> membri;
  bool operator==(const Lista&) const = default;
};

std::expected<std::vector<Lista>, std::string> parse_liste(std::string_view testo);
std::vector<Lista> parse_liste_lenient(const std::optional<std::string>& testo);
std::vector<Lista> normalize_liste(std::vector<Lista> liste);
// The stored form, or nothing when no list remains.
std::optional<std::string> liste_to_json(std::vector<Lista> liste);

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
