/*
 * Registers messages, files, pictures and stickers in a RegistroMedia and checks when the handle
 * it returns still finds its entry. A test registers items, looks handles up at a time passed in
 * by hand, then changes the open chat, the protection state or the messages and looks again. The
 * open chat decides what can be found, so most tests set it first. Some checks read r.stato
 * directly, to show that entries were dropped and not merely hidden.
 */
#include "media/registro_media.hpp"

#include <gtest/gtest.h>

#include "media/allegati_di_prova.hpp"

#include "media/eventi_dei_media.hpp"
#include "media/maniglie.hpp"
#include "media/tipo_dei_media.hpp"
#include "qv/crypto/random.hpp"

namespace qv::desktop::test {
namespace {

// Base instant for the lookups; expiries are written as offsets from it, so no test waits for real
// time.
constexpr std::uint64_t kOra = 1'000'000;

TipoDiVoce messaggio(std::uint64_t id) { return {GenereDiVoce::Messaggio, id}; }

struct RegistroDeiMedia : ::testing::Test {
  // Must stay above r: members are initialised in declaration order and r is built with it. The
  // fixed seed repeats the same random sequence in every run.
  SeededRandom casuale{7};
  RegistroMedia r{nullptr, casuale};
};

TEST_F(RegistroDeiMedia, AnItemIsFoundOnlyInItsOpenChatBeforeItsExpiry) {
  registro_set_open_chat(r, "a");
  const auto h = registro_register(r, "a", messaggio(1), kOra + 10);
  EXPECT_EQ(h.size(), 32u);
  EXPECT_TRUE(registro_media_entry(r, h, kOra + 9));
  // The expiry instant is already too late: with an expiry of kOra + 10 the last valid moment is
  // kOra + 9.
  EXPECT_FALSE(registro_media_entry(r, h, kOra + 10));
  // Registering the same item again while it is still held returns its existing handle.
  EXPECT_EQ(registro_register(r, "a", messaggio(1), kOra + 10), h);

  // Opening another chat empties the register, so going back to "a" gives the message a new handle
  // and the old one stays dead.
  registro_set_open_chat(r, "b");
  EXPECT_FALSE(registro_media_entry(r, h, kOra));
  EXPECT_TRUE(r.stato.voci.empty());
  registro_set_open_chat(r, "a");
  EXPECT_NE(registro_register(r, "a", messaggio(1), kOra + 10), h);
}

TEST_F(RegistroDeiMedia, WithNoChatOpenOnlyTheEmptyScopeIsFound) {
  const auto vuoto = registro_wallpaper_id(r, "");
  // A scope that is not open still gets a handle; the refusal comes at lookup.
  const auto altro = registro_wallpaper_id(r, "x");
  EXPECT_TRUE(registro_media_entry(r, vuoto, kOra));
  EXPECT_FALSE(registro_media_entry(r, altro, kOra));
}

TEST_F(RegistroDeiMedia, ProtectedItemsNeedTheCaptureExclusion) {
  registro_set_open_chat(r, "a");
  // Registration succeeds while protection is off, but neither lookup nor registro_protected_id
  // gives the item out. It still counts for registro_has_protected_of_open_chat. Once protection
  // is on, the same handle works without registering again.
  const auto h = registro_register_protected(r, "a", messaggio(2), std::nullopt);
  EXPECT_FALSE(registro_media_entry(r, h, kOra));
  EXPECT_FALSE(registro_protected_id(r, "a", messaggio(2)));
  EXPECT_TRUE(registro_has_protected_of_open_chat(r));
  set_protezione_attiva(r, true);
  EXPECT_EQ(registro_protected_id(r, "a", messaggio(2)), h);
  EXPECT_TRUE(registro_media_entry(r, h, kOra));
  registro_drop_protected_items(r);
  EXPECT_FALSE(registro_media_entry(r, h, kOra));
  EXPECT_FALSE(registro_has_protected_of_open_chat(r));
}

TEST_F(RegistroDeiMedia, ForgettingDropsTheCacheAndTheIndex) {
  registro_set_open_chat(r, "a");
  const auto h = registro_register(r, "a", messaggio(3), std::nullopt);
  // A copy, which outlives the entry. The cache calls below can therefore be made with the same
  // arguments before and after the forgetting.
  const auto voce = *registro_media_entry(r, h, kOra);
  registro_cache_content(r, h, voce, new_contenuto(Bytes{1, 2, 3}), kOra);
  ASSERT_TRUE(registro_cached_content(r, h, voce, kOra));
  // Empty lists forget nothing. The first list holds ids of one-to-one messages and the second
  // those of group messages, so the {3} below matches messaggio(3).
  forget_media_of_messages(r, {}, {});
  EXPECT_TRUE(registro_cached_content(r, h, voce, kOra));
  forget_media_of_messages(r, {3}, {});
  EXPECT_FALSE(registro_cached_content(r, h, voce, kOra));
  EXPECT_FALSE(r.stato.ultimo);
  // The index has to go together with the cached content: the check below wants a new handle for
  // the same message, not the old one.
  EXPECT_TRUE(r.stato.indice.empty());
  EXPECT_NE(registro_register(r, "a", messaggio(3), std::nullopt), h);
}

// A save or an open goes on only with the entry it began with, every field alike.
TEST_F(RegistroDeiMedia, AnEntryIsUnchangedOnlyWhileItStaysAsCopiedInEveryField) {
  registro_set_open_chat(r, "a");
  const auto h = registro_register(r, "a", {GenereDiVoce::Allegato, 4}, kOra + 10, "nota.pdf", true);
  const auto copia = *registro_media_entry(r, h, kOra);
  EXPECT_TRUE(media_entry_unchanged(r, h, copia, kOra + 9));
  // An identical copy is not enough; the entry must also be unexpired at the time given.
  EXPECT_FALSE(media_entry_unchanged(r, h, copia, kOra + 10));
  EXPECT_FALSE(media_entry_unchanged(r, std::string(32, '0'), copia, kOra));

  // Each row alters one field of the copy and leaves the register alone, so a field ignored by the
  // comparison fails under its own name. The altered expiry, kOra + 11, is still ahead of kOra:
  // the refusal comes from the difference, not from expiry. A new field in VoceMedia needs a row
  // here.
  const struct {
    const char* cambiato;
    void (*cambia)(VoceMedia&);
  } casi[] = {
      {"nome", [](VoceMedia& v) { v.nome = "altro.pdf"; }},
      {"nome assente", [](VoceMedia& v) { v.nome.reset(); }},
      {"leggibile", [](VoceMedia& v) { v.leggibile = false; }},
      {"scadenza", [](VoceMedia& v) { v.scade_alle_ms = kOra + 11; }},
      {"senza scadenza", [](VoceMedia& v) { v.scade_alle_ms.reset(); }},
      {"protetta", [](VoceMedia& v) { v.protetta = true; }},
      {"ambito", [](VoceMedia& v) { v.ambito = "b"; }},
      {"genere", [](VoceMedia& v) { v.tipo.genere = GenereDiVoce::Messaggio; }},
      {"carico", [](VoceMedia& v) { v.tipo.carico = 5; }},
  };
  for (const auto& c : casi) {
    // Starts again from the untouched copy, so that changes do not pile up from row to row.
    auto altra = copia;
    c.cambia(altra);
    EXPECT_FALSE(media_entry_unchanged(r, h, altra, kOra)) << c.cambiato;
  }

  // Once its chat is no longer open the entry has gone.
  registro_set_open_chat(r, "b");
  EXPECT_FALSE(media_entry_unchanged(r, h, copia, kOra));
}

TEST_F(RegistroDeiMedia, GroupForgettingKeepsOrDropsTheImage) {
  registro_set_open_chat(r, "group:g");
  const auto immagine = allegato("img1", 100, "image/png");
  // The image functions take the bare group id "g", while the scope of the open chat is written
  // "group:g".
  const auto img = *group_image_id(r, "g", immagine);
  const auto msg = registro_register(r, "group:g", {GenereDiVoce::MessaggioDiGruppo, 5}, std::nullopt);
  // Drops the group's message media but leaves its image, whose handle stays the same when asked
  // for again.
  forget_media_of_group(r, "g");
  EXPECT_TRUE(registro_media_entry(r, img, kOra));
  EXPECT_FALSE(registro_media_entry(r, msg, kOra));
  EXPECT_EQ(*group_image_id(r, "g", immagine), img);
  const auto nuova = allegato("img2", 100, "image/png");
  // A different image for the same group gets a new handle and retires the previous one.
  const auto img2 = *group_image_id(r, "g", nuova);
  EXPECT_NE(img2, img);
  EXPECT_FALSE(registro_media_entry(r, img, kOra));
  // Unlike forget_media_of_group, this takes the group image too.
  forget_group_from_registro(r, "g");
  EXPECT_FALSE(registro_media_entry(r, img2, kOra));
}

TEST_F(RegistroDeiMedia, ClearingKeepsTheOpenChat) {
  registro_set_open_chat(r, "a");
  (void)registro_register(r, "a", messaggio(1), std::nullopt);
  clear_media_registro(r);
  EXPECT_TRUE(r.stato.voci.empty());
  EXPECT_EQ(r.stato.aperta, "a");
}

TEST_F(RegistroDeiMedia, StickersFitWithin32MiBAndPicturesOnly) {
  Bytes grande(10 << 20, 0);
  grande[0] = 0x89, grande[1] = 'P', grande[2] = 'N', grande[3] = 'G', grande[4] = '\r', grande[5] = '\n', grande[6] = 0x1a,
  grande[7] = '\n';
  Bytes piccola = grande;
  piccola.resize(1 << 20);
  Bytes bmp{'B', 'M', 0, 0, 0, 0};
  // The budget runs in list order: three of 10 MiB make 30, the fourth and fifth would make 40 and
  // are refused, and the 1 MiB one still fits at 31. A refusal does not end the loop. The BMP is
  // tiny but is refused for its type. The result keeps one slot per input, empty where refused, so
  // indexes match the list.
  const auto maniglie = registro_register_stickers(r, "", {grande, grande, grande, grande, grande, piccola, bmp});
  ASSERT_EQ(maniglie.size(), 7u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(maniglie[i]) << i;
  EXPECT_FALSE(maniglie[3]);
  EXPECT_FALSE(maniglie[4]);
  EXPECT_TRUE(maniglie[5]);
  EXPECT_FALSE(maniglie[6]);
  EXPECT_EQ(r.stato.sticker.size(), 4u);
  // A new set replaces the earlier one: the old handles die and one sticker is left.
  const auto di_nuovo = registro_register_stickers(r, "", {piccola});
  EXPECT_FALSE(registro_media_entry(r, *maniglie[0], kOra));
  EXPECT_TRUE(registro_media_entry(r, *di_nuovo[0], kOra));
  EXPECT_EQ(r.stato.sticker.size(), 1u);
}

TEST_F(RegistroDeiMedia, HandlesOfMessagesAndTheirPreviewPictures) {
  registro_set_open_chat(r, "a");
  MediaDelMessaggio m;
  m.id = 9;
  m.allegato = allegato("x", 100, "image/jpeg");
  // 8,388,608 bytes are exactly 8 MiB and are accepted; the 9 MiB set further down are refused.
  m.immagine_anteprima = allegato("p", 8'388'608, "image/jpeg");
  const auto media = media_id_of_message(r, "a", m);
  const auto anteprima = media_id_of_link_preview(r, "a", m, true);
  ASSERT_TRUE(media && anteprima);
  // Two pictures, two handles: neither serves the other's bytes.
  EXPECT_NE(*media, *anteprima);
  // A picture that fits is not enough: with the last argument false there is no handle.
  EXPECT_FALSE(media_id_of_link_preview(r, "a", m, false));
  m.immagine_anteprima->size = 9 << 20;
  EXPECT_FALSE(media_id_of_link_preview(r, "a", m, true));

  MediaDelMessaggio protetta;
  protetta.id = 10;
  protetta.allegato = allegato("y", 100, "image/jpeg", true);
  // Registering works before protection is on, but media_id_of_message gives no handle until it
  // is.
  EXPECT_TRUE(register_protected_of_message(r, "a", protetta));
  EXPECT_FALSE(media_id_of_message(r, "a", protetta));
  set_protezione_attiva(r, true);
  EXPECT_TRUE(media_id_of_message(r, "a", protetta));
  // An outgoing message is not registered as protected, even with protection on.
  protetta.outgoing = true;
  EXPECT_FALSE(register_protected_of_message(r, "a", protetta));

  // A file is read into memory up to 64 MiB, sealed whole or in pieces alike.
  struct File {
    std::uint64_t size;
    std::optional<std::uint32_t> pezzo;
    bool leggibile;
  };
  std::int64_t id = 11;
  // Size alone decides leggibile: one byte over kMediaMassimo is unreadable and the exact limit is
  // readable, with or without a piece size. A file over the limit still gets a handle and keeps
  // its name.
  for (const File& f : {File{kMediaMassimo + 1, std::nullopt, false}, File{kMediaMassimo + 1, 1'048'576, false},
                        File{kMediaMassimo, 1'048'576, true}, File{kMediaMassimo, std::nullopt, true}}) {
    MediaDelMessaggio file;
    file.id = id++;
    file.allegato = allegato("z", f.size, "application/pdf", false, "a.pdf");
    file.allegato->pezzo = f.pezzo;
    const auto h = *file_handle_of_message(r, "a", file);
    const auto voce = *registro_media_entry(r, h, kOra);
    EXPECT_EQ(voce.nome, "a.pdf");
    EXPECT_EQ(voce.leggibile, f.leggibile) << f.size << " " << f.pezzo.has_value();
  }
}

TEST_F(RegistroDeiMedia, TheEventsTakeTheirMessagesAway) {
  client::eventi::ConversationStateChanged cambio;
  cambio.hidden_messages = {{4, "u4"}, {5, "u5"}};
  cambio.erased_messages = {5, 6};
  cambio.hidden_group_messages = {{7, "g7"}};
  client::eventi::MessageDeleted tolto;
  tolto.row_id = 8;
  const std::vector<client::ClientEvent> eventi{cambio, tolto, client::eventi::MessageDeleted{}};
  const auto [uno, gruppo] = ids_of_removed_messages(eventi);
  // Hidden, erased and deleted rows merge into one list. Row 5 is both hidden and erased but
  // appears once, and the default MessageDeleted adds nothing.
  EXPECT_EQ(uno, (std::vector<std::int64_t>{4, 5, 6, 8}));
  EXPECT_EQ(gruppo, (std::vector<std::int64_t>{7}));

  registro_set_open_chat(r, "a");
  const auto quattro = registro_register(r, "a", messaggio(4), std::nullopt);
  const auto nove = registro_register(r, "a", messaggio(9), std::nullopt);
  forget_media_of_events(r, eventi);
  EXPECT_FALSE(registro_media_entry(r, quattro, kOra));
  EXPECT_TRUE(registro_media_entry(r, nove, kOra));
  // This event names no message and empties the whole register.
  forget_media_of_events(r, std::vector<client::ClientEvent>{client::eventi::Staccato{}});
  EXPECT_TRUE(r.stato.voci.empty());
}


TEST_F(RegistroDeiMedia, AGroupDeletionTakesItsRowOrWithoutOneTheGroupsMessageMedia) {
  const std::vector<client::ClientEvent> eventi{
      client::eventi::GroupMessageDeleted{"g", "u7", 7}, client::eventi::Typing{"a", true},
      client::eventi::GroupMessageDeleted{"h", "u8", 8}, client::eventi::GroupMessageDeleted{"g", "u7", 7}};
  // Order and repeats are kept here, unlike in ids_of_removed_messages, and the typing event is
  // skipped. The group stays beside the row because a row number alone does not say which group
  // lost it.
  EXPECT_EQ(deleted_group_messages(eventi), (std::vector<GruppoTolto>{{"g", 7}, {"h", 8}, {"g", 7}}));

  registro_set_open_chat(r, "group:g");
  const auto img = *group_image_id(r, "g", allegato("img1", 100, "image/png"));
  const auto sette = registro_register(r, "group:g", {GenereDiVoce::MessaggioDiGruppo, 7}, std::nullopt);
  const auto otto = registro_register(r, "group:g", {GenereDiVoce::AllegatoDiGruppo, 8}, std::nullopt);
  forget_media_of_events(r, eventi);
  EXPECT_FALSE(registro_media_entry(r, sette, kOra));
  EXPECT_TRUE(registro_media_entry(r, otto, kOra)) << "row 8 was deleted in another group";

  // Without a row the deleted message cannot be singled out, so all message media of the group go;
  // the group image stays.
  forget_media_of_events(r, std::vector<client::ClientEvent>{client::eventi::GroupMessageDeleted{"g", "u", std::nullopt}});
  EXPECT_FALSE(registro_media_entry(r, otto, kOra));
  EXPECT_TRUE(registro_media_entry(r, img, kOra));
}

}  // namespace
}  // namespace qv::desktop::test
