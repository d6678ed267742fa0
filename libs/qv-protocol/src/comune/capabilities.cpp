#include "qv/protocol/comune/capabilities.hpp"

#include <bit>

namespace qv::protocol {

namespace {

struct Mask {
  std::uint64_t uses;
  std::uint64_t requires_bit;
};

Mask attachment_mask(const AttachmentRef& a) {
  if (a.scade_alle_ms) return {0x40000003ULL | (a.protetto ? 0x10000000ULL : 0), 0x40000000ULL};
  if (a.protetto) return {0x10000003ULL, 0x10000000ULL};
  if (a.voice) return {0x103, 0x100};
  return {0x3, 0x2};
}

Mask chiamata_mask(SegnaleChiamata passo) {
  switch (passo) {
    case SegnaleChiamata::Accettata: return {0x800 | 0x100000ULL, 0x100000ULL};
    case SegnaleChiamata::Schermo: return {0x800 | 0x200000000ULL, 0x200000000ULL};
    default: return {0x800, 0x800};
  }
}

// The top-level masks; a wrapper adds the capabilities of the body it carries.
Mask own_mask(const MessageBody& body) {
  using B = MessageBody;
  return std::visit(
      [](const auto& v) -> Mask {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, B::Text>) {
          return v.chiamata ? Mask{0x80000001ULL, 0x80000000ULL} : Mask{0x1, 0};
        } else if constexpr (std::is_same_v<T, B::Attachment>) {
          return attachment_mask(v.attachment);
        } else if constexpr (std::is_same_v<T, B::Reaction>) {
          return {0x8, 0x8};
        } else if constexpr (std::is_same_v<T, B::Edit>) {
          return {0x5, 0x4};
        } else if constexpr (std::is_same_v<T, B::Posizione>) {
          return {0x1000, 0x1000};
        } else if constexpr (std::is_same_v<T, B::Contatto>) {
          return {0x2001, 0x2000};
        } else if constexpr (std::is_same_v<T, B::StatoConversazione>) {
          return {0x8000, 0x8000};
        } else if constexpr (std::is_same_v<T, B::ChiaveAccesso>) {
          return {0x80000, 0x80000};
        } else if constexpr (std::is_same_v<T, B::Sticker>) {
          return {0x10002, 0x10000};
        } else if constexpr (std::is_same_v<T, B::Cronologia>) {
          return {0x20002, 0x20000};
        } else if constexpr (std::is_same_v<T, B::RichiestaGruppo>) {
          return {0x4000, 0x4000};
        } else if constexpr (std::is_same_v<T, B::RichiestaRientro>) {
          return {0x2000000, 0x2000000};
        } else if constexpr (std::is_same_v<T, B::QuestoDispositivo>) {
          return {0x4000000, 0x4000000};
        } else if constexpr (std::is_same_v<T, B::Chiamata>) {
          return chiamata_mask(v.passo);
        } else if constexpr (std::is_same_v<T, B::Inoltrato>) {
          return {0x400, 0x400};
        } else if constexpr (std::is_same_v<T, B::DaUnAgente>) {
          return {0x400000, 0x400000};
        } else if constexpr (std::is_same_v<T, B::Elimina>) {
          return {0x200, 0x200};
        } else if constexpr (std::is_same_v<T, B::Timer>) {
          return {0x20, 0x20};
        } else if constexpr (std::is_same_v<T, B::NienteSchermate> || std::is_same_v<T, B::SchermataFatta>) {
          return {0x40000, 0x40000};
        } else if constexpr (std::is_same_v<T, B::Ritirato> || std::is_same_v<T, B::StoriaRitirata>) {
          return {0x200000, 0x200000};
        } else if constexpr (std::is_same_v<T, B::NonSiApre>) {
          return {0x800000, 0x800000};
        } else if constexpr (std::is_same_v<T, B::Pausa>) {
          return {0x1000000, 0x1000000};
        } else if constexpr (std::is_same_v<T, B::Visione>) {
          return {0x10000000, 0x10000000};
        } else if constexpr (std::is_same_v<T, B::Sfondo>) {
          bool photo = v.sfondo && std::holds_alternative<SfondoComune::Foto>(v.sfondo->value);
          return {0x20000000ULL | (photo ? 0x2 : 0), 0x20000000ULL};
        } else if constexpr (std::is_same_v<T, B::FotoDaRinnovare>) {
          return {0x100000000ULL, 0x100000000ULL};
        } else if constexpr (std::is_same_v<T, B::FileDiretto>) {
          return {0x400000000ULL, 0x400000000ULL};
        } else if constexpr (std::is_same_v<T, B::Storia>) {
          return {0x40000003ULL, 0x40000000ULL};
        } else if constexpr (std::is_same_v<T, B::StoriaVista> || std::is_same_v<T, B::Receipt>) {
          return {0x40, 0x40};
        } else if constexpr (std::is_same_v<T, B::StoriePropie>) {
          return {0x40000013ULL, 0x10};
        } else if constexpr (std::is_same_v<T, B::Typing>) {
          return {0x80, 0x80};
        } else {
          static_assert(std::is_same_v<T, B::Sync>);
          return {0x10, 0x10};
        }
      },
      body.value);
}

const MessageBody* wrapped_body(const MessageBody& body) {
  if (const auto* f = std::get_if<MessageBody::Inoltrato>(&body.value)) return &*f->inner;
  if (const auto* a = std::get_if<MessageBody::DaUnAgente>(&body.value)) return &*a->inner;
  if (const auto* s = std::get_if<MessageBody::Sync>(&body.value)) return &*s->inner;
  return nullptr;
}

}  // namespace

std::uint64_t body_capabilities(const MessageBody& body) {
  std::uint64_t mask = 0;
  for (const MessageBody* b = &body; b != nullptr; b = wrapped_body(*b)) mask |= own_mask(*b).uses;
  return mask;
}

std::optional<std::uint64_t> required_capability_of(const MessageBody& body) {
  auto required = own_mask(body).requires_bit;
  if (required == 0) return std::nullopt;
  return required;
}

unsigned capability_index(std::uint64_t capability) {
  if (!std::has_single_bit(capability)) return kUnknownCapabilityIndex;
  auto bit = static_cast<unsigned>(std::countr_zero(capability));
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
