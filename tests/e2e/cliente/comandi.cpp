/*
 * Reads a command line, runs the matching action on the client and formats the answer, and formats
 * client events as lines too. leggi_comando splits off the name, esegui finds it in the table
 * built by azioni, and the action consumes its own copy of the remaining text with parola. An
 * action answers with text or a client error; malformed arguments may also leave it as an
 * exception, and esegui turns each outcome into a line starting with "ok" or "errore", with
 * listing rows placed before it. Uscita::riga writes lines whole under a mutex.
 */
#include "comandi.hpp"
#include "archivi.hpp"
#include "foglio.hpp"
#include "semina.hpp"
#include "chiamate.hpp"
#include "gruppi.hpp"
#include "orologio_spostabile.hpp"
#include "reazioni.hpp"
#include "storie.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "qv/client/client.hpp"
#include "qv/client/diretto/consegna_diretta.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/client/facciata/messaggi.hpp"
#include "qv/client/facciata/modifiche.hpp"
#include "qv/client/facciata/profilo.hpp"
#include "qv/client/facciata/riservatezza.hpp"
#include "qv/client/facciata/salva_con_nome.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/protocol/nomi_e_link/collegamento.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/client/engine.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::e2e {

// Cuts the first word off the caller's string: "uno due tre" returns "uno" and leaves "due tre".
// Without a space the whole string is returned and nothing is left. Two spaces in a row yield an
// empty word, and so does an empty string, so a missing argument shows up as empty text rather
// than as an error.
std::string parola(std::string& argomenti) {
  const auto spazio = argomenti.find(' ');
  std::string out = argomenti.substr(0, spazio);
  argomenti = spazio == std::string::npos ? std::string() : argomenti.substr(spazio + 1);
  return out;
}

// Reads the system clock directly, so moving the client's clock with "orologio-avanti" does not
// change this value.
std::uint64_t adesso_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Takes the first word off the arguments and gives the key to send with. An address that has a
// conversation becomes that conversation's chiave_invio; a word that is not an address, an address
// without a conversation, or a failed listing gives the word back unchanged, leaving the client
// call to judge it.
std::string destinatario(client::Client& client, std::string& argomenti) {
  std::string peer = parola(argomenti);
  if (!protocol::parse_address(peer)) return peer;
  auto elenco = client::conversations(client);
  if (!elenco) return peer;
  const auto it = std::ranges::find(*elenco, peer, &client::ConversationSummary::peer);
  return it == elenco->end() ? peer : it->chiave_invio;
}

