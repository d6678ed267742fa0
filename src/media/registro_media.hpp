#pragma once
// The media registry: the handles the interface holds in place of attachment bytes and
// paths. An item is found only while its conversation is the one open in the main window,
// before its message expires and, when protected, while the window is kept out of captures.
// It keeps the plaintext fetched last and the listed stickers' images; nothing goes to disk.
//
// Lock order: the capture-protection lock, then `servizio`, then `stato_mutex`; the
// opened-files registry's lock only after `stato_mutex` is released. `stato_mutex` is never
// held across a fetch of plaintext or a call into the engine.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"

namespace qv::desktop {

// The scope of a group's media.
inline std::string group_scope(std::string_view group_id) { return "group:" + std::string(group_id); }

class RegistroAperti;

// 7: a message's link-preview image, apart from the message's own media, so that neither
// picture ever answers with the other's bytes.
enum class GenereDiVoce : std::uint8_t {
  Messaggio = 0,
  MessaggioDiGruppo = 1,
  ImmagineDelGruppo = 2,
  Sfondo = 3,
  Allegato = 4,
  AllegatoDiGruppo = 5,
  Sticker = 6,
  AnteprimaDelLink = 7,
};

struct TipoDiVoce {
  GenereDiVoce genere = GenereDiVoce::Messaggio;
  std::uint64_t carico = 0;  // a message id, an image digest or a sticker index; none for Sfondo
  bool operator==(const TipoDiVoce& altro) const {
    return genere == altro.genere && (genere == GenereDiVoce::Sfondo || carico == altro.carico);
  }
};

struct VoceMedia {
  std::optional<std::uint64_t> scade_alle_ms;
  std::string ambito;
  std::optional<std::string> nome;  // file kinds only
  bool leggibile = false;           // with `nome`: at most 64 MiB, read whole into memory
  TipoDiVoce tipo;
  bool protetta = false;
  bool operator==(const VoceMedia& altro) const;
};

// Plaintext shared between the cache and its readers; its whole buffer is wiped when the
// last holder lets it go.
using ContenutoMedia = std::shared_ptr<const Bytes>;
ContenutoMedia new_contenuto(Bytes chiaro);

// 32 lower-case hex digits.
using Maniglia = std::string;

struct StatoDelRegistro {
  std::optional<std::string> aperta;
  std::optional<std::pair<Maniglia, ContenutoMedia>> ultimo;
  // The audio or video fetched last, apart: pictures loaded while it plays do not push it
  // out, so its ranges never decrypt it again.
  std::optional<std::pair<Maniglia, ContenutoMedia>> ultimo_riproducibile;
  std::unordered_map<Maniglia, VoceMedia> voci;
  std::vector<std::pair<std::pair<std::string, TipoDiVoce>, Maniglia>> indice;
  std::unordered_map<std::uint32_t, ContenutoMedia> sticker;
  bool protezione_attiva = false;
};

struct RegistroMedia {
  explicit RegistroMedia(std::shared_ptr<RegistroAperti> aperti_, RandomSource& random_ = system_random())
      : aperti(std::move(aperti_)), random(random_) {}

  std::mutex stato_mutex;
  StatoDelRegistro stato;  // under stato_mutex
  // Held by a reader from its look into the cache until the fetched plaintext is cached.
  std::mutex servizio;
  std::shared_ptr<RegistroAperti> aperti;  // null where no opened-files registry exists
  RandomSource& random;
};

std::shared_ptr<RegistroMedia> new_registro(std::shared_ptr<RegistroAperti> aperti);

std::optional<VoceMedia> registro_media_entry(RegistroMedia& r, std::string_view maniglia, std::uint64_t adesso_ms);
// Whether the registry still holds, under the handle, the very entry `copia` was taken of: false
// once it went, expired or changed.
bool media_entry_unchanged(RegistroMedia& r, std::string_view maniglia, const VoceMedia& copia, std::uint64_t adesso_ms);
std::optional<ContenutoMedia> registro_cached_content(RegistroMedia& r, std::string_view maniglia,
                                                      const VoceMedia& copia, std::uint64_t adesso_ms);
void registro_cache_content(RegistroMedia& r, std::string_view maniglia, const VoceMedia& copia,
                            ContenutoMedia contenuto, std::uint64_t adesso_ms);
std::optional<ContenutoMedia> registro_sticker_content(RegistroMedia& r, std::uint32_t indice);

Maniglia registro_register(RegistroMedia& r, std::string_view ambito, TipoDiVoce tipo,
                           std::optional<std::uint64_t> scade_alle_ms, std::optional<std::string> nome = std::nullopt,
                           bool leggibile = false);
Maniglia registro_register_protected(RegistroMedia& r, std::string_view ambito, TipoDiVoce tipo,
                                     std::optional<std::uint64_t> scade_alle_ms);
std::optional<Maniglia> registro_protected_id(RegistroMedia& r, std::string_view ambito, TipoDiVoce tipo);

void registro_set_open_chat(RegistroMedia& r, std::optional<std::string> ambito);
bool registro_has_protected_of_open_chat(RegistroMedia& r);
void registro_drop_protected_items(RegistroMedia& r);
void set_protezione_attiva(RegistroMedia& r, bool attiva);

void forget_media_of_chat(RegistroMedia& r, std::string_view ambito);
void forget_group_from_registro(RegistroMedia& r, std::string_view group_id);
void forget_media_of_group(RegistroMedia& r, std::string_view group_id);
void forget_media_of_chat_messages(RegistroMedia& r, std::string_view ambito);
void forget_media_of_chat_message_ids(RegistroMedia& r, std::string_view ambito, const std::vector<std::int64_t>& ids);
void forget_media_of_messages(RegistroMedia& r, const std::vector<std::int64_t>& uno_a_uno,
                              const std::vector<std::int64_t>& di_gruppo);
// The opened copies of messages whose time has passed are marked for removal.
void registro_mark_expired_aperti(RegistroMedia& r, std::uint64_t adesso_ms);
void drop_wallpapers_from_registro(RegistroMedia& r);
// Every image of the group, or every one but the image with that digest.
void drop_group_image_from_registro(RegistroMedia& r, std::string_view group_id,
                                    std::optional<std::uint64_t> tenuta = std::nullopt);
void clear_media_registro(RegistroMedia& r);

// The handle of the scope's wallpaper photo: the one it has, else a new one.
Maniglia registro_wallpaper_id(RegistroMedia& r, std::string_view ambito);
// Every sticker handle made before goes; each image that is a picture and still fits within
// 32 MiB of this list gets a new one, the others nothing and are wiped.
std::vector<std::optional<Maniglia>> registro_register_stickers(RegistroMedia& r, std::string_view ambito,
                                                                 std::vector<Bytes> immagini);
inline constexpr std::uint64_t kStickerServiti = 33'554'432;

}  // namespace qv::desktop
