/*
 * Models the whole stories state as one value, StatoStorie, which owns the two story lists, the
 * settings and the announcement, with JSON tables for each of them below. Own and received stories
 * share their descriptive fields, but an own story adds the delivery and viewer lists while a
 * received one adds its author and local viewing state. These types hold data only: expiry,
 * audience and delivery rules are applied by whoever uses them.
 */
#pragma once
// The records of the stories state kept in the store: the user's own stories, the stories
// received, the stories settings and this device's announcement of its stories capability.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/messaggi/message_body.hpp"

namespace qv::protocol {

// People are address texts, devices id texts.
struct StoriaMia {
  std::string id;
  // Not optional, unlike in the message rows: a story has an attachment reference, and `testo` can
  // only accompany it.
  AttachmentRef allegato;
  TipoStoria tipo = TipoStoria::Foto;
  std::optional<std::string> testo;
  // Times are unsigned milliseconds, so compare them before subtracting: 1000 - 2000 would wrap to
  // a huge number instead of going negative.
  std::uint64_t pubblicata_alle_ms = 0;
  std::uint64_t scade_alle_ms = 0;
  std::vector<std::string> pubblico;
  std::vector<std::string> consegnate;
  // [person, device]
  std::vector<std::pair<std::string, std::string>> da_consegnare;
  // A flag on a record that stays in the list, which leaves room for the [person, device] pairs in
  // ritiri_da_consegnare.
  bool ritirata = false;
  // [viewer, when]
  std::vector<std::pair<std::string, std::uint64_t>> viste;
  bool niente_catture = false;
  // [person, device]
  std::vector<std::pair<std::string, std::string>> ritiri_da_consegnare;

  bool operator==(const StoriaMia&) const = default;
};

struct StoriaRicevuta {
  std::string id;
  std::string autore;
  AttachmentRef allegato;
  TipoStoria tipo = TipoStoria::Foto;
  std::optional<std::string> testo;
  std::uint64_t pubblicata_alle_ms = 0;
  std::uint64_t scade_alle_ms = 0;
  bool niente_catture = false;
  // Kept apart from vista_alle_ms, so a story can be marked as viewed with no time known; do not
  // take a missing time to mean unviewed.
  bool vista = false;
  std::optional<std::uint64_t> vista_alle_ms;
  bool scaricata = false;

  bool operator==(const StoriaRicevuta&) const = default;
};

struct Impostazioni {
  bool spente = false;
  // The one flag in these records that starts out true. With true here and {"x": false} in the
  // exceptions, x is treated as false and a viewer without an entry as true.
  bool ricevute_visione = true;
  // Per viewer, in place of ricevute_visione.
  std::map<std::string, bool> eccezioni_ricevute;
  // None is no choice made; an empty list is an empty audience.
  std::optional<std::vector<std::string>> pubblico_scelto;
  bool pubblico_tutti = false;
  std::vector<std::string> esclusi;
  std::vector<std::string> silenziati;

  bool operator==(const Impostazioni&) const = default;
};

// An empty `detta` and a `detta` of 0 differ: the first means nothing was announced yet, the
// second that 0 was. Likewise a device mapped to 0 in `fratelli` is known to have no capability
// bits, while an absent one is simply not recorded.
struct Annuncio {
  bool attive = false;
  // The stories capability bits of each other device of the account.
  std::map<std::string, std::uint64_t> fratelli;
  // None before the first announcement.
  std::optional<std::uint64_t> detta;
  std::uint64_t pausa_fino_ms = 0;
  bool firmato = false;
  std::uint64_t da_un_fratello_ms = 0;
  std::uint64_t da_un_fratello_in_attesa_fino_ms = 0;

  bool operator==(const Annuncio&) const = default;
};

// Keys of `ritirate`: the author's address text, a zero character, the story id.
struct StatoStorie {
  // The zero character in a `ritirate` key keeps the two parts apart: "ab" with "c" and "a" with
  // "bc" would otherwise give the same key. Build it with an explicit length, since a conversion
  // from a C string stops at the zero. One author's keys are neighbours in the map's order.
  std::vector<StoriaRicevuta> ricevute;
  std::vector<StoriaMia> mie;
  std::map<std::string, std::uint64_t> ritirate;
  Impostazioni impostazioni;
  Annuncio annuncio;
  std::map<std::string, std::uint64_t> elenchi_riletti;

