#include "qv/client/invio/invio_media.hpp"

#include <algorithm>

#include "qv/client/allegati/caricamenti.hpp"
#include "qv/client/allegati/contesto.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/invio/ingresso.hpp"
#include "qv/crypto/expected.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

bool is_blank(std::string_view testo) {
  return std::all_of(testo.begin(), testo.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

std::optional<Caricato> peek_finished_upload(Engine& engine, std::uint64_t numero) {
  auto c = engine.caricamenti.lock();
  const auto it = c->pronti.find(numero);
  if (it == c->pronti.end()) return std::nullopt;
  return it->second;
}

// A voice note or a sticker whose send fails leaves nothing behind.
boost::asio::awaitable<Esito<std::string>> send_or_release(std::shared_ptr<Engine> engine, std::string username,
                                                          std::uint64_t numero, CorpoDelCaricato corpo) {
  auto inviato = co_await send_claimed_upload(engine, std::move(username), numero, std::move(corpo));
  if (!inviato) co_await settle_attachment_upload(engine, numero);
  co_return inviato;
}

}  // namespace

boost::asio::awaitable<Esito<std::string>> send_claimed_upload(std::shared_ptr<Engine> engine, std::string username,
                                                              std::uint64_t numero, CorpoDelCaricato corpo) {
  QV_CO_TRY(auto caricato, claim_upload_entry(engine->caricamenti, numero, username, 0));
  const protocol::AttachmentRef ref = caricato.allegato;
  release_ready_upload_record(*engine, ref.id);
  register_waiting_upload(*engine, numero, caricato);
  SendRequest richiesta{SendTarget{SendTarget::ByName{username}}, corpo(ref), ref};
  auto inviato = co_await send_to_peer(engine, std::move(richiesta));
  settle_claimed_upload(*engine, numero, caricato, inviato.has_value());
  if (!inviato) forget_upload(*engine, ref.id);
  if (inviato && ref.visioni && !upload_holds_token(*engine, ref.id)) remove_media_file(engine->media, ref.id);
  co_return inviato;
}

boost::asio::awaitable<Esito<std::string>> send_uploaded_attachment(std::shared_ptr<Engine> engine, std::string username,
                                                                   std::string didascalia, std::uint64_t numero,
                                                                   std::optional<std::string> reply_to) {
  if (auto pronto = peek_finished_upload(*engine, numero); pronto && pronto->allegato.visioni && !is_blank(didascalia)) {
    co_return std::unexpected(errore<Codice::backup>("una foto a vista limitata parte senza didascalia"));
  }
  CorpoDelCaricato corpo = [&](const protocol::AttachmentRef& ref) { return B{B::Attachment{didascalia, ref, reply_to}}; };
  co_return co_await send_claimed_upload(engine, std::move(username), numero, std::move(corpo));
}

boost::asio::awaitable<Esito<std::string>> send_voice_note(std::shared_ptr<Engine> engine, std::string username,
                                                          NotaVocale nota) {
  QV_CO_TRY(auto contesto, attachment_context(*engine));
  UploadRequest richiesta{std::move(nota.registrazione), Destinazione{TipoDestinazione::peer, username}, "vocale",
                          nota.mime, false, true, false};
  QV_CO_TRY(auto caricato, co_await upload_attachment(contesto->ctx, std::move(richiesta)));
  const auto voce = nota.voce;
  const auto reply_to = nota.reply_to;
  CorpoDelCaricato corpo = [voce, reply_to](const protocol::AttachmentRef& ref) {
    protocol::AttachmentRef con_voce = ref;
    con_voce.voice = voce;
    return B{B::Attachment{std::string(), std::move(con_voce), reply_to}};
  };
  co_return co_await send_or_release(engine, std::move(username), caricato.numero, std::move(corpo));
}

boost::asio::awaitable<Esito<std::string>> send_sticker(std::shared_ptr<Engine> engine, std::string username,
                                                       std::filesystem::path immagine, std::optional<std::string> emoji,
                                                       bool park_now) {
  UploadRequest richiesta{std::move(immagine), Destinazione{TipoDestinazione::peer, username}, "sticker", "image/png",
                          false, true, park_now};
  QV_CO_TRY(auto caricato, co_await upload_for_destination(engine, std::move(richiesta)));
  CorpoDelCaricato corpo = [emoji](const protocol::AttachmentRef& ref) { return B{B::Sticker{ref, emoji}}; };
  co_return co_await send_or_release(engine, std::move(username), caricato.numero, std::move(corpo));
}

}  // namespace qv::client
