/*
 * Maps device entries, reader cards, invites and the permission-only setting to the views about
 * people. Names go through shown_name_form, which cleans them and marks a cut, while other free
 * texts are cleaned by a small helper that treats nothing visible as missing. The functions keep
 * no state; each builds its view from its arguments alone.
 */
#include "qv/varco/persone.hpp"

#include <algorithm>

#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/dispositivo.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/caratteri.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "nome_mostrato.hpp"

namespace qv::varco {

namespace {

std::string name_kind(std::string_view nome, bool questo) {
  switch (regole::device_name_claim(nome, questo)) {
    case 1: return "questo";
    case 2: return "primo";
    default: return "scelto";
  }
}

// Trims the text, raises ASCII letters to capitals and keeps it only if exactly two letters
// remain: " it " gives "IT", "ITA" gives none. Whether such a country exists isn't checked.
std::optional<std::string> country_code(const std::optional<std::string>& paese) {
  if (!paese) return std::nullopt;
  std::string codice(regole::trim_white_space(*paese));
  for (auto& c : codice) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const bool due_lettere = codice.size() == 2 && std::ranges::all_of(codice, [](char c) { return c >= 'A' && c <= 'Z'; });
  return due_lettere ? std::optional(std::move(codice)) : std::nullopt;
}

std::optional<std::string> cleaned(const std::optional<std::string>& testo) {
  return testo ? regole::clean_visible_text(*testo) : std::nullopt;
}

}  // namespace

std::vector<DeviceView> device_views_for_readers(const std::vector<client::ReaderEntry>& voci) {
  std::vector<DeviceView> viste;
  viste.reserve(voci.size());
  for (const auto& v : voci) {
    std::optional<PosizioneView> posizione;
    // A position whose three parts are all dropped in cleaning still gives a PosizioneView, with
    // empty parts, so it stays distinct from no position at all.
    if (v.posizione) posizione = PosizioneView{cleaned(v.posizione->citta), cleaned(v.posizione->regione),
                                               country_code(v.posizione->paese)};
    // Filled by position, so the values must follow the order of DeviceView's fields. A name with
    // nothing visible becomes an empty string rather than a missing one, and name_kind judges the
    // raw name, before cleaning.
    viste.push_back(DeviceView{v.id,
                               shown_name_form(v.nome).value_or(std::string()),
                               name_kind(v.nome, v.questo),
                               v.tipo ? std::optional(protocol::device_kind_from_text(*v.tipo)) : std::nullopt,
                               cleaned(v.modello),
                               v.questo,
                               v.titolare,
                               v.aggiunto_ms,
                               v.ultimo_accesso_ms,
                               v.in_linea,
                               std::move(posizione)});
  }
  return viste;
}

ChiLeggeView chi_legge_view(const client::ReadersCard& scheda) {
  std::optional<SuoiDispositivi> suoi;
  // When the card has no data on the other side's devices, suoi stays unset instead of showing
  // zero devices.
  if (scheda.suoi) suoi = SuoiDispositivi{scheda.suoi->attivi, scheda.suoi->tipi};
  return ChiLeggeView{device_views_for_readers(scheda.miei), std::move(suoi), scheda.posso_disattivare,
                      scheda.mostro_i_tipi, scheda.senza_rete};
}

DeviceItem device_item(const protocol::DeviceEntry& d, const Uuid& questo, const std::optional<std::string>& modello) {
  const bool e_questo = d.id == questo;
  return DeviceItem{d.id.text(),
                    shown_name_form(d.name).value_or(std::string()),
                    name_kind(d.name, e_questo),
                    cleaned(modello),
                    d.added_at_ms,
                    d.revoked_at_ms,
                    e_questo,
                    // Devices of people carry kind 0; any other kind is an archive.
                    d.specie == 0};
}

InvitePreview invite_preview_view(const protocol::Invite& invito) {
  InvitePreview p;
  auto nome = shown_name_form(invito.display_name);
  // The reserved check reads the name as the invite gives it, not its display form. Just one of
  // the two fields is written, so a view can tell a reserved name from an ordinary one by which
  // field it finds.
  if (protocol::is_reserved_username(invito.display_name)) {
    p.nome_istituzionale = std::move(nome);
  } else {
    p.nome = std::move(nome);
  }
  p.impronta = protocol::placeholder_tag_for_address(invito.address);
  p.scade_ms = invito.expires_at_ms;
  return p;
}

PermissionOnlySetting permission_only_view(
    bool acceso, const std::expected<std::optional<OstacoloSoloPermesso>, client::ClientError>& controllo) {
  // The second field says whether the check could be made. A failed check gives false and no
  // obstacle, a check that found nothing gives true and no obstacle, so the two cases stay apart.
  PermissionOnlySetting v{acceso, controllo.has_value(), std::nullopt};
  // The first test is for the error, the second for the empty optional inside; only past both may
  // the variant be read with two dereferences.
  if (!controllo || !*controllo) return v;
  if (const auto* d = std::get_if<DispositiviIndietro>(&**controllo)) {
    // Each kind of obstacle fills its own number: the devices that lag behind go in the second
    // field, those still missing from a migration in the third.
    v.ostacolo = Ostacolo{"dispositivi_indietro", static_cast<std::uint32_t>(d->quanti), std::nullopt, std::nullopt};
  } else {
    // Relies on the variant having just these two kinds; with a third, std::get would throw here.
    const auto& m = std::get<MigrazioneInCorso>(**controllo);
    v.ostacolo = Ostacolo{"migrazione_in_corso", std::nullopt, static_cast<std::uint32_t>(m.mancano), m.pronto_dal_ms};
  }
  return v;
}

}  // namespace qv::varco
