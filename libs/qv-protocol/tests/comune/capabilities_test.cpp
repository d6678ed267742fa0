/*
 * Checks how a message body maps to capability bits. body_capabilities gives the mask of the bits
 * a body uses, required_capability_of picks at most one of them, and capability_index turns a
 * single bit into a small number. Bodies that wrap another one add their own bit to those of the
 * inner body, so the table includes nested cases. The expected values are written as literals, so
 * a changed bit shows up as a failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "qv/protocol/comune/capabilities.hpp"

namespace qv::protocol {
namespace {

using B = MessageBody;

MessageBody body(auto kind) { return MessageBody{std::move(kind)}; }

// The expiry time and the voice data count by being present: any time will do, and an empty
// VoceGrezza already marks a voice note.
AttachmentRef attachment(bool expiring, bool protetto, bool voice) {
  AttachmentRef a;
  if (expiring) a.scade_alle_ms = 1;
  a.protetto = protetto;
  if (voice) a.voice = VoceGrezza{};
  return a;
}

B::Chiamata call(SegnaleChiamata passo) {
  B::Chiamata c;
  c.passo = passo;
  return c;
}

TEST(Capabilities, MaskAndRequiredCapabilityOfEveryKind) {
  // Here mask is the full set of bits, while required is the one bit reported for the body, or
  // nullopt when none beyond plain text is needed.
  struct Case {
    const char* name;
    MessageBody body;
    std::uint64_t mask;
    std::optional<std::uint64_t> required;
  };
  B::Text with_call;
  with_call.chiamata = FineChiamata{};
  B::Sfondo photo_wallpaper;
  photo_wallpaper.sfondo = SfondoComune{SfondoComune::Foto{}};
  B::Sfondo preset_wallpaper;
  preset_wallpaper.sfondo = SfondoComune{SfondoComune::DiSerie{}};
  // Where several bits apply, one takes precedence as the required one. For attachments expiry
  // comes before protection, and protection before voice: an expiring protected one has the mask
  // 0x40000000 | 0x10000000 | 0x3 and requires 0x40000000. For wrappers the outermost decides: a
  // reaction forwarded twice gives 0x400 | 0x8 = 0x408 and requires 0x400. The lower bits 0x1 and
  // 0x2 mark text and attachment content, so a wallpaper photo adds 0x2 while a preset does not.
  const Case cases[] = {
      {"text", body(B::Text{}), 0x1, std::nullopt},
      {"text with a call", body(with_call), 0x80000001, 0x80000000},
      {"attachment", body(B::Attachment{"", attachment(false, false, false), {}}), 0x3, 0x2},
      {"voice note", body(B::Attachment{"", attachment(false, false, true), {}}), 0x103, 0x100},
      {"protected voice note", body(B::Attachment{"", attachment(false, true, true), {}}), 0x10000003, 0x10000000},
      {"expiring attachment", body(B::Attachment{"", attachment(true, false, true), {}}), 0x40000003, 0x40000000},
      {"expiring protected attachment", body(B::Attachment{"", attachment(true, true, false), {}}), 0x50000003, 0x40000000},
      {"reaction", body(B::Reaction{}), 0x8, 0x8},
      {"edit", body(B::Edit{}), 0x5, 0x4},
      {"posizione", body(B::Posizione{}), 0x1000, 0x1000},
      {"contatto", body(B::Contatto{}), 0x2001, 0x2000},
      {"stato_conversazione", body(B::StatoConversazione{}), 0x8000, 0x8000},
      {"chiave_accesso", body(B::ChiaveAccesso{}), 0x80000, 0x80000},
      {"sticker", body(B::Sticker{}), 0x10002, 0x10000},
      {"cronologia", body(B::Cronologia{}), 0x20002, 0x20000},
      {"richiesta_gruppo", body(B::RichiestaGruppo{}), 0x4000, 0x4000},
      {"richiesta_rientro", body(B::RichiestaRientro{}), 0x2000000, 0x2000000},
      {"questo_dispositivo", body(B::QuestoDispositivo{}), 0x4000000, 0x4000000},
      {"call proposed", body(call(SegnaleChiamata::Proposta)), 0x800, 0x800},
      {"call candidate", body(call(SegnaleChiamata::Candidato)), 0x800, 0x800},
      {"call accepted", body(call(SegnaleChiamata::Accettata)), 0x100800, 0x100000},
      {"screen shared", body(call(SegnaleChiamata::Schermo)), 0x200000800, 0x200000000},
      {"elimina", body(B::Elimina{}), 0x200, 0x200},
      {"timer", body(B::Timer{}), 0x20, 0x20},
      {"niente_schermate", body(B::NienteSchermate{}), 0x40000, 0x40000},
      {"schermata_fatta", body(B::SchermataFatta{}), 0x40000, 0x40000},
      {"ritirato", body(B::Ritirato{}), 0x200000, 0x200000},
      {"non_si_apre", body(B::NonSiApre{}), 0x800000, 0x800000},
      {"pausa", body(B::Pausa{}), 0x1000000, 0x1000000},
      {"visione", body(B::Visione{}), 0x10000000, 0x10000000},
      {"sfondo cleared", body(B::Sfondo{}), 0x20000000, 0x20000000},
      {"sfondo preset", body(preset_wallpaper), 0x20000000, 0x20000000},
      {"sfondo photo", body(photo_wallpaper), 0x20000002, 0x20000000},
      {"foto_da_rinnovare", body(B::FotoDaRinnovare{}), 0x100000000, 0x100000000},
      {"file_diretto", body(B::FileDiretto{}), 0x400000000, 0x400000000},
      {"storia", body(B::Storia{}), 0x40000003, 0x40000000},
      {"storia_ritirata", body(B::StoriaRitirata{}), 0x200000, 0x200000},
      {"storia_vista", body(B::StoriaVista{}), 0x40, 0x40},
      {"storie_propie", body(B::StoriePropie{}), 0x40000013, 0x10},
      {"receipt", body(B::Receipt{}), 0x40, 0x40},
      {"typing", body(B::Typing{}), 0x80, 0x80},
      {"forward of a forward of a reaction", body(B::Inoltrato{body(B::Inoltrato{body(B::Reaction{})})}), 0x408, 0x400},
      {"sync of a forward of a text", body(B::Sync{"", "", "", body(B::Inoltrato{body(B::Text{})}), {}, {}}), 0x411, 0x10},
      {"agent wrapping an edit", body(B::DaUnAgente{body(B::Edit{})}), 0x400005, 0x400000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_capabilities(c.body), c.mask);
    EXPECT_EQ(required_capability_of(c.body), c.required);
    // A required bit that is missing from the mask would make the two functions contradict each
    // other.
    if (c.required) {
      EXPECT_NE(body_capabilities(c.body) & *c.required, 0u);
    }
  }
}

TEST(Capabilities, IndexOfEachBit) {
  struct Case {
    std::uint64_t capability;
    unsigned index;
  };
  // The index is not simply the bit position. Bit 26 gives 26, but bit 27 has no index of its own,
  // so bit 28 gives 27 and bit 29 gives 28. Bits 31 and 30 then come in swapped order, as 29 and
  // 30, and bit 32 gives 31. Zero, several bits at once, bit 27 and bits from 36 up share the
  // catch-all index 35.
  const Case cases[] = {
      {0x1, 0},         {0x4000000, 26},  {0x10000000, 27},  {0x20000000, 28}, {0x80000000, 29},
      {0x40000000, 30}, {1ULL << 32, 31}, {1ULL << 35, 34},  {0x8000000, 35},  {0, 35},
      {0x3, 35},        {1ULL << 36, 35}, {1ULL << 63, 35},
  };
  for (const auto& c : cases) EXPECT_EQ(capability_index(c.capability), c.index) << std::hex << c.capability;
}

}  // namespace
}  // namespace qv::protocol
