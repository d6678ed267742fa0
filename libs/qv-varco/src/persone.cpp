#include "qv/varco/persone.hpp"

#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::varco {

namespace {

std::string name_kind(std::string_view nome, bool questo) {
  switch (regole::device_name_claim(nome, questo)) {
    case 1: return "questo";
    case 2: return "primo";
    default: return "scelto";
  }
}

}  // namespace

DeviceItem device_item_view(const protocol::DeviceEntry& d, const Uuid& questo) {
  const bool e_questo = d.id == questo;
  return DeviceItem{d.id.text(),
                    regole::clean_visible_text(d.name).value_or(std::string()),
                    name_kind(d.name, e_questo),
                    d.added_at_ms,
                    d.revoked_at_ms,
                    e_questo,
                    // Devices of people carry kind 0; any other kind is an archive.
                    d.specie == 0};
}

InvitePreview invite_preview_view(const protocol::Invite& invito) {
  InvitePreview p;
  auto nome = regole::clean_visible_text(invito.display_name);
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
  PermissionOnlySetting v{acceso, controllo.has_value(), std::nullopt};
  if (!controllo || !*controllo) return v;
  if (const auto* d = std::get_if<DispositiviIndietro>(&**controllo)) {
    v.ostacolo = Ostacolo{"dispositivi_indietro", static_cast<std::uint32_t>(d->quanti), std::nullopt, std::nullopt};
  } else {
    const auto& m = std::get<MigrazioneInCorso>(**controllo);
    v.ostacolo = Ostacolo{"migrazione_in_corso", std::nullopt, static_cast<std::uint32_t>(m.mancano), m.pronto_dal_ms};
  }
  return v;
}

}  // namespace qv::varco
