/*
 * Builds the byte strings that represent requests about doors and permissions, each tying an
 * action to an address, a device, a list of items and a time. The builders turn their arguments
 * into items and pass them to primo_contatto_statement, which sets one layout for them all.
 * Nothing is signed or checked here, so whoever compares the bytes must build them from equal
 * values in equal order.
 */
#include "qv/protocol/uno_a_uno/primo_contatto.hpp"

#include "qv/crypto/cursor.hpp"

namespace qv::protocol {
namespace {

constexpr std::string_view kLabelPrimoContatto = "morvane/v1/primo-contatto/";

// The leading byte keeps an absent value apart from a present zero: no value gives the single byte
// 0, while a value of 0 gives 1 and four zero bytes.
Bytes optional_u32(const std::optional<std::uint32_t>& v) {
  ByteWriter w;
  if (v) w.u8(1).u32_be(*v);
  else w.u8(0);
  return w.finish();
}

Bytes optional_u64(const std::optional<std::uint64_t>& v) {
  ByteWriter w;
  if (v) w.u8(1).u64_be(*v);
  else w.u8(0);
  return w.finish();
}

Bytes flag(bool on) { return Bytes{static_cast<std::uint8_t>(on ? 1 : 0)}; }

}  // namespace

// These names go into door_statement, so renaming one changes the bytes of the statement. A value
// outside the listed cases gives an empty name.
std::string_view tipo_porta_name(TipoPorta kind) {
  switch (kind) {
    case TipoPorta::Persona: return "persona";
    case TipoPorta::Schermo: return "schermo";
    case TipoPorta::Molti: return "molti";
    case TipoPorta::SenzaLimite: return "senza_limite";
    case TipoPorta::Dettato: return "dettato";
    case TipoPorta::Gruppo: return "gruppo";
    case TipoPorta::Gruppi: return "gruppi";
  }
  return {};
}

Bytes primo_contatto_statement(std::string_view action, const IdentityAddress& address, const DeviceId16& device,
                               const std::vector<Bytes>& items, std::uint64_t final_value) {
  ByteWriter w;
  w.text(kLabelPrimoContatto).text(action).u8(0);
  w.text(address_to_text(address)).u8(0);
  w.bytes(device).u8(0);
  // The count goes ahead of the items, which marks where the list ends and final_value begins.
  w.u64_be(items.size());
  for (const auto& item : items) w.framed(item);
  w.u64_be(final_value);
  return w.finish();
}

Bytes door_statement(const IdentityAddress& address, const DeviceId16& device, const Porta& porta,
                     std::uint64_t at_ms) {
  std::vector<Bytes> items{
      porta.digest,
      to_bytes(tipo_porta_name(porta.tipo)),
      optional_u32(porta.usi_massimi),
      optional_u64(porta.scade_ms),
      optional_u32(porta.ritmo_ora),
      flag(porta.scelta_apposta),
  };
  return primo_contatto_statement("emetti-porta", address, device, items, at_ms);
}

Bytes revoke_permissions_statement(const IdentityAddress& address, const DeviceId16& device,
                                   const std::vector<std::string>& digests, const std::optional<FiltroPermessi>& filtro,
                                   std::uint64_t at_ms) {
  // A missing filter is the single byte 0; one that is present starts with 1 even if its fields
  // are empty or zero, so the two never encode alike.
  ByteWriter filter;
  if (filtro) {
    filter.u8(1).text(filtro->porta).u8(0).u64_be(filtro->nate_prima_di_ms).u8(filtro->solo_mute ? 1 : 0);
  } else {
    filter.u8(0);
  }
  return primo_contatto_statement("togli-permessi", address, device, {join_nul_terminated(digests), filter.finish()},
                                  at_ms);
}

Bytes withdraw_doors_statement(const IdentityAddress& address, const DeviceId16& device,
                               const std::vector<std::string>& digests, bool con_le_richieste, std::uint64_t at_ms) {
  return primo_contatto_statement("ritira-porte", address, device, {join_nul_terminated(digests), flag(con_le_richieste)},
                                  at_ms);
}

Bytes door_requests_statement(const IdentityAddress& address, const DeviceId16& device, std::string_view porta,
                              std::uint64_t at_ms) {
  return primo_contatto_statement("richieste-della-porta", address, device, {to_bytes(porta)}, at_ms);
}

Bytes solo_con_permesso_statement(const IdentityAddress& address, const DeviceId16& device, bool acceso,
                                  std::uint64_t at_ms) {
  return primo_contatto_statement("solo-con-permesso", address, device, {flag(acceso)}, at_ms);
}

// The zero byte ends each text and does not merely separate them: an empty list gives no bytes, a
// list holding one empty text gives one zero byte.
Bytes join_nul_terminated(const std::vector<std::string>& texts) {
  ByteWriter w;
  for (const auto& text : texts) w.text(text).u8(0);
  return w.finish();
}

}  // namespace qv::protocol
