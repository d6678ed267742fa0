/*
 * Seals secrets under a random per-user key that stays in the Secret Service, and opens them
 * again. proteggi gets its key from chiave_per_proteggere, which reuses a stored key or stores a
 * new one, and writes 16 magic bytes, the 16-byte key id, a 12-byte nonce and the sealed text.
 * svela reads the same order back, asks the keyring for the key with that id and opens what
 * follows byte 44. The blob carries the id in the clear, never the key. Nothing is cached between
 * calls.
 */
#include "sistema/portachiavi.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"

namespace qv::desktop {
namespace {

// Our blobs begin so; the first 15 bytes differ from the key envelope's magic.
constexpr std::string_view kMagiaSegreto{"morvane-segreto\0", 16};
// These sizes fix the blob's layout: a change moves the later fields, and blobs already written no
// longer read.
constexpr std::size_t kIdSegreto = 16;
constexpr std::size_t kNonceSegreto = 12;
// Bound into each seal as associated data, though it reads like a label: proteggi and svela must
// pass the same bytes, and one changed letter keeps existing blobs from opening.
constexpr std::string_view kEtichettaSegreto = "Morvane: la chiave del magazzino di questo PC";
// Only the item's label in the keyring; lookups go by the attribute.
constexpr std::string_view kNomeNelPortachiavi = "Morvane: la chiave che protegge l'archivio di questo PC";

// The attribute "chiave" holds the key's id in hex, not the key. Searches match the schema's name
// and this attribute, so renaming either hides the keys stored so far.
const SecretSchema* schema_della_chiave() {
  static const SecretSchema schema = {
      "it.morvane.desktop.ChiaveUtente",
      SECRET_SCHEMA_NONE,
      {{"chiave", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

struct LiberaErroreGlib {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErroreGlib = std::unique_ptr<GError, LiberaErroreGlib>;

std::string testo_di(const GError* errore) { return errore != nullptr ? errore->message : "nessuna risposta"; }

struct ChiaveUtente {
  std::array<std::uint8_t, kIdSegreto> id{};
  SecretKey32 chiave;
};

// The keyring keeps the key as hex text; it is read back and wiped.
std::expected<SecretKey32, std::string> chiave_da_testo(const char* testo) {
  auto letta = decode_hex_secret(std::string_view(testo));
  // Exactly 32 bytes, so 64 hex digits: the fixed span below takes 32 bytes without looking at the
  // length.
  if (!letta || letta->size() != SecretKey32::size()) return std::unexpected("la chiave nel Secret Service e' guasta");
  return SecretKey32(std::span<const std::uint8_t, 32>(letta->data(), 32));
}

// Three outcomes: an error when the service fails or the stored text is damaged, an empty optional
// when no key has this id, else the key.
std::expected<std::optional<SecretKey32>, std::string> cerca(std::string_view id_hex) {
  GError* e = nullptr;
  std::string id(id_hex);
  gchar* trovata = secret_password_lookup_sync(schema_della_chiave(), nullptr, &e, "chiave", id.c_str(), nullptr);
  ErroreGlib errore(e);
  if (errore) return std::unexpected("Secret Service: " + testo_di(errore.get()));
  if (trovata == nullptr) return std::optional<SecretKey32>{};
  auto chiave = chiave_da_testo(trovata);
  // Freed before the result is looked at, so a damaged key's text is released too.
  secret_password_free(trovata);
  if (!chiave) return std::unexpected(chiave.error());
  return std::optional<SecretKey32>(std::move(*chiave));
}

// Any key we stored before, else a new one. Keys are never replaced: each has its own id,
// so two processes that make one at once both keep theirs.
std::expected<ChiaveUtente, std::string> chiave_per_proteggere() {
  GError* e = nullptr;
  GList* voci = secret_password_search_sync(schema_della_chiave(),
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK), nullptr, &e, nullptr);
  ErroreGlib errore(e);
  if (errore) return std::unexpected("Secret Service: " + testo_di(errore.get()));
  std::optional<std::string> id_trovato;
  for (GList* v = voci; v != nullptr && !id_trovato; v = v->next) {
    GHashTable* attributi = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(v->data));
    // Copied into a std::string here, because the text belongs to the table released on the next
    // line.
    if (const auto* id = static_cast<const char*>(g_hash_table_lookup(attributi, "chiave")); id != nullptr) id_trovato = id;
    g_hash_table_unref(attributi);
  }
  g_list_free_full(voci, g_object_unref);
  ChiaveUtente out;
  if (id_trovato) {
    auto id = from_hex_fixed<kIdSegreto>(*id_trovato);
    // An id that is not 16 bytes of hex counts as no key: it would not fit a blob, so a new key is
    // made.
    auto chiave = id ? cerca(*id_trovato) : std::expected<std::optional<SecretKey32>, std::string>(std::optional<SecretKey32>{});
    if (!chiave) return std::unexpected(chiave.error());
    if (id && *chiave) {
      out.id = *id;
      out.chiave = std::move(**chiave);
      return out;
    }
  }
  system_random().fill(out.id);
  system_random().fill(out.chiave.mut());
  auto id_hex = to_hex(out.id);
  auto segreto = to_hex_secret(out.chiave.view());
  GError* e2 = nullptr;
  std::string etichetta(kNomeNelPortachiavi);
  bool scritta = secret_password_store_sync(schema_della_chiave(), SECRET_COLLECTION_DEFAULT, etichetta.c_str(),
                                            segreto.c_str(), nullptr, &e2, "chiave", id_hex.c_str(), nullptr);
  ErroreGlib errore2(e2);
  // A key the keyring did not take is not handed out: a blob sealed under it could not be opened
  // again.
  if (!scritta) return std::unexpected("Secret Service: " + testo_di(errore2.get()));
  return out;
}

}  // namespace

bool Portachiavi::bus_di_sessione() {
  const char* indirizzo = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (indirizzo != nullptr && *indirizzo != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // With /run/user/1000 this looks for /run/user/1000/bus; the error code keeps a failed look from
  // throwing.
  return runtime != nullptr && *runtime != '\0' && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

bool Portachiavi::disponibile() {
  if (!bus_di_sessione()) return false;
  GError* e = nullptr;
  auto* aperto = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &e);
  ErroreGlib errore(e);
  if (aperto == nullptr) return false;
  // A keyring must answer: a bus without the service fails here.
  GError* e2 = nullptr;
  // An empty list is still an answer, and only an error counts as no keyring. Without the unlock
  // flag, this test does not ask to open a locked one.
  GList* voci = secret_password_search_sync(schema_della_chiave(), SECRET_SEARCH_NONE, nullptr, &e2, nullptr);
  ErroreGlib errore2(e2);
  g_list_free_full(voci, g_object_unref);
  g_object_unref(aperto);
  return !errore2;
}

Riparo Portachiavi::riparo_del_blob(ByteView blob) {
  return blob.size() > kMagiaSegreto.size() && std::equal(kMagiaSegreto.begin(), kMagiaSegreto.end(), blob.begin())
             ? Riparo::SecretService
             : Riparo::Ignoto;
}

std::expected<Bytes, std::string> Portachiavi::proteggi(ByteView chiaro) {
  auto chiave = chiave_per_proteggere();
  if (!chiave) return std::unexpected(chiave.error());
  // Fresh for each blob, since one key seals many and an AEAD nonce must not repeat under the same
  // key.
  auto nonce = system_random().array<kNonceSegreto>();
  ByteWriter out;
  out.bytes(as_bytes(kMagiaSegreto)).bytes(chiave->id).bytes(nonce);
  out.bytes(crypto::aead_seal(chiave->chiave.expose(), nonce, as_bytes(kEtichettaSegreto), chiaro));
  return out.finish();
}

std::expected<SecretBytes, std::string> Portachiavi::svela(ByteView blob) {
  ByteReader in(blob);
  auto magia = in.take(kMagiaSegreto.size());
  auto id = in.array<kIdSegreto>();
  auto nonce = in.array<kNonceSegreto>();
  if (!magia || !id || !nonce) return std::unexpected("Secret Service: il blob e' troncato");
  auto chiave = cerca(to_hex(*id));
  if (!chiave) return std::unexpected(chiave.error());
  if (!*chiave) {
    return std::unexpected(fmt::format(
        "Secret Service: la chiave {} non c'e' nel portachiavi di questa sessione: il blob viene da un altro PC o da un altro utente",
        to_hex(*id)));
  }
  auto chiaro = crypto::aead_open((*chiave)->expose(), *nonce, as_bytes(kEtichettaSegreto), in.rest());
  if (!chiaro) return std::unexpected("Secret Service: il blob non si apre con la chiave del portachiavi: e' guasto");
  SecretBytes out(chiaro->begin(), chiaro->end());
  // The plaintext has been copied out by now, so the buffer it was opened in is wiped before it is
  // freed.
  secure_wipe(chiaro->data(), chiaro->size());
  return out;
}

}  // namespace qv::desktop
