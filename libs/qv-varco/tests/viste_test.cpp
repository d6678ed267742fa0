// Every view against the objects an independent script builds from the tables of members.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "attese.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/testi_cifre.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/riga_di_sistema.hpp"
#include "qv/varco/inviti.hpp"
#include "qv/varco/messaggi.hpp"
#include "qv/varco/viste_chiamate.hpp"
#include "qv/varco/viste_gruppi.hpp"
#include "qv/varco/viste_impostazioni.hpp"
#include "qv/varco/viste_inviti.hpp"
#include "qv/varco/viste_messaggi.hpp"
#include "qv/varco/viste_persone.hpp"

namespace qv::varco {
namespace {

// JSON writers of the interface's views are compared with lines from a script that builds its
// expected objects separately. Builders fill each view from a flag: full sets the optional members
// and lists, empty leaves them out. A map from view name to writer drives both variants, and a
// second map adds cases that this flag cannot express. The name and variant form the key into the
// script's lines, so a name changed on one side must change on the other. Replies are tested after
// that, including the cleaning of names within them.
constexpr std::uint64_t kU64 = 18446744073709551615u;
// The lowest signed values carry a sign and the largest magnitude, so a writer that passes through
// an unsigned type would show.
constexpr std::int64_t kI64 = std::numeric_limits<std::int64_t>::min();
constexpr std::uint32_t kU32 = 4294967295u;
constexpr std::int32_t kI32 = std::numeric_limits<std::int32_t>::min();

// Starts with the member's name, so two exchanged texts are noticed. The tail holds what a JSON
// writer can get wrong: two-byte and four-byte UTF-8, a quote, a backslash, a newline, and the
// control characters 0x01 and 0x7f.
std::string T(std::string_view key) { return std::string(key) + "\u00b7\u00e8\"\\\n\x01\x7f\U0001f600"; }
// The two entries are numbered to fix their order; the empty variant gives an empty list, not an
// absent one.
std::vector<std::string> L(std::string_view key, bool pieno) {
  if (!pieno) return {};
  return {std::string(key) + "-1", std::string(key) + "-2"};
}
template <class V>
std::optional<V> S(bool pieno, V v) {
  return pieno ? std::optional<V>(std::move(v)) : std::nullopt;
}
// Both the presence and the text depend on the arguments, but T is evaluated either way.
std::optional<std::string> ST(bool pieno, std::string_view key) { return S(pieno, T(key)); }
// 0 and 255 are the ends of a byte. Both branches name the vector type because the conditional
// operator needs one common type.
std::vector<std::uint8_t> B(bool pieno) { return pieno ? std::vector<std::uint8_t>{0, 255} : std::vector<std::uint8_t>{}; }
std::vector<std::int64_t> N(bool pieno) { return pieno ? std::vector<std::int64_t>{-1, 2} : std::vector<std::int64_t>{}; }

// Takes no flag: the caller's S decides whether the attachment is there, and when it is, it is
// full.
AllegatoView allegato() {
  return {T("filename"), T("mime"), kU64, kU32, B(true), T("media_id"), true, T("allegato_id"), true};
}
// Values are given by position, so they must follow the order of the struct's members. Members
// that are not optional hold a value in both variants; only the flags, the optional members and
// what is wrapped in S follow p.
MessageView message(bool p) {
  return {kI64, T("uid"), T("peer"), ST(p, "group_id"), ST(p, "nome_mostrato"), p, T("body"), kU64, T("state"), p, p, p,
          ST(p, "reply_to"), S(p, kU64), S(p, allegato()), ST(p, "speciale"), ST(p, "speciale_testo"),
          S(p, kI32), S(p, kI32),
          S(p, SistemaView{T("kind"), T("da"), T("a"), true, kU32, kU32}),
          S(p, SondaggioView{T("domanda"), L("opzioni", true), true}),
          S(p, AnteprimaView{T("titolo"), T("descrizione"), T("dominio"), T("immagine")})};
}
SeveredContactItem reciso(bool p) {
  return {T("peer"), ST(p, "nome_mostrato"), p, ST(p, "soprannome"), T("impronta"), kU64, kU64, kU32};
}
// A single flag stays false in both variants instead of following p. The blocked chat is a special
// case further down, built from the full variant.
ChatListItem chat(bool p) {
  ChatListItem c{T("peer"), T("chiave_invio"), ST(p, "nome_mostrato"), p, ST(p, "soprannome"), T("impronta"),
                 ST(p, "nome_precedente"), S(p, kU64), kU64, p, ST(p, "anteprima"), p, ST(p, "anteprima_allegato"),
                 S(p, kU32), S(p, protocol::AVista{255, 255, true, true, true}),
                 S(p, protocol::ATempo{kU64, protocol::GenereATempo::Video, true}), S(p, kU64), kU64, p, S(p, kU64), p, p,
                 S(p, kU64), p, S(p, kU64), S(p, kU64), p, p,
                 S(p, protocol::FineChiamataLocale{T("call_id"), protocol::EsitoLocale::SenzaRisposta, kU32, true, true}),
                 false, p, p, kU64, p, S(p, kU64)};
  return c;
}
// Also used inside the readers' view, where the list holds two full devices.
DeviceView device_view(bool p) {
  return {T("id"), T("nome"), T("nome_come"), ST(p, "tipo"), ST(p, "modello"), p, p, kU64, S(p, kU64), p,
          S(p, PosizioneView{T("citta"), T("regione"), T("paese")})};
}
chiamata::PartecipanteDellaVista partecipante() {
  return {T("nome"), T("impronta"), kU64, true, true, true, true, true, true};
}
chiamata::SchermoDellaVista schermo() { return {true, T("nome"), T("impronta"), kU64, T("mid"), true}; }
// The list of screens is left empty in the initializer and filled afterwards, so the full variant
// has two entries and the empty one none.
chiamata::CallView call(bool p) {
  chiamata::CallView c{T("fase"), ST(p, "call_id"), ST(p, "peer"), p, T("avanzamento"), ST(p, "dettaglio"),
                       S(p, kU64), p, p, p, p, p, p, ST(p, "ultima_fine"), p, p,
                       S(p, chiamata::GruppoDellaVista{T("group_id"), T("nome"), T("da"), {partecipante(), partecipante()},
                                                       T("dettaglio"), T("dettaglio_chi"), kU32, kU32}),
                       {}, p, ST(p, "schermo_perche_no"), p, p, ST(p, "nome_mostrato")};
  if (p) c.schermi = {schermo(), schermo()};
  return c;
}
MembroView membro() { return {T("label"), T("nome_mostrato"), T("impronta"), true, true, true, true, kU32}; }
// Members are added in a second step, as with the screens of a call. The count before them is a
// member of its own and stays at its maximum even when the list is empty.
GroupListItem group(bool p) {
  GroupListItem g{T("id"), ST(p, "name"), ST(p, "nome_intero"), kU32, {}, p, S(p, kU64), p, p, p, p, p, p,
                  ST(p, "mia_etichetta"), ST(p, "chi_invita"), p, p, p, p, p};
  if (p) g.membri = {membro(), membro()};
  return g;
}

using Scrittore = std::function<json::Value(bool)>;

// Each entry turns the flag into a finished JSON value. Lambdas that ignore the flag belong to
// views built alike in both variants, and the script must still supply a line for each of the two.
std::map<std::string, Scrittore> viste() {
  return {
      {"MessageView", [](bool p) { return message_view_json(message(p)); }},
      {"ReactionItem", [](bool) { return reaction_item_json({T("message_uid"), T("chi"), T("emoji")}); }},
      {"DraftItem", [](bool) { return draft_item_json({T("kind"), T("id"), T("text"), kU64}); }},
      {"GroupLastView", [](bool p) { return group_last_view_json({kU64, T("anteprima"), p}); }},
      {"ExpiredMessages", [](bool p) { return expired_messages_json({N(p), N(p)}); }},
      {"LinkPreviewCard", [](bool p) { return link_preview_card_json({T("biglietto"), T("titolo"), T("descrizione"), T("dominio"), p}); }},
      {"ChatListItem", [](bool p) { return chat_list_item_json(chat(p)); }},
      {"SeveredContactItem", [](bool p) { return severed_contact_item_json(reciso(p)); }},
      {"PassphraseEsito", [](bool p) { return passphrase_esito_json({T("esito"), kU64, kU32, kU32, p}); }},
      {"DeviceItem", [](bool p) { return device_item_json({T("id"), T("nome"), T("nome_come"), ST(p, "modello"), kU64, S(p, kU64), p, p}); }},
      {"DeviceView", [](bool p) { return device_view_json(device_view(p)); }},
      {"ChiLeggeView", [](bool p) {
         // The list starts out empty and gets two full devices only in the full variant, while the
         // peer's side follows S.
         ChiLeggeView c{{}, S(p, SuoiDispositivi{kU32, L("tipi", true)}), p, p, p};
         if (p) c.miei = {device_view(true), device_view(true)};
         return chi_legge_view_json(c);
       }},
      {"RecisoInvitoView", [](bool p) { return reciso_invito_view_json({T("peer"), p, S(p, reciso(true)), p}); }},
      {"MeView", [](bool) { return me_view_json({T("address"), T("username")}); }},
      {"NienteSchermateView", [](bool p) { return niente_schermate_view_json({p, p, p}); }},
      {"DiscrezioneView", [](bool p) { return discrezione_view_json({p, p, p, S<std::uint8_t>(p, 255)}); }},
      {"StatoFotoView", [](bool p) { return stato_foto_view_json({p, T("chi"), kU64}); }},
      {"ListaView", [](bool p) { return lista_view_json({T("id"), T("nome"), L("membri", p)}); }},
      {"LinkAttiva", [](bool p) { return link_attiva_json({ST(p, "link"), p}); }},
      {"ImpostazioniPcView", [](bool p) { return impostazioni_pc_view_json({255, p, p, p}); }},
      {"PermissionOnlySetting", [](bool p) {
         // The obstacle is wrapped as a whole: in the full variant its own members are all set, in
         // the empty one there is no obstacle object to fill.
         return permission_only_setting_json({p, p, S(p, Ostacolo{T("motivo"), kU32, kU32, kI64})});
       }},
      {"LinkWithQr", [](bool p) { return link_with_qr_json({T("link"), Quadretto{kU32, L("righe", p)}, p}); }},
      {"InviteLinkItem", [](bool p) {
         return invite_link_item_json({T("digest"), ST(p, "titolo"), kU64, T("specie"), T("stato"), S(p, kU32),
                                       ST(p, "chiude"), kU64, T("bottone"), p, L("punti", p)});
       }},
      {"InvitePreview", [](bool p) { return invite_preview_json({ST(p, "nome"), ST(p, "nome_istituzionale"), T("impronta"), kU64}); }},
      {"InviteCheck", [](bool p) {
         return invite_check_json({ST(p, "nome"), ST(p, "chi"), ST(p, "nome_istituzionale"), T("codice"), p, p, p, T("impronta")});
       }},
      {"CallView", [](bool p) { return call_view_json(call(p)); }},
      {"ServerIce", [](bool p) { return server_ice_json({L("urls", p), ST(p, "username"), ST(p, "credential"), kU64}); }},
      {"CallLogItem", [](bool p) {
         return call_log_item_json({T("id"), T("call_id"), ST(p, "peer"), ST(p, "chiave_invio"), ST(p, "nome_mostrato"), p,
                                    ST(p, "soprannome"), T("impronta"), kU64, ST(p, "group_id"), ST(p, "nome_gruppo"), kU64,
                                    T("esito"), S(p, kU32), p, p, p, p});
       }},
      {"GroupListItem", [](bool p) { return group_list_item_json(group(p)); }},
      {"VoteItem", [](bool p) { return vote_item_json({T("chi"), B(p)}); }},
      {"SalaView", [](bool p) { return sala_view_json({S(p, kU32), L("arrivati", p), kU32, p}); }},
      {"PromemoriaSalaItem", [](bool p) { return promemoria_sala_item_json({T("group_id"), ST(p, "nome"), kU64}); }},
      {"StickerItem", [](bool p) { return sticker_item_json({T("id"), ST(p, "emoji"), ST(p, "immagine")}); }},
      {"SfondoView", [](bool p) { return sfondo_view_json({T("tipo"), S<std::uint8_t>(p, 255), ST(p, "id")}); }},
      {"TransferItem", [](bool p) {
         return transfer_item_json({kU64, T("filename"), T("mime"), T("destinazione"), p, kU64, kU64, T("fase"), kU32});
       }},
  };
}

// Holds the states that are neither full nor empty, each under a key that viste() does not
// produce.
std::map<std::string, json::Value> casi_speciali() {
  std::map<std::string, json::Value> casi;
  auto bloccata = chat(true);
  // Starting from the full chat shows what the blocked flag changes while everything else has a
  // value to show.
  bloccata.chat_bloccata = true;
  casi["ChatListItem/bloccata"] = chat_list_item_json(bloccata);
  // The four cases share the number 7 and the entry r-1 and change one thing at a time: neither
  // flag, the first flag, the second flag, then an entry in the first list.
  casi["SaluteElencoView/vuoto"] = salute_elenco_view_json({7, false, false, {}, {"r-1"}});
  casi["SaluteElencoView/scaduto"] = salute_elenco_view_json({7, true, false, {}, {"r-1"}});
  casi["SaluteElencoView/congelato"] = salute_elenco_view_json({7, false, true, {}, {"r-1"}});
  casi["SaluteElencoView/delega"] = salute_elenco_view_json({7, false, false, {"d-1"}, {"r-1"}});
  // Nine and eight digits go through the same builder, and the default object below covers having
  // none.
  casi["CifreView/nove"] = cifre_view_json(cifre_view(client::build_cifre_da_dettare("123456789", 5), 2));
  casi["CifreView/otto"] = cifre_view_json(cifre_view(client::build_cifre_da_dettare("12345678", 5), 0));
  casi["CifreView/niente"] = cifre_view_json(cifre_view(client::CifreDaDettare{}, 0));
  using R = protocol::RigaDiSistema;
  // The text before a row becomes the last part of its key. The second rename has no old name and
  // a new one made only of invisible characters and a space.
  const std::vector<std::pair<std::string, R>> righe = {
      {"nome_cambiato", R{R::NomeCambiato{" Ada\u200b", "Bea\n"}}},
      {"nome_cambiato/vuoto", R{R::NomeCambiato{std::nullopt, "\u200b \u2066"}}},
      {"schermata_fatta", R{R::SchermataFatta{true}}},
      {"dispositivi_cambiati", R{R::DispositiviCambiati{2, 3}}},
      {"messaggio_non_aperto", R{R::MessaggioNonAperto{}}},
      {"sfondo_comune_messo", R{R::SfondoComune{false, false}}},
      {"sfondo_comune_tolto", R{R::SfondoComune{true, true}}},
      {"chiave_account_ruotata", R{R::ChiaveAccountRuotata{true}}},
      {"cambio_chiave_non_autorizzato", R{R::CambioChiaveNonAutorizzato{}}},
  };
  for (const auto& [nome, riga] : righe) {
    MessageView m;
    m.sistema = system_row_view(riga);
    // The row is written through a whole message, since sistema is a member of that object. The
    // value is then taken out of the local tree by its key.
    auto v = message_view_json(m);
    // The pointer from get_if is dereferenced unchecked, which relies on a message being written
    // as a JSON object. Were the sistema key absent, no case would be stored and the final count
    // would fall short.
    for (auto& membro : *std::get_if<json::Value::Object>(&v.data)) {
      if (membro.key == "sistema") casi["SistemaView/" + nome] = std::move(membro.value);
    }
  }
  return casi;
}

// Gives the expected JSON text under each key, such as MessageView/pieno.
std::map<std::string, std::string> attesi() { return test::script_lines("viste_attese.py"); }

TEST(VisteJson, EveryViewWritesWhatTheScriptBuildsFromItsTable) {
  const auto righe = attesi();
  std::size_t visti = 0;
  for (const auto& [nome, scrivi] : viste()) {
    // These two words are the last part of the key and also decide the flag, so they must match
    // the script's spelling.
    for (const auto* variante : {"pieno", "vuoto"}) {
      const auto chiave = nome + "/" + variante;
      // Checked before at(), which would throw on an unknown key, and the key is printed to show
      // which line is wanted.
      ASSERT_TRUE(righe.contains(chiave)) << chiave;
      auto v = scrivi(std::string_view(variante) == "pieno");
      EXPECT_EQ(protocol::json::to_json(v), righe.at(chiave)) << chiave;
      ++visti;
    }
  }
  for (const auto& [nome, v] : casi_speciali()) {
    ASSERT_TRUE(righe.contains(nome)) << nome;
    EXPECT_EQ(protocol::json::to_json(v), righe.at(nome)) << nome;
    ++visti;
  }
  // Closes the other direction: keys looked up are all distinct, so equal counts mean the script
  // has no line left untested. With 35 views in two variants and 17 special cases, both sides come
  // to 87.
  EXPECT_EQ(visti, righe.size());
}

std::string reply_text(const json::Value& v) { return protocol::json::to_json(v); }

TEST(VisteRisposte, EmptyAnswersPairsAndScrubbedViews) {
  // An absent optional view is still a success, written as null under ok, whereas an empty list of
  // messages is written as [].
  EXPECT_EQ(reply_text(reply_json_group_last(std::optional<GroupLastView>{})), R"({"ok":null})");
  EXPECT_EQ(reply_text(reply_json_sala_d_attesa(std::optional<SalaView>{})), R"({"ok":null})");
  EXPECT_EQ(reply_text(reply_json_messages(std::vector<MessageView>{})), R"({"ok":[]})");
  // A pair becomes an array of two, in the order first, second.
  EXPECT_EQ(reply_text(reply_json_u32_pair(std::pair<std::uint32_t, std::uint32_t>{2, 5})), R"({"ok":[2,5]})");
  EXPECT_EQ(reply_text(reply_json_ice_policy(true)), R"({"ok":{"relay_solo":true}})");
  EXPECT_EQ(reply_text(reply_json_peer(std::string("p"))), R"({"ok":{"peer":"p"}})");
  // Here the object is present and only its nome is null, unlike the empty optional views above.
  EXPECT_EQ(reply_text(reply_json_joined_group(std::optional<std::string>{})), R"({"ok":{"nome":null}})");
  // An upload's file name is cleaned because its object has a type.
  const auto caricamenti = reply_text(reply_json_transfers(std::vector<TransferItem>{{1, "a/b.txt", "text/plain", "p", false, 0, 1, "invio", 0}}));
  // The slash in the name is replaced by an underscore, so the shown name cannot look like a path.
  // Only this fragment is searched for, leaving the other members to the tests of the views.
  EXPECT_NE(caricamenti.find(R"("filename":"a_b.txt")"), std::string::npos) << caricamenti;
  // Names inside nested views are cleaned at any depth.
  RecisoInvitoView reciso_con_nome{"p", true, reciso(true), false};
  // The contact can be dereferenced because the view was just built with one. The name lies one
  // object deeper than the reply's own value.
  reciso_con_nome.contatto->nome_mostrato = " Ada\u200b";
  const auto r = reply_text(reply_json_reciso_dell_invito(std::optional<RecisoInvitoView>(reciso_con_nome)));
  EXPECT_NE(r.find(R"("nome_mostrato":"Ada")"), std::string::npos) << r;
  // The error travels through the same builder as the list and takes the place of ok altogether.
  EXPECT_EQ(reply_text(reply_json_invite_links(std::unexpected(guaio_from_text("no")))), R"({"error":"no"})");
}

}  // namespace
}  // namespace qv::varco