  bool operator==(const StatoStorie&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<StoriaMia> {
  static constexpr std::string_view expecting = "struct StoriaMia";
  // The id, attachment, kind and both times are required, so the initialisers of `tipo` and the
  // times matter only for stories built in code. The delivery and viewer lists may be absent and
  // then read as empty.
  static constexpr auto fields = Fields{
      field("id", &StoriaMia::id),
      field("allegato", &StoriaMia::allegato),
      field("tipo", &StoriaMia::tipo),
      field("testo", &StoriaMia::testo, defaulted, omit_empty),
      field("pubblicata_alle_ms", &StoriaMia::pubblicata_alle_ms),
      field("scade_alle_ms", &StoriaMia::scade_alle_ms),
      field("pubblico", &StoriaMia::pubblico, defaulted),
      field("consegnate", &StoriaMia::consegnate, defaulted),
      field("da_consegnare", &StoriaMia::da_consegnare, defaulted),
      field("ritirata", &StoriaMia::ritirata, defaulted),
      field("viste", &StoriaMia::viste, defaulted),
      field("niente_catture", &StoriaMia::niente_catture, defaulted),
      field("ritiri_da_consegnare", &StoriaMia::ritiri_da_consegnare, defaulted),
  };
};

template <>
struct Record<StoriaRicevuta> {
  static constexpr std::string_view expecting = "struct StoriaRicevuta";
  // Requires the same fields as an own story, and the author too. An unset viewing time is left
  // out of the JSON, as is an unset text.
  static constexpr auto fields = Fields{
      field("id", &StoriaRicevuta::id),
      field("autore", &StoriaRicevuta::autore),
      field("allegato", &StoriaRicevuta::allegato),
      field("tipo", &StoriaRicevuta::tipo),
      field("testo", &StoriaRicevuta::testo, defaulted, omit_empty),
      field("pubblicata_alle_ms", &StoriaRicevuta::pubblicata_alle_ms),
      field("scade_alle_ms", &StoriaRicevuta::scade_alle_ms),
      field("niente_catture", &StoriaRicevuta::niente_catture, defaulted),
      field("vista", &StoriaRicevuta::vista, defaulted),
      field("vista_alle_ms", &StoriaRicevuta::vista_alle_ms, defaulted, omit_empty),
      field("scaricata", &StoriaRicevuta::scaricata, defaulted),
  };
};

template <>
struct Record<Impostazioni> {
  static constexpr std::string_view expecting = "struct Impostazioni";
  // `pubblico_scelto` has no omit_empty: no choice and an empty audience mean different things and
  // must stay distinct once stored.
  static constexpr auto fields = Fields{
      field("spente", &Impostazioni::spente, defaulted),
      field("ricevute_visione", &Impostazioni::ricevute_visione, defaulted),
      field("eccezioni_ricevute", &Impostazioni::eccezioni_ricevute, defaulted),
      field("pubblico_scelto", &Impostazioni::pubblico_scelto, defaulted),
      field("pubblico_tutti", &Impostazioni::pubblico_tutti, defaulted),
      field("esclusi", &Impostazioni::esclusi, defaulted),
      field("silenziati", &Impostazioni::silenziati, defaulted),
  };
};

template <>
struct Record<Annuncio> {
  static constexpr std::string_view expecting = "struct Annuncio";
  static constexpr auto fields = Fields{
      field("attive", &Annuncio::attive, defaulted),
      field("fratelli", &Annuncio::fratelli, defaulted),
      field("detta", &Annuncio::detta, defaulted),
      field("pausa_fino_ms", &Annuncio::pausa_fino_ms, defaulted),
      field("firmato", &Annuncio::firmato, defaulted),
      field("da_un_fratello_ms", &Annuncio::da_un_fratello_ms, defaulted),
      field("da_un_fratello_in_attesa_fino_ms", &Annuncio::da_un_fratello_in_attesa_fino_ms, defaulted),
  };
};

template <>
struct Record<StatoStorie> {
  static constexpr std::string_view expecting = "struct StatoStorie";
  // With all six defaulted, an empty object reads as a fresh state: no stories, view receipts on,
  // nothing announced. This leniency stops at the list elements, whose own required fields still
  // have to be there.
  static constexpr auto fields = Fields{
      field("ricevute", &StatoStorie::ricevute, defaulted),
      field("mie", &StatoStorie::mie, defaulted),
      field("ritirate", &StatoStorie::ritirate, defaulted),
      field("impostazioni", &StatoStorie::impostazioni, defaulted),
      field("annuncio", &StatoStorie::annuncio, defaulted),
      field("elenchi_riletti", &StatoStorie::elenchi_riletti, defaulted),
  };
};

}  // namespace qv::protocol::json
