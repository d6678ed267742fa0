/*
 * Reads and orders the ids of call register entries and names call outcomes as text. The register
 * sorts its pages by these keys and places its cursors with them.
 */
#include <charconv>
#include <limits>

#include "qv/client/registro_chiamate.hpp"

namespace qv::client {

// The kind is compared before the number, and all unreadable keys are equal, which keeps the order
// consistent for sorting.
std::strong_ordering CallLogKey::operator<=>(const CallLogKey& other) const {
  if (tipo != other.tipo) return tipo <=> other.tipo;
  if (tipo == Tipo::illeggibile) return std::strong_ordering::equal;
  return numero <=> other.numero;
}

CallLogKey parse_call_log_id(std::string_view id) {
  const CallLogKey illeggibile{};
  if (id.empty() || (id.front() != 'g' && id.front() != 'm')) return illeggibile;
  const auto tipo = id.front() == 'g' ? CallLogKey::Tipo::gruppo : CallLogKey::Tipo::messaggio;
  auto cifre = id.substr(1);
  if (cifre.starts_with('+')) cifre.remove_prefix(1);
  // from_chars would take a sign itself: only digits are an id.
  if (cifre.empty() || cifre.front() < '0' || cifre.front() > '9') return illeggibile;
  std::uint64_t numero = 0;
  const auto [fine, errore] = std::from_chars(cifre.data(), cifre.data() + cifre.size(), numero);
  // A number beyond 64 bits or trailing characters make the whole id unreadable: "g12" is group
  // entry 12, "g12x" is nothing.
  if (errore != std::errc{} || fine != cifre.data() + cifre.size()) return illeggibile;
  return {tipo, numero};
}

std::string_view call_outcome_text(protocol::EsitoLocale esito) {
  switch (esito) {
    case protocol::EsitoLocale::SenzaRisposta: return "senza_risposta";
    case protocol::EsitoLocale::Parlata: return "parlata";
    case protocol::EsitoLocale::NonRiuscita: return "non_riuscita";
    // Shares the final return, which also covers a value outside the enum.
    case protocol::EsitoLocale::Persa: break;
  }
  return "persa";
}

}  // namespace qv::client
