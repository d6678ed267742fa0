/*
 * Answers a request for a registered media item with a status, headers and, for GET, the bytes.
 * The handle in the path is looked up in the registry, and the content then comes from the
 * registry or from an access function of the kind of media_access_check. After that the entry is
 * looked up once more, the bytes give the type, and for audio and video parse_byte_range picks the
 * part to send. The registry's servizio lock is held only while the content is fetched.
 */
#include "media/schema_media.hpp"

#include <charconv>

#include "nucleo/client_aperto.hpp"
#include "media/media_di_gruppo.hpp"
#include "media/tipo_dei_media.hpp"
#include "nucleo/nucleo.hpp"
#include "nucleo/sfondo.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/sfondi.hpp"

namespace qv::desktop {
namespace {

std::string_view trim_spaces(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// The whole text must be one decimal number. from_chars takes no sign for an unsigned value, so
// one leading plus is removed by hand: "+12" gives 12, while "12x", "-1" and a value past 64 bits
// give nothing.
std::optional<std::uint64_t> scheme_number(std::string_view t) {
  if (t.starts_with('+')) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [fine, errore] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (errore != std::errc{} || fine != t.data() + t.size()) return std::nullopt;
  return n;
}

bool is_handle_path(std::string_view p) {
  if (p.size() != 33 || p[0] != '/') return false;
  for (const char c : p.substr(1)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_visible_ascii(std::string_view t) {
  for (const char c : t) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 32 && u <= 126))) return false;
  }
  return true;
}

void add(guscio::RispostaSchema& r, std::string nome, std::string valore) {
  r.intestazioni.emplace_back(std::move(nome), std::move(valore));
}

}  // namespace

// Tutto means the header is ignored, Fuori that it cannot be met, Pezzo the part to send. With
// totale 1000, "bytes=200-" gives 200 to 999, "bytes=900-5000" is cut to 900 to 999, "bytes=-300"
// gives 700 to 999, and "bytes=500-400" is Fuori.
Intervallo parse_byte_range(std::optional<std::string_view> intestazione, std::uint64_t totale) {
  if (!intestazione) return Tutto{};
  const auto testo = trim_spaces(*intestazione);
  if (testo.size() <= 5 || !testo.starts_with("bytes=")) return Tutto{};
  const auto resto = testo.substr(6);
  // Several ranges would need a multipart answer, which nothing here builds.
  if (resto.find(',') != std::string_view::npos) return Fuori{};
  const auto trattino = resto.find('-');
  if (trattino == std::string_view::npos) return Fuori{};
  const auto testo_inizio = trim_spaces(resto.substr(0, trattino));
  const auto testo_fine = trim_spaces(resto.substr(trattino + 1));
  // Keeps the subtraction from wrapping when the item is empty; no Pezzo can come out in that
  // case, as both forms below refuse a totale of 0.
  const std::uint64_t ultimo = totale == 0 ? 0 : totale - 1;
  if (!testo_inizio.empty()) {
    const auto inizio = scheme_number(testo_inizio);
    if (!inizio) return Fuori{};
    std::uint64_t fine = ultimo;
    if (!testo_fine.empty()) {
      const auto chiesta = scheme_number(testo_fine);
      if (!chiesta) return Fuori{};
      fine = std::min(*chiesta, ultimo);
    }
    if (*inizio < totale && fine >= *inizio) return Pezzo{*inizio, fine};
    return Fuori{};
  }
  if (testo_fine.empty()) return Fuori{};
  const auto n = scheme_number(testo_fine);
  if (!n || totale == 0 || *n == 0) return Fuori{};
  // A suffix longer than the item means all of it: 5000 asked of 1000 starts at 0, where the
  // subtraction would wrap.
  return Pezzo{*n > totale ? 0 : totale - *n, ultimo};
}

// nosniff holds the webview to the declared type, no-store keeps the plaintext out of its cache,
// and the sandbox policy stops scripts if an item is opened as a document.
guscio::RispostaSchema media_response_headers(int stato) {
  guscio::RispostaSchema r;
  r.stato = stato;
  add(r, "x-content-type-options", "nosniff");
  add(r, "cache-control", "no-store");
  add(r, "content-security-policy", "sandbox");
  return r;
}

guscio::RispostaSchema empty_media_response(int stato) {
  auto r = media_response_headers(stato);
  add(r, "content-length", "0");
  return r;
}

std::optional<Bytes> media_access_check(const Nucleo* nucleo, const VoceMedia& voce) {
  if (nucleo == nullptr) return std::nullopt;
  auto aperto = open_facade_client(*nucleo);
  if (!aperto) return std::nullopt;
  auto& client = aperto->client;
  const auto riga = static_cast<std::int64_t>(voce.tipo.carico);
  std::optional<Bytes> chiaro;
  switch (voce.tipo.genere) {
    case GenereDiVoce::Sticker:
      // Sticker bytes come from the registry, where media_scheme_request takes them without
      // calling its access function.
      return std::nullopt;
    case GenereDiVoce::Sfondo: {
      std::optional<std::string_view> chi;
      // An empty ambito leaves chi unset. Otherwise a "group:" prefix is cut, so "group:ab" asks
      // for "ab", and a scope without the prefix goes through as it is.
      std::string_view ambito = voce.ambito;
      if (ambito.starts_with("group:")) ambito.remove_prefix(6);
      if (!voce.ambito.empty()) chi = ambito;
      auto salvato = client::wallpaper(client, chi);
      if (!salvato || !*salvato) return std::nullopt;
      return wallpaper_photo_from_stored(ByteView(**salvato));
    }
    case GenereDiVoce::AnteprimaDelLink:
      if (auto letto = client::message_preview_image_plaintext(client, riga)) chiaro = std::move(*letto);
      return chiaro;
    case GenereDiVoce::ImmagineDelGruppo: {
      // The group's image as it stands now: the registry keeps one handle per image.
      if (!voce.ambito.starts_with("group:")) return std::nullopt;
      if (auto letto = group_image_bytes(*nucleo, std::string_view(voce.ambito).substr(6))) chiaro = std::move(*letto);
      return chiaro;
    }
    case GenereDiVoce::MessaggioDiGruppo:
    case GenereDiVoce::AllegatoDiGruppo:
      if (!voce.ambito.starts_with("group:")) return std::nullopt;
      if (auto letto = group_attachment_bytes(*nucleo, std::string_view(voce.ambito).substr(6), riga)) chiaro = std::move(*letto);
      return chiaro;
    case GenereDiVoce::Messaggio:
    case GenereDiVoce::Allegato:
      if (auto letto = client::message_attachment_plaintext(client, riga)) chiaro = std::move(*letto);
      return chiaro;
  }
  return std::nullopt;
}

