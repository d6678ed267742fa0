/*
 * Answers a path of the application's scheme from the embedded table: the entry is found by binary
 * search and decompressed, and anything that fails becomes a 404. Both policies are set before the
 * lookup, so the 404 carries them too.
 */
#include "sistema/guscio/servitore.hpp"

#include <algorithm>

#include <brotli/decode.h>

#include "qv/regole/testo/caratteri.hpp"
#include "sistema/guscio/tabella.hpp"

namespace qv::desktop::guscio {

std::string content_security_policy() {
  std::string script_src = "'self'";
  for (const auto impronta : script_hashes()) {
    // The space keeps the sources apart: one hash gives "'self' 'sha256-...'".
    script_src += ' ';
    script_src += impronta;
  }
  return "default-src 'self'; script-src " + script_src +
         "; style-src 'self'; img-src 'self' blob: morvane-media:; media-src 'self' blob: morvane-media:; "
         "connect-src 'none'; font-src 'self'; object-src 'none'; base-uri 'none'; child-src 'none'; "
         "form-action 'none'; frame-ancestors 'none'; frame-src 'none'; manifest-src 'none'; worker-src 'none'";
}

void set_permissions_policy(RispostaSchema& risposta, std::string_view valore) {
  // Header names ignore case, so a "permissions-policy" set earlier must go too, or the response
  // would carry two.
  std::erase_if(risposta.intestazioni,
                [](const auto& h) { return regole::ascii_lower(h.first) == "permissions-policy"; });
  risposta.intestazioni.emplace_back("Permissions-Policy", std::string(valore));
}

std::optional<Bytes> decompress_brotli(std::span<const std::uint8_t> compresso, std::size_t dimensione) {
  Bytes chiaro(dimensione);
  std::size_t fuori = dimensione;
  // `fuori` goes in as the room available and comes back as the bytes written. With 100 declared,
  // a stream of 90 fails the size check and one of 110 fails in the decoder.
  if (BrotliDecoderDecompress(compresso.size(), compresso.data(), &fuori, chiaro.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      fuori != dimensione) {
    return std::nullopt;
  }
  return chiaro;
}

RispostaSchema serve_embedded(std::string_view percorso) {
  if (percorso.empty() || percorso == "/") percorso = "/index.html";
  RispostaSchema risposta;
  risposta.intestazioni = {{"Content-Security-Policy", content_security_policy()}};
  set_permissions_policy(risposta, kPermissionsPolicy);
  const auto tabella = embedded_files();
  const auto file = std::ranges::lower_bound(tabella, percorso, {}, &FileIncorporato::percorso);
  std::optional<Bytes> corpo;
  // The search gives the first entry not below the path, which for a missing path is its neighbour
  // or the end, hence the comparison.
  if (file != tabella.end() && file->percorso == percorso) corpo = decompress_brotli(file->brotli, file->dimensione);
  if (!corpo) {
    risposta.stato = 404;
    risposta.mime = "text/plain";
    const std::string_view testo = "non trovato";
    risposta.corpo.assign(testo.begin(), testo.end());
    return risposta;
  }
  risposta.mime = std::string(file->mime);
  risposta.corpo = std::move(*corpo);
  return risposta;
}

}  // namespace qv::desktop::guscio
