#pragma once
// Builds frames and tagged records of the service-name list byte by byte, for tests.

#include <string>
#include <vector>

#include "qv/crypto/cursor.hpp"
#include "qv/protocol/fiducia/identita_formato.hpp"

namespace qv::protocol::test {

class Record {
 public:
  Record& field(std::uint8_t tag, ByteView value) {
    out_.u8(tag).u32_be(static_cast<std::uint32_t>(value.size())).bytes(value);
    return *this;
  }
  Record& integer(std::uint8_t tag, std::uint64_t v) {
    ByteWriter w;
    w.u64_be(v);
    return field(tag, w.view());
  }
  Record& text(std::uint8_t tag, std::string_view v) { return field(tag, as_bytes(v)); }
  Record& raw(ByteView v) {
    out_.bytes(v);
    return *this;
  }
  Bytes bytes() const { return out_.view(); }

 private:
  ByteWriter out_;
};

inline Bytes text_list(const std::vector<std::string>& texts) {
  ByteWriter w;
  w.u16_be(static_cast<std::uint16_t>(texts.size()));
  for (const auto& t : texts) w.u16_be(static_cast<std::uint16_t>(t.size())).text(t);
  return w.finish();
}

inline Bytes record_list(const std::vector<Bytes>& items) {
  ByteWriter w;
  w.u16_be(static_cast<std::uint16_t>(items.size()));
  for (const auto& i : items) w.u32_be(static_cast<std::uint32_t>(i.size())).bytes(i);
  return w.finish();
}

inline Bytes delega(const Delega& d) {
  return Record()
      .text(1, d.tipo.is_spki_sha256() ? "spki-sha256" : std::get<TipoDelega::AltroTipo>(d.tipo.value).testo)
      .field(2, d.impronta)
      .text(3, d.macchina)
      .integer(4, d.emessa)
      .integer(5, d.rinnovo)
      .bytes();
}

inline Bytes revoca(const Revoca& r) {
  return Record()
      .text(1, r.tipo.is_spki_sha256() ? "spki-sha256" : std::get<TipoDelega::AltroTipo>(r.tipo.value).testo)
      .field(2, r.impronta)
      .integer(3, r.quando)
      .bytes();
}

// The seven defined fields of a list, in order.
inline Record body_record(const ElencoDeiNomi& list) {
  std::vector<Bytes> deleghe, revoche;
  for (const auto& d : list.deleghe) deleghe.push_back(delega(d));
  for (const auto& r : list.revoche) revoche.push_back(revoca(r));
  Record out;
  out.integer(1, list.versione)
      .integer(2, list.emesso)
      .integer(3, list.scade)
      .field(4, text_list(list.nomi_di_servizio))
      .field(5, text_list(list.nomi_delle_macchine))
      .field(6, record_list(deleghe))
      .field(7, record_list(revoche));
  return out;
}

inline Bytes body(const ElencoDeiNomi& list) { return body_record(list).bytes(); }

inline Bytes frame(ByteView corpo, const std::vector<FirmaDellElenco>& firme) {
  ByteWriter w;
  w.u8(0x01).u32_be(static_cast<std::uint32_t>(corpo.size())).bytes(corpo).u8(static_cast<std::uint8_t>(firme.size()));
  for (const auto& f : firme) w.bytes(f.chiave).bytes(f.firma);
  return w.finish();
}

}  // namespace qv::protocol::test
