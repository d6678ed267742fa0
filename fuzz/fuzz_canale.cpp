// What reaches the data channel from the network or from a peer's description: the first byte
// chooses the reader, the rest is its input. A description or a candidate that reads is written
// back by our writer into text that reads the same; a STUN message the harness builds from the
// input, with MESSAGE-INTEGRITY under the check's key and a FINGERPRINT, reads back with both
// verifying and every attribute ahead of the integrity as it was put; a DATA_CHANNEL_OPEN that
// reads is written again into one that reads the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "broken.hpp"
#include "dcep.hpp"
#include "qv/canale/sdp.hpp"
#include "qv/canale/stun.hpp"
#include "seeds.hpp"

namespace {

using namespace qv;
using namespace qv::canale;

// Quanti stands last as the count the first byte is reduced by, so a new reader goes before it;
// any change of order or count gives stored inputs another reader.
enum class Lettore : std::uint8_t { Sdp, Candidato, Stun, StunFirmato, Dcep, Quanti };

constexpr std::string_view kChiave = "password-ice-di-prova";

// A field missing from this comparison could change in the rewriting and no run would notice.
bool same(const Candidato& a, const Candidato& b) {
  return a.fondazione == b.fondazione && a.componente == b.componente && a.priorita == b.priorita &&
         a.indirizzo == b.indirizzo && a.tipo == b.tipo && a.correlato == b.correlato;
}

// The text compared against is the one line() writes, not the input, so an input may be spelled
// differently from our form and still pass.
void read_candidate(std::string_view line) {
  const auto c = Candidato::parse(line);
  if (!c) return;
  const auto again = Candidato::parse(c->line());
  if (!again || !same(*c, *again)) fuzz::broken("a candidate's own line reads as another candidate");
}

void read_description(std::string_view text) {
  // Each line is tried as a candidate first, even when the description as a whole is then refused.
  for (const auto line : sdp_lines(text)) read_candidate(line);
  const auto d = parse_sdp(text);
  if (!d) return;
  const std::string written = d->text();
  const auto again = parse_sdp(written);
  // The next check dereferences again, so this relies on fuzz::broken not returning.
  if (!again) fuzz::broken("a description's own text does not read");
  // Comparing the two written texts demands that writing be stable after one pass: the input may
  // differ from written, but written must reproduce itself.
  if (again->text() != written) fuzz::broken("a description's own text reads as another description");
}

// The results are dropped because arbitrary bytes have no expected answer; the calls are there to
// run each accessor over attributes of wrong length or content.
void read_stun(ByteView datagram) {
  const auto m = parse_stun(datagram);
  if (!m) return;
  (void)m->username();
  (void)m->xor_mapped_address();
  (void)m->mapped_address();
  (void)m->error_code();
  (void)m->u32_attribute(attributo_stun::kPriority);
  (void)m->u64_attribute(attributo_stun::kIceControlling);
  (void)m->integrity_verifies(as_bytes(kChiave));
  (void)m->fingerprint_verifies();
}

// Attributes drawn from the input (a type's low byte from a short list, a length, the bytes),
// ended by the integrity and the fingerprint, as a peer that holds the password sends them.
void read_signed_stun(ByteView input) {
  // The integrity and fingerprint types are left out of this list, so the builder adds each of
  // them once, at the end.
  static constexpr std::uint16_t kTipi[] = {
      attributo_stun::kMappedAddress, attributo_stun::kUsername,    attributo_stun::kErrorCode,
      attributo_stun::kXorMappedAddress, attributo_stun::kPriority, attributo_stun::kUseCandidate,
      attributo_stun::kSoftware,      attributo_stun::kIceControlled, attributo_stun::kIceControlling};
  // Zeroed first, so an input too short to fill the identifier leaves its remaining bytes at zero.
  TransazioneStun transazione{};
  for (std::size_t i = 0; i < transazione.size() && i < input.size(); ++i) transazione[i] = input[i];
  // subspan past the end is undefined, hence the clamp; a short input becomes empty here.
  input = input.subspan(std::min(input.size(), transazione.size()));
  // The remainder keeps the class within 0 to 3, the two bits STUN has for it.
  const auto classe = static_cast<ClasseStun>(input.empty() ? 0 : input[0] % 4);
  CostruttoreStun builder(kMetodoBinding, classe, transazione);
  std::map<std::uint16_t, Bytes> primi;
  std::size_t at = input.empty() ? 0 : 1;
  // Two bytes must remain for type and length, which also keeps the subtraction below from
  // wrapping; a lone last byte is ignored.
  while (at + 2 <= input.size()) {
    const std::uint16_t tipo = kTipi[input[at] % std::size(kTipi)];
    // The length is cut to what is left: a byte of 70 asks for 6, and gives 3 if only three bytes
    // follow.
    const std::size_t n = std::min<std::size_t>(input[at + 1] % 64, input.size() - at - 2);
    const ByteView valore = input.subspan(at + 2, n);
    builder.add(tipo, valore);
    // try_emplace keeps the first value of a repeated type, the one attribute() is expected to
    // return, while the builder still receives every repetition.
    primi.try_emplace(tipo, valore.begin(), valore.end());
    at += 2 + n;
  }
  // The integrity goes in before the fingerprint, since the fingerprint must be the last attribute
  // and covers everything ahead of it.
  const Bytes datagram = builder.add_integrity(as_bytes(kChiave)).finish_with_fingerprint();
  const auto m = parse_stun(datagram);
  if (!m) fuzz::broken("a message our builder made does not read");
  if (m->metodo != kMetodoBinding || m->classe != classe || m->transazione != transazione) {
    fuzz::broken("a message reads with another header than it was built with");
  }
  if (!m->integrity_verifies(as_bytes(kChiave))) fuzz::broken("the integrity of a built message does not verify");
  if (!m->fingerprint_verifies()) fuzz::broken("the fingerprint of a built message does not verify");
  for (const auto& [tipo, valore] : primi) {
    const auto letto = m->attribute(tipo);
    // An attribute of zero length must still be found, so absence is tested apart from the bytes.
    if (!letto || !std::ranges::equal(*letto, valore)) fuzz::broken("an attribute reads otherwise than it was put");
  }
  // The typed accessors now meet values of odd sizes, such as a three-byte priority, in a message
  // whose integrity verifies.
  read_stun(datagram);
}

// Only the label and the protocol are passed to the writer, so only these two are compared.
void read_dcep(ByteView message) {
  const auto open = parse_dcep_open(message);
  if (!open) return;
  const auto again = parse_dcep_open(dcep_open(open->label, open->protocollo));
  if (!again || again->label != open->label || again->protocollo != open->protocollo) {
    fuzz::broken("a channel opening written again reads otherwise");
  }
}

}  // namespace

