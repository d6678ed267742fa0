/*
 * Decides which attachments, link pictures and group images get a handle in the media registry.
 * The public functions choose the scope and the kind, and the shared helpers judge the attachment:
 * a received protected photo goes through registry calls of its own, apart from ordinary media and
 * files. The kind is part of what names an item, so one message can have separate items for its
 * media, its file and its link picture.
 */
#include "media/maniglie.hpp"

#include <bit>
#include <string>

#include "media/tipo_dei_media.hpp"
#include "qv/protocol/messaggi/nome_file.hpp"

namespace qv::desktop {
namespace {


// Only a received photo counts: an outgoing one, a protected file not shown as a picture and one
// larger than kMediaMassimo all give false.
bool is_protected_photo(const MediaDelMessaggio& m) {
  if (!m.allegato || m.outgoing) return false;
  const auto& a = *m.allegato;
  return a.protetto && a.size <= kMediaMassimo &&
         media_display_class(a.mime, a.voice.has_value()) == ClasseDiMedia::Immagine;
}

std::optional<Maniglia> inline_handle(RegistroMedia& r, std::string_view ambito, GenereDiVoce genere,
                                      const MediaDelMessaggio& m) {
  if (!m.allegato) return std::nullopt;
  const TipoDiVoce tipo{genere, static_cast<std::uint64_t>(m.id)};
  // Tested before the ordinary media, so such a photo never reaches the plain registration below.
  // Here its id is only asked for; the registering call is made in register_protected.
  if (is_protected_photo(m)) return registro_protected_id(r, ambito, tipo);
  if (!attachment_is_media(*m.allegato)) return std::nullopt;
  return registro_register(r, ambito, tipo, m.scade_alle_ms);
}

// True says that the message is a protected photo, not how the registration went: the registry's
// answer is dropped.
bool register_protected(RegistroMedia& r, std::string_view ambito, GenereDiVoce genere, const MediaDelMessaggio& m) {
  if (!is_protected_photo(m)) return false;
  (void)registro_register_protected(r, ambito, TipoDiVoce{genere, static_cast<std::uint64_t>(m.id)}, m.scade_alle_ms);
  return true;
}

std::optional<Maniglia> file_handle(RegistroMedia& r, std::string_view ambito, GenereDiVoce genere,
                                    const MediaDelMessaggio& m) {
  // A protected attachment gets no file handle, whether received or sent and whatever its type.
  if (!m.allegato || m.allegato->protetto) return std::nullopt;
  const auto& a = *m.allegato;
  // Pieces are read as a whole blob is (see attachment_is_media): so a file in pieces is judged
  // on its bytes too and may be opened with another program. Only a larger one goes to disk
  // unread, and may only be saved.
  return registro_register(r, ambito, TipoDiVoce{genere, static_cast<std::uint64_t>(m.id)}, m.scade_alle_ms,
                           protocol::clean_file_name(a.filename), a.size <= kMediaMassimo);
}

std::uint64_t rotl(std::uint64_t x, int b) { return std::rotl(x, b); }

}  // namespace

std::optional<Maniglia> media_id_of_message(RegistroMedia& r, std::string_view peer, const MediaDelMessaggio& m) {
  return inline_handle(r, peer, GenereDiVoce::Messaggio, m);
}

std::optional<Maniglia> media_id_of_group_message(RegistroMedia& r, std::string_view group_id, const MediaDelMessaggio& m) {
  return inline_handle(r, group_scope(group_id), GenereDiVoce::MessaggioDiGruppo, m);
}

bool register_protected_of_message(RegistroMedia& r, std::string_view peer, const MediaDelMessaggio& m) {
  return register_protected(r, peer, GenereDiVoce::Messaggio, m);
}

bool register_protected_of_group_message(RegistroMedia& r, std::string_view group_id, const MediaDelMessaggio& m) {
  return register_protected(r, group_scope(group_id), GenereDiVoce::MessaggioDiGruppo, m);
}

std::optional<Maniglia> media_id_of_link_preview(RegistroMedia& r, std::string_view peer, const MediaDelMessaggio& m,
                                                 bool may_load) {
  // A deleted message gets no handle even while its preview picture is still set, and the caller
  // can hold the picture back through may_load.
  if (!m.immagine_anteprima || m.deleted || !may_load) return std::nullopt;
  const auto& a = *m.immagine_anteprima;
  if (a.protetto || a.size > kAnteprimaMassima || a.id.empty() || !a.mime.starts_with("image/") ||
      media_display_class(a.mime, false) != ClasseDiMedia::Immagine) {
    return std::nullopt;
  }
  // Its own kind: the message's media and its preview picture are two items.
  return registro_register(r, peer, TipoDiVoce{GenereDiVoce::AnteprimaDelLink, static_cast<std::uint64_t>(m.id)},
                           m.scade_alle_ms);
}

std::optional<Maniglia> file_handle_of_message(RegistroMedia& r, std::string_view peer, const MediaDelMessaggio& m) {
  return file_handle(r, peer, GenereDiVoce::Allegato, m);
}

std::optional<Maniglia> file_handle_of_group_message(RegistroMedia& r, std::string_view group_id,
                                                     const MediaDelMessaggio& m) {
  return file_handle(r, group_scope(group_id), GenereDiVoce::AllegatoDiGruppo, m);
}

std::optional<Maniglia> group_image_id(RegistroMedia& r, std::string_view group_id,
                                       const protocol::AttachmentRef& immagine) {
  if (!attachment_is_media(immagine)) return std::nullopt;
  // The digest stands where a message's row id would, so a picture with another id becomes another
  // item. It has no expiry, unlike a message's media, which takes the message's own.
  const auto d = group_image_digest(immagine.id);
  const auto ambito = group_scope(group_id);
  drop_group_image_from_registro(r, group_id, d);
  return registro_register(r, ambito, TipoDiVoce{GenereDiVoce::ImmagineDelGruppo, d}, std::nullopt);
}

std::uint64_t group_image_digest(std::string_view id_immagine) {
  std::string dati(id_immagine);
  // Added before the length is taken, so it counts in n: an id of 10 characters gives n = 11, and
  // an empty id still has one byte to digest.
  dati.push_back('\xFF');
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  const auto n = dati.size();
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<std::uint64_t>(static_cast<unsigned char>(dati[k])); };
  // Each block of eight bytes is put together with its first byte lowest, whatever the machine's
  // byte order. With n = 11 this runs once and leaves three bytes.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int k = 7; k >= 0; --k) m = (m << 8) | byte(i + static_cast<std::size_t>(k));
    v3 ^= m;
    round();
    v0 ^= m;
  }
  // The low byte of the length sits on top and the leftover bytes, at most seven, fill the places
  // below, so they cannot overlap. With n = 11, bytes 8, 9 and 10 go to shifts 0, 8 and 16. The
  // word is mixed in even when nothing is left over.
  std::uint64_t ultimo = static_cast<std::uint64_t>(n & 0xFF) << 56;
  for (std::size_t k = 0; i + k < n; ++k) ultimo |= byte(i + k) << (8 * k);
  v3 ^= ultimo;
  round();
  v0 ^= ultimo;
  v2 ^= 0xFF;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace qv::desktop
