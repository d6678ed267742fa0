// First contact: the doors an account publishes, the requests that come through them, the
// permission-only setting and the removal of permissions. Every request but the knock is signed
// by an active device of the account that the body names, over the statement of its action.
#include <algorithm>

#include "comune.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/richieste_primo_contatto.hpp"

namespace qv::servizio {

namespace pc = protocol::primo_contatto;

namespace {

// Callers rebuild the statement from the body's own fields and call this before they read or
// change a door or a permission. An unknown account has its own reply; an inactive device and a
// wrong signature share one.
std::expected<AccountServito*, Risposta> firmatario(Dati& d, const protocol::IdentityAddress& a, const Uuid& device,
                                                    ByteView testo, const Sig64& firma) {
  AccountServito* account = d.trova(a);
  if (!account) return std::unexpected(account_sconosciuto());
  const protocol::DeviceEntry* e = dispositivo_attivo(*account, device);
  // The null test has to come first, since the key is read through e.
  if (!e || !firma_valida(e->identity.verifying, testo, firma)) return std::unexpected(firma_non_valida());
  return account;
}

// A word's place is its value in TipoPorta: "persona" is 0 and "dettato" is 4. Reordering the
// list, or the enum alone, would silently change the kind that goes into the signed statement.
constexpr std::string_view kSpecie[] = {"persona", "schermo", "molti", "senza_limite", "dettato", "gruppo", "gruppi"};

std::optional<protocol::TipoPorta> tipo(std::string_view testo) {
  for (std::size_t i = 0; i < std::size(kSpecie); ++i) {
    if (kSpecie[i] == testo) return static_cast<protocol::TipoPorta>(i);
  }
  return std::nullopt;
}

// A plain linear search, repeated by ritira_porte() for the doors its earlier tests let through.
bool tra(const std::vector<std::string>& digests, const std::string& digest) {
  return std::ranges::find(digests, digest) != digests.end();
}

}  // namespace

Risposta emetti_porta(Dati& d, const Richiesta& r) {
  auto corpo = leggi<pc::EmettiPortaRequest>(r.corpo);
  if (!corpo) return corpo.error();
  const auto specie = tipo(corpo->specie);
  if (!specie) return rifiuto(400, "richiesta_illeggibile", "specie di porta sconosciuta");
  // Past this line ritmo_ora is unset, yet it still goes into the Porta below, because the signed
  // statement is computed over the whole door.
  if (corpo->ritmo_ora) return rifiuto(400, "richiesta_illeggibile", "ritmo_ora non e ammesso");
  const protocol::Porta firmata{to_bytes(corpo->digest), *specie,       corpo->usi_massimi,
                                corpo->scade_ms,         corpo->ritmo_ora, corpo->scelta_apposta};
  const Bytes testo = protocol::door_statement(corpo->address, corpo->device.bytes, firmata, corpo->at_ms);
  if (auto chi = firmatario(d, corpo->address, corpo->device, testo, corpo->proof); !chi) return chi.error();
  // The digest is the key for all accounts together, so without this test one account could
  // overwrite another's door.
  if (const auto it = d.porte.find(corpo->digest); it != d.porte.end() && it->second.proprietario != corpo->address) {
    return rifiuto(409, "porta_altrui", "una porta con questo digest e di un altro account");
  }
  // For a digest its owner has already published this replaces the whole door: the uses return to
  // 0, the withdrawal is lifted and the waiting requests are dropped.
  d.porte[corpo->digest] = {corpo->address, corpo->specie, corpo->usi_massimi, corpo->scade_ms, 0, false, {}};
  return vuoto();
}

Risposta ritira_porte(Dati& d, const Richiesta& r) {
  auto corpo = leggi<pc::RitiraPorteRequest>(r.corpo);
  if (!corpo) return corpo.error();
  const Bytes testo = protocol::withdraw_doors_statement(corpo->address, corpo->device.bytes, corpo->digests,
                                                         corpo->con_le_richieste, corpo->at_ms);
  if (auto chi = firmatario(d, corpo->address, corpo->device, testo, corpo->proof); !chi) return chi.error();
  pc::RitiraPorteResponse out;
  for (auto& [digest, porta] : d.porte) {
    // Digests that are unknown, another account's or already withdrawn are passed over without an
    // error. Of three digests where one is another's and one already withdrawn, ritirate comes out
    // as 1.
    if (porta.proprietario != corpo->address || porta.ritirata || !tra(corpo->digests, digest)) continue;
    porta.ritirata = true;
    ++out.ritirate;
    if (corpo->con_le_richieste) {
      // Counted before clear(), which would leave nothing to count.
      out.richieste_tolte += static_cast<std::uint32_t>(porta.richieste.size());
      porta.richieste.clear();
    }
  }
  return come_json(out);
}

Risposta richieste_della_porta(Dati& d, const Richiesta& r) {
  auto corpo = leggi<pc::RichiesteDellaPortaRequest>(r.corpo);
  if (!corpo) return corpo.error();
  const Bytes testo = protocol::door_requests_statement(corpo->address, corpo->device.bytes, corpo->porta, corpo->at_ms);
  if (auto chi = firmatario(d, corpo->address, corpo->device, testo, corpo->proof); !chi) return chi.error();
  const auto it = d.porte.find(corpo->porta);
  // Another account's door gets the same reply as a missing one, so the answer does not reveal
  // that it exists.
  if (it == d.porte.end() || it->second.proprietario != corpo->address) {
    return rifiuto(404, "porta_sconosciuta", "porta sconosciuta");
  }
  pc::RichiesteDellaPortaResponse out;
  // The reply takes ha_scritto before buste, the reverse of the order in RichiestaServita.
  for (const auto& q : it->second.richieste) out.richieste.push_back({q.digest, q.ha_scritto, q.buste});
  return come_json(out);
}

Risposta solo_con_permesso(Dati& d, const Richiesta& r) {
  auto corpo = leggi<pc::SoloConPermessoRequest>(r.corpo);
  if (!corpo) return corpo.error();
  const Bytes testo = protocol::solo_con_permesso_statement(corpo->address, corpo->device.bytes, corpo->acceso, corpo->at_ms);
  if (auto chi = firmatario(d, corpo->address, corpo->device, testo, corpo->proof); !chi) return chi.error();
  // operator[] creates the account's record on its first setting, with no permissions in it.
  d.primo_contatto[corpo->address].solo_con_permesso = corpo->acceso;
  return vuoto();
}

// Only the listed digests are removed here; a filter is accepted and selects nothing more.
Risposta togli_permessi(Dati& d, const Richiesta& r) {
  auto corpo = leggi<pc::TogliPermessiRequest>(r.corpo);
  if (!corpo) return corpo.error();
  const Bytes testo = protocol::revoke_permissions_statement(corpo->address, corpo->device.bytes, corpo->digests,
                                                             corpo->filtro, corpo->at_ms);
  if (auto chi = firmatario(d, corpo->address, corpo->device, testo, corpo->proof); !chi) return chi.error();
  auto& stato = d.primo_contatto[corpo->address];
  pc::TogliPermessiResponse out;
  // erase() returns how many it removed, so a digest that is not held, or is listed twice, adds
  // nothing the second time.
  for (const auto& digest : corpo->digests) out.tolti += static_cast<std::uint32_t>(stato.permessi.erase(digest));
  // Rises once per call, not once per digest: with three digests listed and two held, tolti is 2
  // and the version grows by 1. Repeating the call removes nothing and leaves the version alone.
  if (out.tolti > 0) ++stato.versione_revoche;
  out.versione = stato.versione_revoche;
  return come_json(out);
}

// Unsigned: whoever holds the door's key may knock, as often as the door allows.
Risposta usa_porta(Dati& d, const Richiesta& r) {
  auto corpo = leggi<pc::UsaPortaRequest>(r.corpo);
  if (!corpo) return corpo.error();
  // The knock brings the key itself, while doors are filed under the hex of its SHA-256. The
  // digest an account publishes must be written in the same form as to_hex() gives, or the lookup
  // misses.
  const std::string digest = to_hex(crypto::sha256(corpo->chiave_porta));
  const auto it = d.porte.find(digest);
  if (it == d.porte.end() || it->second.proprietario != corpo->to) {
    return rifiuto(404, "porta_sconosciuta", "porta sconosciuta");
  }
  auto& porta = it->second;
  pc::UsaPortaResponse out;
  // The order decides which reason is told when several hold: a withdrawn door that has also
  // expired answers Reciso.
  if (porta.ritirata) {
    out.esito = pc::esito::Reciso{};
  } else if (porta.scade_ms && *porta.scade_ms <= d.ora()) {
    // The limit is exclusive: a door with scade_ms 1000 is already expired when the clock reads
    // 1000.
    out.esito = pc::esito::Scaduto{};
  } else if (porta.usi_massimi && porta.usi >= *porta.usi_massimi) {
    out.esito = pc::esito::Esaurito{porta.usi};
  } else {
    // Uses are counted on this branch alone, so a refused knock costs nothing.
    ++porta.usi;
    // Keeps the request's digest and not its text, with one envelope counted and nothing written
    // yet.
    porta.richieste.push_back({to_hex(crypto::sha256(as_bytes(corpo->richiesta))), 1, false});
    std::optional<std::uint32_t> residui;
    // Computed after the increment: with a maximum of 3 and 2 uses behind it, this knock makes 3
    // and leaves 0, and the next gets Esaurito with 3. A door without a maximum leaves residui
    // empty.
    if (porta.usi_massimi) residui = *porta.usi_massimi - porta.usi;
    out.esito = pc::esito::Ammesso{residui};
  }
  // A door that turns the knock away still answers through here, with the reason in esito;
  // rifiuto() serves for a door that is not found.
  return come_json(out);
}

}  // namespace qv::servizio
