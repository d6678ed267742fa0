/*
 * Works out which capability bits a message body uses and which single one a reader cannot do
 * without. own_mask gives both for one body, by its type and sometimes its content.
 * body_capabilities then follows wrapped_body through the wrappers and joins the used bits, while
 * required_capability_of looks at the outermost body alone. capability_index is separate and maps
 * one bit to its index.
 */
#include "qv/protocol/comune/capabilities.hpp"

#include <bit>

namespace qv::protocol {

namespace {

using namespace capability;

// What a body uses, and the one capability without which it cannot be shown (0: none).
struct Mask {
  std::uint64_t uses;
  std::uint64_t requires_bit;
};

// A body that needs its own bit and nothing else.
constexpr Mask only(std::uint64_t bit) { return {bit, bit}; }

// Tested in this order: an expiring file keeps the protected bit beside its own, and a protected
// voice note does not add the voice bit.
Mask attachment_mask(const AttachmentRef& a) {
  // Bits shared by every attachment; each branch below adds its own and names the one that is
  // required.
  constexpr std::uint64_t kFile = kTesto | kAllegato;
  // Expiry wins over the other traits. An expiring, protected voice note uses kStoria, kTesto,
  // kAllegato and kVisione but requires only kStoria, and kVocale is not added.
  if (a.scade_alle_ms) return {kStoria | kFile | (a.protetto ? kVisione : 0), kStoria};
  if (a.protetto) return {kVisione | kFile, kVisione};
  if (a.voice) return {kVocale | kFile, kVocale};
  return {kFile, kAllegato};
}

// The accepted and screen steps have a bit of their own and require that one, so knowing only
// kChiamata is not enough for them. The other steps need kChiamata alone.
Mask chiamata_mask(SegnaleChiamata passo) {
  switch (passo) {
    case SegnaleChiamata::Accettata: return {kChiamata | kChiamataAccettata, kChiamataAccettata};
    case SegnaleChiamata::Schermo: return {kChiamata | kSchermo, kSchermo};
    default: return only(kChiamata);
  }
}

// The top-level masks; a wrapper adds the capabilities of the body it carries.
Mask own_mask(const MessageBody& body) {
  using Corpo = MessageBody;
  return std::visit(
      [](const auto& v) -> Mask {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Corpo::Text>) {
          // Plain text is the one body with no required bit. Text that carries a call does require
          // one.
          return v.chiamata ? Mask{kChiamataNelTesto | kTesto, kChiamataNelTesto} : Mask{kTesto, 0};
        } else if constexpr (std::is_same_v<T, Corpo::Attachment>) {
          return attachment_mask(v.attachment);
        } else if constexpr (std::is_same_v<T, Corpo::Reaction>) {
          return only(kReazione);
        } else if constexpr (std::is_same_v<T, Corpo::Edit>) {
          return {kModifica | kTesto, kModifica};
        } else if constexpr (std::is_same_v<T, Corpo::Posizione>) {
          return only(kPosizione);
        } else if constexpr (std::is_same_v<T, Corpo::Contatto>) {
          return {kContatto | kTesto, kContatto};
        } else if constexpr (std::is_same_v<T, Corpo::StatoConversazione>) {
          return only(kStatoConversazione);
        } else if constexpr (std::is_same_v<T, Corpo::ChiaveAccesso>) {
          return only(kChiaveAccesso);
        } else if constexpr (std::is_same_v<T, Corpo::Sticker>) {
          return {kSticker | kAllegato, kSticker};
        } else if constexpr (std::is_same_v<T, Corpo::Cronologia>) {
          return {kCronologia | kAllegato, kCronologia};
        } else if constexpr (std::is_same_v<T, Corpo::RichiestaGruppo>) {
          return only(kRichiestaGruppo);
        } else if constexpr (std::is_same_v<T, Corpo::RichiestaRientro>) {
          return only(kRichiestaRientro);
        } else if constexpr (std::is_same_v<T, Corpo::QuestoDispositivo>) {
          return only(kQuestoDispositivo);
        } else if constexpr (std::is_same_v<T, Corpo::Chiamata>) {
          return chiamata_mask(v.passo);
        } else if constexpr (std::is_same_v<T, Corpo::Inoltrato>) {
          return only(kInoltrato);
        } else if constexpr (std::is_same_v<T, Corpo::DaUnAgente>) {
          return only(kDaUnAgente);
        } else if constexpr (std::is_same_v<T, Corpo::Elimina>) {
          return only(kElimina);
        } else if constexpr (std::is_same_v<T, Corpo::Timer>) {
          return only(kTimer);
        } else if constexpr (std::is_same_v<T, Corpo::NienteSchermate> || std::is_same_v<T, Corpo::SchermataFatta>) {
          return only(kSchermate);
        } else if constexpr (std::is_same_v<T, Corpo::Ritirato> || std::is_same_v<T, Corpo::StoriaRitirata>) {
          return only(kRitirato);
        } else if constexpr (std::is_same_v<T, Corpo::NonSiApre>) {
          return only(kNonSiApre);
        } else if constexpr (std::is_same_v<T, Corpo::Pausa>) {
          return only(kPausa);
        } else if constexpr (std::is_same_v<T, Corpo::Visione>) {
          return only(kVisione);
        } else if constexpr (std::is_same_v<T, Corpo::Sfondo>) {
          // A photo wallpaper carries an attachment; a preset one does not.
          bool photo = v.sfondo && std::holds_alternative<SfondoComune::Foto>(v.sfondo->value);
          // `sfondo` may be empty, which counts like a preset: just kSfondo is used.
          return {kSfondo | (photo ? kAllegato : 0), kSfondo};
        } else if constexpr (std::is_same_v<T, Corpo::FotoDaRinnovare>) {
          return only(kFotoDaRinnovare);
        } else if constexpr (std::is_same_v<T, Corpo::FileDiretto>) {
          return only(kFileDiretto);
        } else if constexpr (std::is_same_v<T, Corpo::Storia>) {
          return {kStoria | kTesto | kAllegato, kStoria};
        } else if constexpr (std::is_same_v<T, Corpo::StoriaVista> || std::is_same_v<T, Corpo::Receipt>) {
          return only(kRicevuta);
        } else if constexpr (std::is_same_v<T, Corpo::StoriePropie>) {
          // Uses the story bits, but what it requires is kSync.
          return {kStoria | kSync | kTesto | kAllegato, kSync};
        } else if constexpr (std::is_same_v<T, Corpo::Typing>) {
          return only(kTyping);
        } else {
          // Makes the chain exhaustive: a new body type without a branch of its own fails to
          // compile here instead of silently counting as Sync.
          static_assert(std::is_same_v<T, Corpo::Sync>);
          return only(kSync);
        }
      },
      body.value);
}

}  // namespace

