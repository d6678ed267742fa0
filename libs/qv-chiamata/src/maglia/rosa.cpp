// The group's roster as the mesh holds it: who may take part, under which names, from which
// devices.

#include <algorithm>

#include "qv/chiamata/maglia/stato.hpp"

namespace qv::chiamata {

namespace {

// An absent roster and a revoked one count alike: neither admits a name.
bool valida(const std::optional<AutorizzazioneDelGruppo>& rosa) { return rosa && !rosa->revocata; }

bool elenca(const std::vector<std::string>& lista, std::string_view voce) {
  return std::ranges::find(lista, voce) != lista.end();
}

}  // namespace

// A name may stand under several keys, and the device must be listed under each of them: with the
// name under two keys and the device under one, the result is true. False also covers the cases
// with nothing to compare: no valid roster, an empty map, or a name that no key lists.
bool dispositivo_fuori(const std::optional<AutorizzazioneDelGruppo>& rosa, std::string_view nome,
                       std::string_view dispositivo) {
  if (!valida(rosa) || rosa->nomi.empty() || rosa->dispositivi.empty()) return false;
  for (const auto& [chiave, nomi] : rosa->nomi) {
    if (!elenca(nomi, nome)) continue;
    auto it = rosa->dispositivi.find(chiave);
    if (it == rosa->dispositivi.end() || !elenca(it->second, dispositivo)) return true;
  }
  return false;
}

bool nome_ammesso(const std::optional<AutorizzazioneDelGruppo>& rosa, std::string_view nome) {
  return valida(rosa) && std::ranges::any_of(rosa->nomi, [&](const auto& voce) { return elenca(voce.second, nome); });
}

// Revocation is final, since a roster already revoked fails the first test whatever the answer
// says. Otherwise the new roster must keep every key held so far: from {A, B}, {A, B, C} is taken
// and {A, C} revokes. Names and devices under a kept key may change.
bool accetta(std::optional<AutorizzazioneDelGruppo>& rosa, const std::optional<RispostaDiAutorizzazione>& risposta,
             std::string_view group_id) {
  auto revoca = [&] {
    rosa = AutorizzazioneDelGruppo{};
    rosa->revocata = true;
    return false;
  };
  if (!risposta || (rosa && rosa->revocata) || risposta->group_id != group_id || !risposta->ammessa) return revoca();
  const bool vuota = !rosa || rosa->nomi.empty();
  if (!vuota && !std::ranges::all_of(rosa->nomi, [&](const auto& voce) { return risposta->nomi.contains(voce.first); }))
    return revoca();
  rosa = AutorizzazioneDelGruppo{risposta->group_id, risposta->nomi, risposta->dispositivi, false};
  return true;
}

}  // namespace qv::chiamata