std::vector<Bytes> qv::fuzz::seeds() {
  const auto indirizzo = Indirizzo::from_ip_text("192.168.1.20", 50000).value();
  const auto riflesso = Indirizzo::from_ip_text("203.0.113.7", 61000).value();
  DescrizioneSdp d;
  d.ufrag = "abcd";
  d.pwd = "0123456789abcdefghijkl";
  d.impronta = "AB:CD:EF:01";
  d.sessione = 42;
  d.candidati = {Candidato::make(TipoCandidato::host, indirizzo),
                 Candidato::make(TipoCandidato::srflx, riflesso, indirizzo)};
  const auto v6 = Candidato::make(TipoCandidato::host, Indirizzo::from_ip_text("2001:db8::1", 40000).value());
  const TransazioneStun transazione{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Bytes risposta = CostruttoreStun(kMetodoBinding, ClasseStun::successo, transazione)
                             .add_xor_address(attributo_stun::kXorMappedAddress, riflesso)
                             .add_integrity(as_bytes(kChiave))
                             .finish_with_fingerprint();
  const Bytes richiesta = CostruttoreStun(kMetodoBinding, ClasseStun::richiesta, transazione)
                              .add_text(attributo_stun::kUsername, "abcd:efgh")
                              .add_u32(attributo_stun::kPriority, 1'853'824'767)
                              .add_u64(attributo_stun::kIceControlling, 7)
                              .add(attributo_stun::kUseCandidate, {})
                              .add_integrity(as_bytes(kChiave))
                              .finish_with_fingerprint();
  const auto lettore = [](Lettore l) { return static_cast<std::uint8_t>(l); };
  Bytes firmato(transazione.begin(), transazione.end());
  // After the identifier, 0 is the class; 1 picks the username with 4 bytes, "ab:c"; 4 picks the
  // priority with the 4 bytes that end the input.
  firmato.insert(firmato.end(), {0, 1, 4, 'a', 'b', ':', 'c', 4, 4, 0x6e, 0x7f, 0, 0xff});
  return {
      seed_with(lettore(Lettore::Sdp), as_bytes(d.text())),
      seed_with(lettore(Lettore::Candidato), as_bytes("a=" + d.candidati[1].line())),
      seed_with(lettore(Lettore::Candidato), as_bytes(v6.line())),
      seed_with(lettore(Lettore::Stun), risposta),
      seed_with(lettore(Lettore::Stun), richiesta),
      seed_with(lettore(Lettore::StunFirmato), firmato),
      seed_with(lettore(Lettore::Dcep), dcep_open("file", "")),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no reader to choose, and size - 1 would wrap.
  if (size == 0) return 0;
  const ByteView input(data + 1, size - 1);
  // A byte of 8 gives 8 % 5 = 3, the signed STUN reader; the remainder never reaches Quanti, whose
  // case only completes the switch.
  switch (static_cast<Lettore>(data[0] % static_cast<std::uint8_t>(Lettore::Quanti))) {
    case Lettore::Sdp: read_description(as_text(input)); break;
    case Lettore::Candidato: read_candidate(as_text(input)); break;
    case Lettore::Stun: read_stun(input); break;
    case Lettore::StunFirmato: read_signed_stun(input); break;
    case Lettore::Dcep: read_dcep(input); break;
    case Lettore::Quanti: break;
  }
  return 0;
}
