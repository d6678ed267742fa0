/*
 * Builds and queries the lists of host names and key fingerprints that certificate checks rely on.
 * Names are brought to one form both when the list is built and when a host is looked up, so the
 * two can be compared byte by byte. The last function searches a nested failure for a refused key.
 */
#include "qv/trasporto/fiducia/fiducia.hpp"

#include <algorithm>

#include <fmt/ranges.h>

namespace qv::trasporto {

std::string normalize_host_name(std::string_view nome) {
  while (!nome.empty() && nome.back() == '.') nome.remove_suffix(1);
  std::string out(nome);
  for (auto& c : out) {
    // Only ASCII letters change, whatever the locale: "Nodo.Rete.." becomes "nodo.rete".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_trusted_name(const Fiducia& fiducia, std::string_view host) {
  auto normale = normalize_host_name(host);
  // Needs nomi sorted and already normalized. A host made only of dots becomes empty and is
  // refused.
  return !normale.empty() && std::binary_search(fiducia.nomi.begin(), fiducia.nomi.end(), normale);
}

Fiducia trust_from_name_list(const protocol::RegistroDeiNomi& registro) {
  Fiducia out;
  const auto& lista = registro.corrente();
  for (const auto* nomi : {&lista.nomi_di_servizio, &lista.nomi_delle_macchine}) {
    for (const auto& nome : *nomi) {
      auto normale = normalize_host_name(nome);
      if (!normale.empty()) out.nomi.push_back(std::move(normale));
    }
  }
  // unique removes only adjacent duplicates, so the sort must come first; the binary search needs
  // the same order.
  std::sort(out.nomi.begin(), out.nomi.end());
  out.nomi.erase(std::unique(out.nomi.begin(), out.nomi.end()), out.nomi.end());
  out.impronte = protocol::pinned_fingerprints(registro);
  return out;
}

std::string debug_form(const Fiducia& fiducia) {
  return fmt::format("Fiducia {{ nomi: [{}], impronte: {}, radici_di_prova: {}, .. }}",
                     fmt::join(fiducia.nomi, ", "), fiducia.impronte.size(), fiducia.radici_di_prova.size());
}

bool chain_has_undelegated_key(const Guasto& guasto) {
  // Follows causa in the loop and enters interno by recursion, since a handshake failure of kind
  // Io carries the verifier's refusal there.
  for (const Guasto* anello = &guasto; anello != nullptr; anello = anello->causa.get()) {
    if (anello->kind == Guasto::Kind::CertificatoNonValido && anello->chiave_non_delegata) return true;
    if (anello->kind == Guasto::Kind::Io && anello->interno && chain_has_undelegated_key(*anello->interno)) return true;
  }
  return false;
}

}  // namespace qv::trasporto