// Returns the body inside a wrapper, or null when there is none, which ends the loop in
// body_capabilities. The pointer refers into the given body and must not outlive it. `inner` is
// dereferenced without a test, so a wrapper has to hold a body.
const MessageBody* wrapped_body(const MessageBody& body) {
  if (const auto* f = std::get_if<MessageBody::Inoltrato>(&body.value)) return &*f->inner;
  if (const auto* a = std::get_if<MessageBody::DaUnAgente>(&body.value)) return &*a->inner;
  if (const auto* s = std::get_if<MessageBody::Sync>(&body.value)) return &*s->inner;
  return nullptr;
}

std::uint64_t body_capabilities(const MessageBody& body) {
  std::uint64_t mask = 0;
  // A Sync around an Inoltrato around a plain Text gives kSync, kInoltrato and kTesto together.
  for (const MessageBody* b = &body; b != nullptr; b = wrapped_body(*b)) mask |= own_mask(*b).uses;
  return mask;
}

// Wrappers are not opened: for a Sync this is kSync whatever it carries. To learn about the inner
// body, call it again on wrapped_body.
std::optional<std::uint64_t> required_capability_of(const MessageBody& body) {
  auto required = own_mask(body).requires_bit;
  if (required == 0) return std::nullopt;
  return required;
}

unsigned capability_index(std::uint64_t capability) {
  // Zero and combined masks have no index; has_single_bit is false for both.
  if (!std::has_single_bit(capability)) return kUnknownCapabilityIndex;
  auto bit = static_cast<unsigned>(std::countr_zero(capability));
  // Bits 0 to 26 are their own index. Beyond that the index is not the bit number: bit 27 has
  // none, 28 and 29 move down by one, 31 comes before 30, and 32 to 35 become 31 to 34. No two
  // bits share an index, and a new case must keep it so.
  if (bit <= 26) return bit;
  switch (bit) {
    case 28: return 27;
    case 29: return 28;
    case 31: return 29;
    case 30: return 30;
    case 32: case 33: case 34: case 35: return bit - 1;
    default: return kUnknownCapabilityIndex;
  }
}

}  // namespace qv::protocol
