#pragma once
// One HTTP exchange as the service's handlers see it, apart from the server that carries it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::servizio {

struct Richiesta {
  std::string metodo;
  // Without the query.
  std::string percorso;
  std::string query;
  std::vector<std::pair<std::string, std::string>> intestazioni;
  std::string corpo;

  // Names compared without case.
  std::optional<std::string_view> intestazione(std::string_view nome) const;
  // The first value of the query key, form-decoded.
  std::optional<std::string> parametro(std::string_view chiave) const;
};

struct Risposta {
  unsigned stato = 200;
  std::string corpo;
  std::string tipo = "application/json";
};

// A refusal as the client reads it: {"error": testo, "codice": codice}.
Risposta rifiuto(unsigned stato, std::string_view codice, std::string_view testo);
// Splits "/path?query" as a request target carries it.
std::pair<std::string, std::string> dividi_destinazione(std::string_view destinazione);

}  // namespace qv::servizio
