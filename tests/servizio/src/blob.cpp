// Blobs, whole and in pieces.
#include <charconv>

#include <fmt/format.h>

#include "comune.hpp"
#include "corpi.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/servizio/controlli.hpp"

namespace qv::servizio {
namespace {

// 256 MiB for each account, charged against `byte_usati`.
constexpr std::uint64_t kQuota = 256ull << 20;
constexpr std::uint64_t kDurataApertura = 86'400'000;

std::optional<protocol::DurataBlob> durata(std::string_view nome) {
  using enum protocol::DurataBlob;
  // Compares against the protocol's own names, so the spelling of each duration lives in one
  // place.
  for (const auto d : {UnOra, UnGiorno, SetteGiorni, TrentaGiorni}) {
    if (protocol::durata_blob_name(d) == nome) return d;
  }
  return std::nullopt;
}

std::string nuovo_gettone() {
  Key32 casuale;
  system_random().fill(casuale);
  return to_hex(casuale);
}

Risposta blob_sconosciuto() { return rifiuto(404, "blob_sconosciuto", "blob sconosciuto"); }
Risposta gettone_sbagliato() { return rifiuto(401, "gettone_sbagliato", "gettone di caricamento sbagliato"); }

Risposta ricevuto(std::uint64_t n) { return {200, fmt::format(R"({{"ricevuto":{}}})", n)}; }

// The open upload that the token names.
BlobServito* caricamento(Dati& d, const std::string& id, std::string_view gettone) {
  const auto it = d.blob.find(id);
  // An empty token marks a blob that is closed. It is tested on its own because a request without
  // the header arrives here with an empty token, which would otherwise match every closed blob.
  if (it == d.blob.end() || it->second.gettone.empty() || it->second.gettone != gettone) return nullptr;
  // Marked as changed here, before the caller touches it, so the callers that write pieces or
  // close the blob do not mark it themselves.
  d.blob_cambiato(id);
  return &it->second;
}

void rilascia(Dati& d, const std::string& id) {
  const auto it = d.blob.find(id);
  if (it == d.blob.end()) return;
  if (AccountServito* proprietario = d.trova(it->second.proprietario)) {
    // Gives back the declared size, which is what was charged, however many bytes arrived. The min
    // keeps the unsigned counter from wrapping: 10 used and 25 declared leave 0.
    proprietario->byte_usati -= std::min(proprietario->byte_usati, it->second.dichiarato);
  }
  d.blob.erase(it);
  d.blob_cambiato(id);
}

std::optional<std::uint64_t> numero(const Richiesta& r, std::string_view nome) {
  const auto testo = r.parametro(nome).value_or("");
  std::uint64_t n = 0;
  const auto [fine, errore] = std::from_chars(testo.data(), testo.data() + testo.size(), n);
  // The whole text must be a number that fits: "12x", "-1", an empty value and one too large for
  // 64 bits all give none, just as a missing parameter does.
  if (testo.empty() || errore != std::errc() || fine != testo.data() + testo.size()) return std::nullopt;
  return n;
}

}  // namespace

Risposta carica_blob(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::UploadBlobRequest>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  const auto dati = from_hex(corpo->ciphertext_hex);
  if (!dati) return rifiuto(400, "richiesta_illeggibile", "ciphertext_hex non esadecimale");
  const auto testo = protocol::upload_blob_transcript(corpo->id, corpo->address, *dati);
  if (!testo) return rifiuto(400, "richiesta_illeggibile", testo.error().text());
  if (!firmato_da_un_dispositivo(*account, *testo, corpo->proof)) return firma_non_valida();
  if (d.blob.contains(corpo->id)) return rifiuto(409, "blob_esistente", "un blob con questo identificativo esiste gia");
  if (account->byte_usati + dati->size() > kQuota) {
    return rifiuto(413, "quota_allegati_esaurita", "quota di allegati esaurita");
  }
  account->byte_usati += dati->size();
  // Stored with an empty token, so a blob sent whole is closed and readable at once. Its declared
  // size is its real one, so rilascia returns exactly what was charged.
  d.blob.emplace(corpo->id, BlobServito{corpo->address, *dati, {}, dati->size(), std::nullopt});
  d.blob_mai_tenuti.emplace(corpo->id, dati->size());
  d.blob_cambiato(corpo->id);
  return come_json(protocol::UploadBlobResponse{corpo->id, account->byte_usati, kQuota, std::nullopt});
}

Risposta apri_blob(Dati& d, const Richiesta& r) {
  auto corpo = leggi<protocol::ApriBlobRequest>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  std::optional<protocol::DurataBlob> quanto;
  if (corpo->durata) {
    quanto = durata(*corpo->durata);
    if (!quanto) return rifiuto(400, "richiesta_illeggibile", "durata sconosciuta");
  }
  const Bytes testo = protocol::blob_apertura_transcript(corpo->id, corpo->address, corpo->dichiarato, quanto);
  if (!firmato_da_un_dispositivo(*account, testo, corpo->proof)) return firma_non_valida();
  // Opening again is how a client resumes: the same owner and declared size, on an upload still
  // open, get the same token and the count of bytes held, with no second charge. Anything else
  // under that id is a conflict.
  if (const auto it = d.blob.find(corpo->id); it != d.blob.end()) {
    auto& blob = it->second;
    if (blob.proprietario != corpo->address || blob.gettone.empty() || blob.dichiarato != corpo->dichiarato) {
      return rifiuto(409, "blob_esistente", "un blob con questo identificativo esiste gia");
    }
    return come_json(protocol::ApriBlobResponse{blob.gettone, blob.dati.size(), blob.scade_alle_ms});
  }
  if (account->byte_usati + corpo->dichiarato > kQuota) {
    return rifiuto(413, "quota_allegati_esaurita", "quota di allegati esaurita");
  }
  // The whole declared size is charged at opening, before any byte arrives, so the pieces need no
  // quota check of their own.
  account->byte_usati += corpo->dichiarato;
  const std::uint64_t scade = d.ora() + kDurataApertura;
  BlobServito blob{corpo->address, {}, nuovo_gettone(), corpo->dichiarato, scade};
  // Copied because the blob, token included, is moved into the map on the next line.
  const std::string gettone = blob.gettone;
  d.blob.emplace(corpo->id, std::move(blob));
  d.blob_mai_tenuti.emplace(corpo->id, corpo->dichiarato);
  d.blob_cambiato(corpo->id);
  return come_json(protocol::ApriBlobResponse{gettone, 0, scade});
}

Risposta pezzo_di_blob(Dati& d, const Richiesta& r, const std::string& id) {
  BlobServito* blob = caricamento(d, id, r.intestazione("x-qv-gettone").value_or(""));
  if (!blob) return gettone_sbagliato();
  const auto letto = numero(r, "offset");
  if (!letto) return rifiuto(400, "richiesta_illeggibile", "offset mancante o non numerico");
  const std::uint64_t offset = *letto;
  // A piece may start again inside what is held (a resent piece), never beyond it.
  if (offset > blob->dati.size()) {
    return rifiuto(409, "pezzo_fuori_posto",
                   fmt::format("il pezzo comincia a {} ma il servizio ha ricevuto {} byte", offset, blob->dati.size()));
  }
  if (offset + r.corpo.size() > blob->dichiarato) {
    return rifiuto(413, "oltre_il_dichiarato", "il pezzo va oltre la dimensione dichiarata");
  }
  // Cuts back to the offset before appending, so a resent piece replaces what followed it. With 50
  // bytes held, a piece of 10 at offset 30 leaves 40.
  blob->dati.resize(offset);
  const ByteView pezzo = as_bytes(r.corpo);
  blob->dati.insert(blob->dati.end(), pezzo.begin(), pezzo.end());
  return ricevuto(blob->dati.size());
}

Risposta pezzo_tagliato(Dati& d, const Richiesta& r, const std::string& id, const Controlli& c) {
  BlobServito* blob = caricamento(d, id, r.intestazione("x-qv-gettone").value_or(""));
  const auto offset = numero(r, "offset");
  if (blob && offset && *offset <= blob->dati.size()) {
    // The cut is a position in the blob, not in the piece: for 50 bytes at offset 100, a cut at
    // 120 keeps the first 20 and answers 503. The client can then resume from 120.
    if (const auto taglio = c.prendi_taglio(*offset, *offset + r.corpo.size())) {
      blob->dati.resize(*offset);
      const ByteView pezzo = as_bytes(r.corpo).first(*taglio - *offset);
      blob->dati.insert(blob->dati.end(), pezzo.begin(), pezzo.end());
      return rifiuto(503, "interrotto", "il pezzo si e interrotto a meta");
    }
  }
  // With no cut to make, or with a bad token or offset, the ordinary path does the work and gives
  // the proper refusal.
  return pezzo_di_blob(d, r, id);
}

Risposta pezzo_da_scaricare(Dati& d, const Richiesta& r, const std::string& id) {
  const auto it = d.blob.find(id);
  if (it == d.blob.end() || !it->second.gettone.empty()) return blob_sconosciuto();
  const auto offset = numero(r, "offset");
  const auto quanti = numero(r, "len");
  if (!offset || !quanti) return rifiuto(400, "richiesta_illeggibile", "offset o len mancante o non numerico");
  const Bytes& dati = it->second.dati;
  if (*offset >= dati.size()) return rifiuto(416, "fuori_dal_blob", "il pezzo comincia oltre la fine del blob");
  // Limits the length to what remains, so a long `len` gives a short piece: 100 bytes, offset 90
  // and len 50 end at 100. Subtracting first also avoids overflow in offset plus len.
  const std::size_t fine = *offset + std::min<std::uint64_t>(*quanti, dati.size() - *offset);
  return {200, std::string(dati.begin() + static_cast<std::ptrdiff_t>(*offset), dati.begin() + static_cast<std::ptrdiff_t>(fine)),
          "application/octet-stream"};
}

Risposta chiudi_blob(Dati& d, const Richiesta& r, const std::string& id) {
  auto corpo = leggi<protocol::TokenBody>(r.corpo);
  if (!corpo) return corpo.error();
  BlobServito* blob = caricamento(d, id, corpo->gettone);
  if (!blob) return gettone_sbagliato();
  if (blob->dati.size() != blob->dichiarato) {
    return rifiuto(409, "blob_incompleto",
                   fmt::format("ricevuti {} byte dei {} dichiarati", blob->dati.size(), blob->dichiarato));
  }
  // Clearing the token is what closes the upload: from here on the blob can be downloaded, and
  // pieces, cancelling and a second close are refused with 401.
  blob->gettone.clear();
  return vuoto();
}

Risposta annulla_blob(Dati& d, const Richiesta& r, const std::string& id) {
  auto corpo = leggi<protocol::TokenBody>(r.corpo);
  if (!corpo) return corpo.error();
  // The token alone is enough, but only while the upload is open; a closed blob goes through
  // cancella_blob, with a device's signature.
  if (!caricamento(d, id, corpo->gettone)) return gettone_sbagliato();
  rilascia(d, id);
  return vuoto();
}

Risposta cancella_blob(Dati& d, const Richiesta& r, const std::string& id) {
  auto corpo = leggi<protocol::CancellaBlobRequest>(r.corpo);
  if (!corpo) return corpo.error();
  AccountServito* account = d.trova(corpo->address);
  if (!account) return account_sconosciuto();
  if (!firmato_da_un_dispositivo(*account, protocol::blob_cancella_transcript(id, corpo->address), corpo->proof)) {
    return firma_non_valida();
  }
  const auto it = d.blob.find(id);
  if (it == d.blob.end()) return blob_sconosciuto();
  // The signature shows only that the request comes from the address it names, so the blob's owner
  // must still be compared with that address.
  if (it->second.proprietario != corpo->address) return rifiuto(403, "blob_altrui", "il blob e di un altro account");
  rilascia(d, id);
  return vuoto();
}

Risposta scarica_blob(Dati& d, const std::string& id) {
  const auto it = d.blob.find(id);
  // An upload still open is answered as unknown, so nobody reads a partial blob.
  if (it == d.blob.end() || !it->second.gettone.empty()) return blob_sconosciuto();
  return {200, fmt::format(R"({{"ciphertext_hex":"{}"}})", to_hex(it->second.dati))};
}

}  // namespace qv::servizio
