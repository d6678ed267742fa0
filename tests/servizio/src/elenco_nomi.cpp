#include "qv/servizio/elenco_nomi.hpp"

#include <string>
#include <vector>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/protocol/fiducia/identita.hpp"

namespace qv::servizio {
namespace {

using protocol::TipoDelega;

class Campi {
 public:
  Campi& campo(std::uint8_t tag, ByteView valore) {
    out_.u8(tag).u32_be(static_cast<std::uint32_t>(valore.size())).bytes(valore);
    return *this;
  }
  Campi& numero(std::uint8_t tag, std::uint64_t v) {
    ByteWriter w;
    w.u64_be(v);
    return campo(tag, w.view());
  }
  Campi& testo(std::uint8_t tag, std::string_view v) { return campo(tag, as_bytes(v)); }
  Bytes finisci() { return out_.finish(); }

 private:
  ByteWriter out_;
};

std::string_view nome_del_tipo(const TipoDelega& tipo) {
  return tipo.is_spki_sha256() ? std::string_view("spki-sha256") : std::get<TipoDelega::AltroTipo>(tipo.value).testo;
}

Bytes lista_di_testi(const std::vector<std::string>& testi) {
  ByteWriter w;
  w.u16_be(static_cast<std::uint16_t>(testi.size()));
  for (const auto& t : testi) w.u16_be(static_cast<std::uint16_t>(t.size())).text(t);
  return w.finish();
}

Bytes lista_di_record(const std::vector<Bytes>& record) {
  ByteWriter w;
  w.u16_be(static_cast<std::uint16_t>(record.size()));
  for (const auto& r : record) w.u32_be(static_cast<std::uint32_t>(r.size())).bytes(r);
  return w.finish();
}

}  // namespace

Bytes corpo_dell_elenco(const protocol::ElencoDeiNomi& elenco) {
  std::vector<Bytes> deleghe, revoche;
  for (const auto& d : elenco.deleghe) {
    deleghe.push_back(Campi()
                          .testo(1, nome_del_tipo(d.tipo))
                          .campo(2, d.impronta)
                          .testo(3, d.macchina)
                          .numero(4, d.emessa)
                          .numero(5, d.rinnovo)
                          .finisci());
  }
  for (const auto& r : elenco.revoche) {
    revoche.push_back(Campi().testo(1, nome_del_tipo(r.tipo)).campo(2, r.impronta).numero(3, r.quando).finisci());
  }
  return Campi()
      .numero(1, elenco.versione)
      .numero(2, elenco.emesso)
      .numero(3, elenco.scade)
      .campo(4, lista_di_testi(elenco.nomi_di_servizio))
      .campo(5, lista_di_testi(elenco.nomi_delle_macchine))
      .campo(6, lista_di_record(deleghe))
      .campo(7, lista_di_record(revoche))
      .finisci();
}

Bytes firma_elenco(const protocol::ElencoDeiNomi& elenco, std::span<const SecretKey32> radici) {
  const Bytes corpo = corpo_dell_elenco(elenco);
  const Bytes firmati = protocol::name_list_signed_bytes(corpo);
  ByteWriter w;
  w.u8(0x01).u32_be(static_cast<std::uint32_t>(corpo.size())).bytes(corpo).u8(static_cast<std::uint8_t>(radici.size()));
  for (const auto& radice : radici) {
    w.bytes(crypto::ed25519_public_from_seed(radice)).bytes(crypto::ed25519_sign(radice, firmati));
  }
  return w.finish();
}

}  // namespace qv::servizio
