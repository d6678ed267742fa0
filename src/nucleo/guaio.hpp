#pragma once
// The error a command hands to the interface: a text, optional details and a code.

#include <optional>
#include <string>

namespace qv::desktop {

struct Guaio {
  std::string testo;
  std::optional<std::string> dettagli{};
  std::string codice{};

  static Guaio di(std::string testo) { return Guaio{std::move(testo), std::nullopt, {}}; }
  bool operator==(const Guaio&) const = default;
};

}  // namespace qv::desktop