namespace {

using client::ClientError;

// A body on one line: backslashes and line ends escaped.
std::string su_una_riga(std::string_view testo) {
  std::string out;
  for (const char c : testo) {
    // Backslashes are doubled so the escapes can be undone without doubt: a line end becomes one
    // backslash and n, while a backslash already followed by n becomes two backslashes and n.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Brings differing client results to the one type the table wants. A success without a value
// becomes empty text, and any other value is converted explicitly to a string.
template <class T>
Esito come_testo(std::expected<T, ClientError> r) {
  if (!r) return std::unexpected(r.error());
  if constexpr (std::is_void_v<T>) {
    return std::string();
  } else {
    return std::string(*r);
  }
}

// Every row of the conversation, oldest first, page by page.
std::expected<std::vector<store::StoredMessage>, ClientError> storia_intera(client::Client& client,
                                                                            std::string_view peer) {
  std::vector<store::StoredMessage> righe;
  // No cursor on the first call, so reading starts from the newest page and moves back in time.
  std::optional<store::PageCursor> cursore;
  while (true) {
    auto pagina = client::messages_before(client, peer, cursore, 500);
    if (!pagina) return std::unexpected(pagina.error());
    // Only an empty page ends the loop. A history of 1200 rows takes pages of 500, 500 and 200,
    // then a fourth call that finds nothing.
    if (pagina->empty()) break;
    // Rows inside a page run from oldest to newest, so the front one marks the point before which
    // the next page must lie. Taking the back row instead would fetch much of the same page again.
    cursore = store::PageCursor{pagina->front().at_ms, pagina->front().id};
    // Each page is older than what is already gathered, so it goes in front: after rows 5 and 6, a
    // page with 3 and 4 gives 3, 4, 5, 6.
    righe.insert(righe.begin(), pagina->begin(), pagina->end());
  }
  return righe;
}

// The body stands last because it may contain spaces, so a reader can take everything after
// "corpo=" as its value. Attachment and expiry are shown only as present or absent, not by their
// content.
std::string riga_della_storia(const store::StoredMessage& m) {
  return fmt::format("riga id={} uscente={} uid={} stato={} modificato={} cancellato={} risposta={} allegato={} "
                     "scade={} sistema={} corpo={}",
                     m.id, m.outgoing ? 1 : 0, m.message.uid, m.state, m.message.edited ? 1 : 0,
                     m.message.deleted ? 1 : 0, m.message.reply_to.value_or("-"), m.message.attachment ? 1 : 0,
                     m.expires_at ? 1 : 0, m.message.sistema ? protocol::json::to_json(*m.message.sistema) : "-",
                     su_una_riga(m.message.body));
}

Esito storia(client::Client& client, std::string argomenti) {
  auto righe = storia_intera(client, parola(argomenti));
  if (!righe) return std::unexpected(righe.error());
  std::string out;
  for (const auto& m : *righe) out += riga_della_storia(m) + "\n";
  // The count follows the last newline, which is where esegui cuts the text; an empty history
  // gives just "0".
  return out + std::to_string(righe->size());
}

Esito salva(client::Client& client, std::string argomenti) {
  // The peer is used as written, without destinatario, because the history is read by conversation
  // and not by sending key.
  const std::string peer = parola(argomenti);
  const std::string uid = parola(argomenti);
  auto righe = storia_intera(client, peer);
  if (!righe) return std::unexpected(righe.error());
  // The command names a message by its uid but the save call wants the local row id, so the whole
  // history is read and searched for it. What remains in argomenti after the two words is the
  // destination path, which may therefore contain spaces.
  const auto it = std::find_if(righe->begin(), righe->end(), [&](const auto& m) { return m.message.uid == uid; });
  // This is returned as text, not as an error, so the driver prints "ok salva nessun_messaggio".
  if (it == righe->end()) return "nessun_messaggio";
  // As the user's save: straight from the sender's device when it can, else from the service.
  auto salvato = client::save_attachment_to_path(client, it->id, argomenti);
  if (!salvato) return std::unexpected(salvato.error());
  return std::to_string(salvato->salvato.consegnati);
}


Esito allega(client::Client& client, std::string argomenti) {
  const std::string peer = destinatario(client, argomenti);
  // The path is a single word and cannot contain spaces; whatever follows it is passed along when
  // the file is sent.
  const std::string percorso = parola(argomenti);
  // A JPEG goes as a picture, as a program that picked it would announce it; the rest as bytes.
  const std::string mime = percorso.ends_with(".jpg") ? "image/jpeg" : "application/octet-stream";
  // The upload has to finish first, since its result is what the send below refers to. If it
  // fails, nothing is sent.
  auto pronto = client::upload_file_blocking(client, percorso, mime, peer, false);
  if (!pronto) return std::unexpected(pronto.error());
  return client::send_uploaded_blocking(client, peer, argomenti, *pronto, std::nullopt);
}

// What a phone hands the account's other devices when someone writes to it first: its copy
// of the message received, naming the writer's address and the user name it came under.
// Answers how many devices the copy was handed to.
Esito copia_ricevuta(client::Client& client, std::string argomenti) {
  std::string indirizzo = parola(argomenti);
  std::string nome = parola(argomenti);
  // The received text is built as a body of its own and then placed inside the Sync body, together
  // with a fresh random identifier, so running the command twice makes two different copies.
  protocol::MessageBody testo{protocol::MessageBody::Text{std::move(argomenti), {}, {}, {}, {}}};
  protocol::MessageBody copia{protocol::MessageBody::Sync{std::move(indirizzo), std::move(nome), Uuid::random().text(),
                                                         std::move(testo), adesso_ms(), false}};
  // The client call is asynchronous; block_on waits for it here, so the count is known before the
  // driver answers.
  auto raggiunti = esecuzione::block_on(client.runtime(),
                                        client::send_to_own_devices(test_engine(client), std::move(copia), std::nullopt));
  if (!raggiunti) return std::unexpected(raggiunti.error());
  return std::to_string(raggiunti->size());
}

// A store that can grow no more, as on a full disk ("finito"), or again as it pleases ("libero").
Esito spazio(client::Client& client, std::string argomenti) {
  auto store = test_engine(client).store.lock();
  // Used for any argument other than "finito", which replaces it below with the current size.
  std::int64_t pagine = 1'073'741'823;
  if (argomenti == "finito") {
    auto conto = store->connection().prepare("PRAGMA page_count");
    if (!conto) return std::unexpected(client::client_error_from_store(conto.error()));
    // The statement must have produced its row before column 0 can be read.
    if (auto riga = conto->require_row(); !riga) return std::unexpected(client::client_error_from_store(riga.error()));
    auto n = conto->i64(0);
    if (!n) return std::unexpected(client::client_error_from_store(n.error()));
    // With the limit equal to the pages already in use the database file cannot grow: at 120
    // pages, a write that needs page 121 fails as full. Writes that fit in pages already there can
    // still succeed.
    pagine = *n;
  }
  if (auto fatto = store->connection().exec(fmt::format("PRAGMA max_page_count = {}", pagine)); !fatto) {
    return std::unexpected(client::client_error_from_store(fatto.error()));
  }
  return std::to_string(pagine);
}

// "sessione <address> <device>": the id, in hex, of the session stored with that device of the
// peer, or "nessuna": which of two sessions opened at once each side kept.
Esito sessione(client::Client& client, std::string argomenti) {
  const auto peer = protocol::parse_address(parola(argomenti));
  const auto dispositivo = Uuid::parse(parola(argomenti));
  // Both words are parsed before either is checked, and a bad one is returned as a store error
  // instead of being thrown, so esegui prints it with an error code.
  if (!peer || !dispositivo) {
    return std::unexpected(client::client_error_from_store(store::StoreError::serialization("indirizzo o dispositivo")));
  }
  auto store = test_engine(client).store.lock();
  auto tenuta = store::session_get(*store, *peer, *dispositivo);
  if (!tenuta) return std::unexpected(client::client_error_from_store(tenuta.error()));
  // There are two layers here: the outer one says whether the read worked, the inner one whether a
  // session exists. No session is a normal answer, not an error.
  if (!*tenuta) return "nessuna";
  // The id is not read directly from the row: the stored bytes become a snapshot, the snapshot a
  // session, and the id comes from that session. A row that cannot be read back therefore ends in
  // an error at one of these steps.
  auto istantanea = protocol::session_snapshot_from_stored(ByteView(**tenuta));
  if (!istantanea) return std::unexpected(client::client_error_from_store(store::StoreError::serialization("sessione")));
  auto viva = protocol::session_from_stored(*istantanea);
  if (!viva) return std::unexpected(client::client_error_from_protocol(viva.error()));
  return to_hex(protocol::session_id_from_root(*viva));
}

const std::map<std::string, Azione, std::less<>>& azioni() {
  // Built on the first call and kept for the rest of the run, so the reference returned stays
  // valid and later commands only look names up.
  static const std::map<std::string, Azione, std::less<>> tabella = [] {
    std::map<std::string, Azione, std::less<>> t{
      {"collega", [](client::Client& c, std::string) {
         return client::prepara_collegamento(test_engine(c), adesso_ms());
       }},
      {"ritira", [](client::Client& c, std::string) -> Esito {
         auto fatto = esecuzione::block_on(c.runtime(), client::ritira_collegamento(test_engine(c), adesso_ms()));
         if (!fatto) return std::unexpected(fatto.error());
         // A success that carries no value is printed as "attesa", which keeps it apart from an
         // error.
         return fatto->value_or("attesa");
       }},
      {"avvia", [](client::Client& c, std::string) { return come_testo(client::start_session(c)); }},
      {"invito", [](client::Client& c, std::string a) {
         return client::plain_invite_text(c, a, adesso_ms());
       }},
      // An invite as it stands, or a link to one as a window shows it.
      {"accetta", [](client::Client& c, std::string a) {
         // When the text parses as a link, the invite inside replaces it; otherwise the text goes
         // on unchanged and accept_invite decides about it.
         if (auto invito = protocol::parse_shared_link(a)) a = std::move(*invito);
         return client::accept_invite(c, a, adesso_ms(), 0);
       }},
      {"richiesta", [](client::Client& c, std::string a) -> Esito {
         auto accettata = client::accept_request(c, a);
         if (!accettata) return std::unexpected(accettata.error());
         // Three outcomes are kept apart: a client error, a request accepted, and true success
         // with nothing to accept, printed as "nessuna".
         return *accettata ? "accettata" : "nessuna";
       }},
      // Our display name, announced with what we write next.
      {"nome", [](client::Client& c, std::string a) { return client::imposta_nome_mostrato(c, a); }},
      {"scrivi", [](client::Client& c, std::string a) {
         // destinatario shortens a, so it runs as a statement of its own. Inside the argument list
         // of the next call the order of evaluation would not be fixed, and a could still hold the
         // name.
         const std::string peer = destinatario(c, a);
         return client::send_text_blocking(c, peer, a, std::nullopt);
       }},
      // As the window sends a text: answered once its row is queued.
      {"accoda", [](client::Client& c, std::string a) {
         const std::string peer = destinatario(c, a);
         return client::queue_text_blocking(c, peer, a, std::nullopt);
       }},
      {"rispondi", [](client::Client& c, std::string a) {
         const std::string peer = destinatario(c, a);
         // After the recipient comes the uid, and all that is left is the text: "ada u1 ciao a te"
         // replies to u1 with "ciao a te".
         std::string uid = parola(a);
         return client::send_text_blocking(c, peer, a, std::move(uid));
       }},
      {"modifica", [](client::Client& c, std::string a) {
         const std::string peer = destinatario(c, a);
         std::string uid = parola(a);
         return come_testo(client::edit(c, peer, std::move(uid), a));
       }},
      {"reagisci", [](client::Client& c, std::string a) {
         const std::string peer = destinatario(c, a);
         std::string uid = parola(a);
         return come_testo(client::react_blocking(c, peer, std::move(uid), a));
       }},
      // "<row id>": the window's "Invia di nuovo" on a row not sent.
      {"rimanda", [](client::Client& c, std::string a) { return client::resend(c, std::stoll(a)); }},
      {"cancella", [](client::Client& c, std::string a) {
         const std::string peer = destinatario(c, a);
         // The uid is all that is left of the line, with no further split.
         return come_testo(client::delete_for_everyone(c, peer, a));
       }},
      {"letto", [](client::Client& c, std::string a) {
         const std::string peer = destinatario(c, a);
         // Every remaining word is one uid, so "ada u1 u2" marks two messages with one receipt.
         // With no uid the list passed on is empty.
         std::vector<std::string> uids;
         while (!a.empty()) uids.push_back(parola(a));
         return come_testo(client::send_read_receipt(c, peer, std::move(uids)));
       }},
      {"timer", [](client::Client& c, std::string a) {
         const std::string peer = destinatario(c, a);
         // Text that does not start with a number makes stoul throw, and esegui reports it as an
         // argument error before the client is called.
         return come_testo(client::set_disappearing(c, peer, static_cast<std::uint32_t>(std::stoul(a))));
       }},
      {"spazio", spazio},
      {"copia-ricevuta", copia_ricevuta},
      // The list of service names the client holds: its version, and whether it has expired.
      {"elenco", [](client::Client& c, std::string) -> Esito {
         const auto salute = test_engine(c).net->name_list_status();
         return fmt::format("versione={} scaduto={}", salute.versione, salute.elenco_scaduto ? "si" : "no");
       }},
      {"orologio-avanti", [](client::Client& c, std::string a) -> Esito {
         // The client's clock can be moved only if it is an OrologioSpostabile. With any other
         // clock the cast gives null and the answer is "fermo", still under "ok".
         auto* orologio = dynamic_cast<OrologioSpostabile*>(test_engine(c).orologio.get());
         if (orologio == nullptr) return "fermo";
         orologio->sposta(std::stoull(a));
         // The time is read after the move, so the answer shows the clock's new value.
         return std::to_string(orologio->unix_ms());
       }},
      {"passa-dal-server", [](client::Client& c, std::string a) {
         // Only the exact text "1" turns the setting on; anything else, an empty argument
         // included, turns it off.
         return come_testo(client::write_passa_dal_server(c, a == "1"));
       }},
      // Whether a message sent now may go over a direct stream.
      {"diretta", [](client::Client& c, std::string) -> Esito {
         return client::direct_delivery_active(test_engine(c)) ? "1" : "0";
       }},
      {"allega", allega},
      {"salva", salva},
      {"storia", storia},
      {"sessione", sessione},
    };
    // The other command groups join the same table. The call and archive groups insert with
    // emplace, which leaves an existing entry alone, so a name already taken keeps its first
    // action without any error.
    add_stories_commands(t);
    add_call_log_commands(t);
    add_group_commands(t);
    add_reaction_commands(t);
    add_archive_commands(t);
    add_seed_commands(t);
    add_sheet_commands(t);
    return t;
  }();
  return tabella;
}

// Joins the lambdas into one object whose call operators are all overloads of each other, as
// std::visit needs. A lambda naming the event's exact type is preferred to the generic one, so
// that one catches only events without a lambda of their own.
template <class... F>
struct Visite : F... {
  using F::operator()...;
};

}  // namespace

// "scrivi ada ciao a te" gives the name "scrivi" and the rest "ada ciao a te". The rest is left
// unsplit because only the action knows where its words end and free text begins.
Comando leggi_comando(std::string_view linea) {
  std::string resto(linea);
  std::string nome = parola(resto);
  return {std::move(nome), std::move(resto)};
}

// The code comes first as a fixed word to match on; the message follows, escaped so that it cannot
// spread over several lines.
std::string testo_dell_errore(const ClientError& e) {
  return fmt::format("{} {}", client::error_code(e), su_una_riga(client::error_text(e)));
}

std::string esegui(client::Client& client, const Comando& comando) {
  const auto& tabella = azioni();
  const auto azione = tabella.find(comando.nome);
  if (azione == tabella.end()) return fmt::format("errore {} comando_sconosciuto", comando.nome);
  // Starts empty because the result is assigned inside the try block and read after it. The catch
  // returns, so past that point it is always filled.
  std::optional<Esito> esito;
  try {
    // comando is const, so the action receives a copy of the text and can consume it without
    // changing the command.
    esito = azione->second(client, comando.resto);
  } catch (const std::exception& e) {
    // Any standard exception raised during the action ends up here and is labelled as an argument
    // error, whatever threw it. The driver goes on to the next command instead of stopping.
    return fmt::format("errore {} argomenti {}", comando.nome, e.what());
  }
  if (!*esito) return fmt::format("errore {} {}", comando.nome, testo_dell_errore(esito->error()));
  const std::string& testo = **esito;
  // A history's rows stand before its count.
  const auto a_capo = testo.rfind('\n');
  // Plain answers have no newline. Empty text gives "ok", the name and a trailing space.
  if (a_capo == std::string::npos) return fmt::format("ok {} {}", comando.nome, testo);
  // Cuts at the last newline, so two rows followed by 2 become the two rows and then "ok storia
  // 2". A reader can collect rows until it meets the line starting with "ok". This relies on free
  // text inside rows being escaped beforehand.
  return fmt::format("{}\nok {} {}", testo.substr(0, a_capo), comando.nome, testo.substr(a_capo + 1));
}

// Each known event type has its own word after "evento", followed by its fields. Bodies and detail
// texts pass through su_una_riga, since a line end inside them would look like the start of
// another line.
std::string riga_dell_evento(const client::ClientEvent& evento) {
  namespace ev = client::eventi;
  return std::visit(
      Visite{
          [](const ev::MessageReceived& e) {
            return fmt::format("evento ricevuto peer={} nome={} uid={} diretta={} corpo={}", e.peer, e.peer_name, e.uid,
                               e.via_diretta ? 1 : 0, su_una_riga(e.body));
          },
          [](const ev::MessageSynced& e) {
            return fmt::format("evento sincronizzato peer={} corpo={}", e.peer, su_una_riga(e.body));
          },
          [](const ev::MessageEdited& e) {
            return fmt::format("evento modificato peer={} uid={} corpo={}", e.peer, e.message_uid,
                               su_una_riga(e.body));
          },
          [](const ev::MessageDeleted& e) {
            return fmt::format("evento cancellato peer={} uid={}", e.peer, e.message_uid);
          },
          [](const ev::ReactionChanged& e) {
            return fmt::format("evento reazione peer={} uid={} chi={} emoji={}", e.peer, e.message_uid, e.who,
                               e.emoji);
          },
          [](const ev::MessagesRead& e) {
            // One event can cover several messages; their uids share one field, as in uid=u1,u2.
            return fmt::format("evento letti peer={} uid={}", e.peer, fmt::join(e.message_uids, ","));
          },
          [](const ev::TimerChanged& e) {
            return fmt::format("evento timer peer={} secondi={} mio={}", e.peer, e.seconds, e.by_me ? 1 : 0);
          },
          [](const ev::MessageAccepted& e) { return fmt::format("evento accettato id={}", e.client_id); },
          [](const ev::MessageRejected& e) {
            return fmt::format("evento rifiutato id={} dettaglio={}", e.client_id, su_una_riga(e.detail));
          },
          [](const ev::MessageQueued& e) {
            return fmt::format("evento in_coda peer={} riga={}", e.peer, e.message_id);
          },
          [](const ev::ContactAdded& e) { return fmt::format("evento contatto peer={} nome={}", e.peer, e.name); },
          [](const ev::Connected&) { return std::string("evento connesso"); },
          [](const ev::Disconnected& e) {
            // A disconnection may come without an error; the line then ends after the word
            // "disconnesso" and a space.
            return fmt::format("evento disconnesso {}", e.errore ? su_una_riga(e.errore->codice) : "");
          },
          [](const ev::Errore& e) {
            return fmt::format("evento errore codice={} testo={}", e.errore.codice, su_una_riga(e.errore.testo));
          },
          [](const ev::KtSplitView& e) {
            return fmt::format("evento vista_divisa dettaglio={}", su_una_riga(e.detail));
          },
          [](const ev::CambioChiaveNonAutorizzato& e) {
            return fmt::format("evento cambio_non_autorizzato peer={} motivo={}", e.peer, su_una_riga(e.motivo));
          },
          [](const ev::KtFailure& e) { return fmt::format("evento kt_fallito dettaglio={}", su_una_riga(e.detail)); },
          [](const ev::OutboxFlushed& e) { return fmt::format("evento uscita_svuotata inviati={}", e.sent); },
          [](const ev::MessaggioNonAperto& e) { return fmt::format("evento non_aperto peer={}", e.peer); },
          [](const ev::CopiaGiaArrivata&) { return std::string("evento copia_gia_arrivata"); },
          [](const ev::GroupJoined& e) {
            return fmt::format("evento gruppo_entrato gruppo={} membri={}", e.group_id, e.members);
          },
          [](const ev::GroupMessage& e) {
            return fmt::format("evento gruppo_ricevuto gruppo={} mittente={} corpo={}", e.group_id, e.sender,
                               su_una_riga(e.body));
          },
          [](const ev::GroupReaction& e) {
            return fmt::format("evento gruppo_reazione gruppo={} uid={} chi={} emoji={}", e.group_id, e.message_uid,
                               e.who, e.emoji);
          },
          [](const ev::GroupVote& e) {
            return fmt::format("evento gruppo_voto gruppo={} uid={} chi={}", e.group_id, e.message_uid, e.who);
          },
          [](const ev::GroupChanged& e) {
            return fmt::format("evento gruppo_cambiato gruppo={} membri={} epoca={}", e.group_id, e.members, e.epoch);
          },
          [](const ev::GroupSfrattato& e) {
            return fmt::format("evento gruppo_sfrattato gruppo={} chi={}", e.group_id, e.who);
          },
          [](const ev::GroupLeft& e) {
            return fmt::format("evento gruppo_uscito gruppo={} chi={} rifiuto={}", e.group_id, e.who, e.rifiuto ? 1 : 0);
          },
          [](const ev::GroupJoinAccepted& e) {
            return fmt::format("evento gruppo_accolto gruppo={} chi={}", e.group_id, e.who);
          },
          [](const ev::RegistroChiamateCambiato&) { return std::string("evento registro_chiamate"); },
          [](const ev::CallSignal& e) {
            return call_signal_line("segnale_chiamata", e.peer, e.call_id, e.passo, e.dati, e.device);
          },
          [](const ev::GroupCallSignal& e) {
            // The group is appended after the shared signal format. The data before it is hex or
            // "-", so it contains no space and the last field can still be told apart.
            return call_signal_line("segnale_di_gruppo", e.from, e.call_id, e.passo, e.dati, e.device) +
                   " gruppo=" + e.group_id;
          },
          [](const ev::GroupCall& e) {
            return fmt::format("evento chiamata_di_gruppo gruppo={} call_id={} da={} passo={} video={} schermo={} "
                               "browser={}",
                               e.group_id, e.call_id, e.from, e.passo, e.video ? 1 : 0, e.vede_lo_schermo ? 1 : 0,
                               e.dal_browser ? 1 : 0);
          },
          [](const ev::ChiamataAltrove& e) {
            // Uses the same field layout as a one-to-one signal, so only the word after "evento"
            // tells the two apart.
            return call_signal_line("chiamata_altrove", e.peer, e.call_id, e.passo, e.dati, e.device);
          },
          [](const ev::ArchivioAvanzamento& e) {
            return fmt::format("evento archivio_avanzamento verso={} fatti={} totale={}", e.verso, e.fatti, e.totale);
          },
          [](const ev::ArchivioEsportato& e) {
            return fmt::format("evento archivio_esportato percorso={} allegati={}", e.percorso, e.allegati);
          },
          [](const ev::ArchivioImportato& e) {
            return fmt::format("evento archivio_importato contatti={} messaggi={} gruppi={} messaggi_di_gruppo={} "
                               "allegati={}",
                               e.contatti, e.messaggi, e.gruppi, e.messaggi_di_gruppo, e.allegati);
          },
          [](const ev::CronologiaRicevuta& e) {
            return fmt::format("evento cronologia_ricevuta messaggi={} contatti={}", e.messaggi, e.contatti);
          },
          [&evento](const auto&) { return fmt::format("evento altro {}", evento.index()); },
      },
      evento);
}

void Uscita::riga(const std::string& testo) {
  // Text, line end and flush happen under one lock, so lines written from different threads cannot
  // mix.
  std::lock_guard l(m_);
  std::fputs(testo.c_str(), stdout);
  std::fputc('\n', stdout);
  // Standard output is usually buffered in blocks when it goes to a pipe; without the flush a
  // program waiting for an answer might not see it until much later.
  std::fflush(stdout);
}

}  // namespace qv::e2e