guscio::RispostaSchema media_scheme_request(const RichiestaMedia& richiesta, RegistroMedia* gestito,
                                            const AccessoAiMedia& accesso, const std::function<std::uint64_t()>& adesso_ms) {
  std::shared_ptr<RegistroMedia> vuoto;
  RegistroMedia* registro = richiesta.principale ? gestito : nullptr;
  // vuoto is declared outside this block because registro points into it until the end of the
  // call.
  if (registro == nullptr) {
    vuoto = new_registro(nullptr);
    registro = vuoto.get();
  }
  const bool testa = richiesta.metodo == "HEAD";
  if (!testa && richiesta.metodo != "GET") return empty_media_response(405);
  if (!is_handle_path(richiesta.percorso)) return empty_media_response(404);
  const auto maniglia = std::string_view(richiesta.percorso).substr(1);
  const auto voce = registro_media_entry(*registro, maniglia, adesso_ms());
  // Attachment entries can be in the registry but are not shown through the scheme; the answer is
  // the same as for an unknown handle.
  if (!voce || voce->tipo.genere == GenereDiVoce::Allegato || voce->tipo.genere == GenereDiVoce::AllegatoDiGruppo) {
    return empty_media_response(404);
  }
  ContenutoMedia contenuto;
  {
    // One request at a time fetches content, so a second one for the same item waits and can find
    // it in the cache instead of reading it again.
    std::lock_guard servizio(registro->servizio);
    if (voce->tipo.genere == GenereDiVoce::Sticker) {
      auto immagine = registro_sticker_content(*registro, static_cast<std::uint32_t>(voce->tipo.carico));
      if (!immagine) return empty_media_response(404);
      contenuto = std::move(*immagine);
    } else if (auto in_cache = registro_cached_content(*registro, maniglia, *voce, adesso_ms())) {
      contenuto = std::move(*in_cache);
    } else {
      auto chiaro = accesso(*voce);
      if (!chiaro) return empty_media_response(404);
      contenuto = new_contenuto(std::move(*chiaro));
      registro_cache_content(*registro, maniglia, *voce, contenuto, adesso_ms());
    }
  }
  // Fetching can take a while. If the handle has meanwhile been removed or names something else,
  // the bytes in hand are not sent.
  const auto ancora = registro_media_entry(*registro, maniglia, adesso_ms());
  if (!ancora || !(*ancora == *voce)) return empty_media_response(404);

  const auto tipo = sniff_media_type(*contenuto);
  const bool riproducibile = tipo.starts_with("audio/") || tipo.starts_with("video/");
  const std::uint64_t totale = contenuto->size();
  Intervallo intervallo = Tutto{};
  // Anything but audio and video is sent whole whatever Range says, and a header with control or
  // non-ASCII characters counts as absent.
  if (riproducibile && richiesta.range && is_visible_ascii(*richiesta.range)) {
    intervallo = parse_byte_range(*richiesta.range, totale);
  }
  if (std::holds_alternative<Fuori>(intervallo)) {
    auto r = media_response_headers(416);
    add(r, "content-range", "bytes */" + std::to_string(totale));
    add(r, "content-length", "0");
    return r;
  }
  std::uint64_t inizio = 0, fine = totale == 0 ? 0 : totale - 1;
  const auto* pezzo = std::get_if<Pezzo>(&intervallo);
  if (pezzo != nullptr) {
    inizio = pezzo->inizio;
    fine = pezzo->fine;
  }
  // Both ends are inclusive, so 200 to 299 is 100 bytes. An empty item has no Pezzo, and the same
  // formula would give it one byte; hence totale.
  const std::uint64_t lunghezza = pezzo != nullptr ? fine - inizio + 1 : totale;
  try {
    auto r = media_response_headers(pezzo != nullptr ? 206 : 200);
    r.mime = std::string(tipo);
    add(r, "content-type", std::string(tipo));
    add(r, "content-length", std::to_string(lunghezza));
    if (riproducibile) add(r, "accept-ranges", "bytes");
    if (pezzo != nullptr) {
      add(r, "content-range", "bytes " + std::to_string(inizio) + "-" + std::to_string(fine) + "/" + std::to_string(totale));
    }
    // HEAD gets the headers a GET would, the length included, but no body.
    if (!testa) r.corpo.assign(contenuto->begin() + static_cast<std::ptrdiff_t>(inizio),
                               contenuto->begin() + static_cast<std::ptrdiff_t>(inizio + lunghezza));
    return r;
  } catch (const std::bad_alloc&) {
    return empty_media_response(500);
  }
}

}  // namespace qv::desktop
