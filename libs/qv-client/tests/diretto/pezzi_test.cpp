// An attachment's pieces between a holder and a saver, each with its own channel on a loopback
// UDP socket: the whole file, a resumed one, and what either end does with a peer that lies.
#include "diretto/pezzi.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <thread>

#include "../prova_client.hpp"
#include "file_sigillato_di_prova.hpp"
#include "qv/canale/stun.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::test {
namespace {

// Port 0 leaves the choice of port to the kernel at bind time, so several channels can be open on
// loopback at once. A test must read the real port from local_address().
const canale::Indirizzo kLoopback = *canale::Indirizzo::from_ip_text("127.0.0.1", 0);
constexpr std::string_view kId = "allegato-di-prova";

// The two ends of one exchange, the descriptions traded and checked as the signals carry them.
struct Capi {
  CanaleFileDiretto chi_salva;
  CanaleFileDiretto chi_ha;
};

// The saver offers and the holder answers. Each end adds its host candidate before its description
// is made, so that the description has an address to name. Nothing is open yet on return: the
// handshake advances only while both ends are pumped.
Capi collega() {
  auto salva = CanaleFileDiretto::open_channel_context(kLoopback);
  auto ha = CanaleFileDiretto::open_channel_context(kLoopback);
  EXPECT_TRUE(salva && ha);
  EXPECT_TRUE(salva->add_host_candidate());
  auto offerta = salva->create_offer_channel();
  EXPECT_TRUE(offerta);
  // Checked as the receiver would: the fingerprint is that of the end that made the description,
  // the address is the receiver's own.
  auto offerta_presa = check_remote_description(*offerta, salva->fingerprint(), ha->local_address());
  EXPECT_TRUE(offerta_presa);
  EXPECT_TRUE(ha->add_host_candidate());
  auto risposta = ha->answer_offer(*offerta_presa);
  EXPECT_TRUE(risposta);
  auto risposta_presa = check_remote_description(*risposta, ha->fingerprint(), salva->local_address());
  EXPECT_TRUE(risposta_presa);
  EXPECT_TRUE(salva->apply_remote_answer(*risposta_presa));
  return Capi{std::move(*salva), std::move(*ha)};
}

// Pumps until the condition holds; false when the channel ended first.
bool pompa_fino_a(CanaleFileDiretto& c, const std::function<bool()>& fatto) {
  // The condition is looked at before the channel's end, so a message that came just before the
  // end still counts as success. There is no time limit here: only the condition or the end of the
  // channel stops the loop.
  while (!fatto()) {
    if (c.finished()) return false;
    c.pump_channel();
  }
  return true;
}

// The holder's loop on its own thread, once `in_coda` messages wait for it; `finito` once it
// has returned.
struct Servente {
  // The thread starts inside the constructor and uses the channel, store, plan, settings and clock
  // by reference, so all of them must live until attendi has returned. `in_coda` is a by-value
  // parameter that dies with the constructor, hence its capture by copy.
  Servente(CanaleFileDiretto& c, const MediaStore& media, const PianoDeiPezzi& piano, const ImpostazioniFileDiretti& i,
           const esecuzione::Orologio& orologio, std::size_t in_coda = 0)
      : filo([&, this, in_coda] {
          // With `in_coda` at 0 the condition holds at once and serving starts without a pump
          // here. If the channel ends first, serve_pieces still runs and gives the outcome.
          pompa_fino_a(c, [&] { return c.inbound().size() >= in_coda; });
          fine = serve_pieces(c, media, kId, piano, i, std::nullopt, orologio);
          finito = true;
        }) {}
  // Pumps the saver's end until the holder is done.
  FineDelServizio attendi(CanaleFileDiretto& salva) {
    while (!finito) salva.pump_channel();
    // Call attendi exactly once for each Servente: destroying a thread still joinable terminates
    // the program, and joining it a second time throws.
    filo.join();
    return fine;
  }

  // Members are initialised in the order of their declaration, so `filo` must stay last. Declared
  // earlier, its thread could write `fine` and `finito` before their own initialisers ran and lose
  // the outcome.
  FineDelServizio fine{};
  std::atomic<bool> finito{false};
  std::thread filo;
};

// Each test starts with the whole sealed file in the holder's store and nothing in the saver's.
// The two stores are separate folders, so a piece can reach the saver's copy only through the
// channel or by the test's own write.
struct Pezzi : testing::Test {
  Pezzi() {
    auto file = file_sigillato(std::string(kId));
    dati = std::move(file.dati);
    sigillato = std::move(file.sigillato);
    ref = std::move(file.ref);
    EXPECT_TRUE(write_media_at(chi_ha, kId, 0, sigillato));
  }

  PianoDeiPezzi piano() const { return *piece_plan_of(ref, *ref.pezzo); }

  // Asks for one byte more than the sealed size, so that a copy grown too long compares unequal
  // instead of being cut to fit. A failed read gives empty bytes, which differ from the sealed
  // file too.
  Bytes del_salvatore() const { return read_media_at(chi_salva, kId, 0, sigillato.size() + 1).value_or(Bytes{}); }
  // `tutto` must reach at least to the end of piece i, since the iterators are not checked against
  // its size. For i = 1 the cut starts at piece_offset(p, 1), just where piece 0 ends.
  Bytes pezzo(const Bytes& tutto, std::uint64_t i) const {
    const auto p = piano();
    const auto inizio = tutto.begin() + static_cast<std::ptrdiff_t>(piece_offset(p, i));
    return Bytes(inizio, inizio + static_cast<std::ptrdiff_t>(piece_length(p, i)));
  }

  // A saver that sends `richieste` as soon as the channel opens; how the holder ends.
  FineDelServizio fine_dopo(const std::vector<Bytes>& richieste) {
    Capi capi = collega();
    // A named plan and not a temporary: the holder's thread reads it by reference until attendi
    // returns.
    const auto p = piano();
    // All of them wait before the holder serves any, whatever the pace of their arrival.
    Servente servente(capi.chi_ha, chi_ha, p, impostazioni, orologio, richieste.size());
    auto& salva = capi.chi_salva;
    // The first pumps carry the handshake, with the holder's thread pumping the other end at the
    // same time. Only once the channel is open can the requests be sent.
    EXPECT_TRUE(pompa_fino_a(salva, [&] { return salva.open_now(); }));
    for (const auto& r : richieste) EXPECT_TRUE(salva.send_on_channel(r));
    return servente.attendi(salva);
  }

  // The saver fetches `mancanti` while the holder serves from its copy; both outcomes.
  std::pair<EsitoScaricamento, FineDelServizio> scambia(std::deque<std::uint64_t> mancanti) {
    Capi capi = collega();
    const auto p = piano();
    Servente servente(capi.chi_ha, chi_ha, p, impostazioni, orologio);
    // Runs the saver's end on this thread until it has an outcome, and changes `mancanti`'s copy
    // in the call, not the test's list. The callback records the counts as they stood at each
    // call, for the tests that check their order.
    const auto esito = download_missing_pieces(capi.chi_salva, chi_salva, kId, p, std::move(mancanti), impostazioni,
                                               conteggio, {}, [&](const ConteggioPezzi& c) { uditi.push_back(c); });
    // The goodbye goes out whatever the download's outcome, because the holder would otherwise go
    // on waiting for requests and attendi would wait with it.
    EXPECT_TRUE(capi.chi_salva.send_on_channel(exchange_end()));
    const auto fine = servente.attendi(capi.chi_salva);
    // Closed last, since attendi still pumps this channel to carry the goodbye across.
    capi.chi_salva.close();
    return {esito, fine};
  }

  TemporaryFolder cartella;
  MediaStore chi_ha = media_store_new(cartella.path / "ha");
  MediaStore chi_salva = media_store_new(cartella.path / "salva");
  ImpostazioniFileDiretti impostazioni;
  OrologioDiProva orologio;
  Bytes dati;
  Bytes sigillato;
  protocol::AttachmentRef ref;
  // The first number counts pieces opened and written, the second those refused: {2, 1} is two
  // kept and one turned away.
  ConteggioPezzi conteggio;
  // The counts the saver's loop told after each whole piece.
  std::vector<ConteggioPezzi> uditi;
};

TEST_F(Pezzi, ThePlanCutsTheSealedCopyIntoChunksThatOpenAlone) {
  const auto p = piano();
  ASSERT_EQ(p.pezzi, 3U);
  EXPECT_EQ(p.sigillato, sigillato.size());
  // A full sealed piece takes 16 bytes more than kStreamChunkSize, so offsets in the sealed file
  // are not multiples of the plain chunk size.
  EXPECT_EQ(piece_length(p, 0), protocol::kStreamChunkSize + 16);
  // The last piece ends exactly at the end of the file, with no bytes left outside the plan. An
  // index one past it has length 0.
  EXPECT_EQ(piece_offset(p, 2) + piece_length(p, 2), sigillato.size());
  EXPECT_EQ(piece_length(p, 3), 0U);
  for (std::uint64_t i = 0; i < p.pezzi; ++i) EXPECT_TRUE(protocol::stream_open_chunk_at(p.verifica, i, pezzo(sigillato, i)));
  // A piece opens only under its own index: the bytes of piece 0 offered as piece 1 fail, so a
  // holder cannot swap pieces unnoticed.
  EXPECT_FALSE(protocol::stream_open_chunk_at(p.verifica, 1, pezzo(sigillato, 0)));
  // No plan is made from a key that is malformed, nor from a piece size of 1000, though the rest
  // of the reference is good.
  auto senza_chiave = ref;
  senza_chiave.key = "abcd";
  EXPECT_FALSE(piece_plan_of(senza_chiave, *ref.pezzo));
  EXPECT_FALSE(piece_plan_of(ref, 1000));
}

TEST_F(Pezzi, RequestsReadOnlyWhenWellFormedForAnExistingPiece) {
  struct Caso {
    const char* nome;
    Bytes messaggio;
    std::optional<std::uint64_t> indice;
  };
  // A request is nine bytes with its kind in the first, so one byte more makes the ten-byte case.
  // It must be refused, not read up to the ninth byte.
  Bytes lungo = piece_request(1);
  lungo.push_back(0);
  Bytes altro_tipo = piece_request(1);
  altro_tipo[0] = kDatiPezzo;
  const std::vector<Caso> casi{
      {"first", piece_request(0), 0},
      {"last", piece_request(2), 2},
      {"index = piece count", piece_request(3), std::nullopt},
      {"ten bytes", lungo, std::nullopt},
      {"kind 2", altro_tipo, std::nullopt},
      {"goodbye", exchange_end(), std::nullopt},
      {"empty", Bytes{}, std::nullopt},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The 3 is the piece count, so the highest index accepted is 2.
    EXPECT_EQ(read_piece_request(c.messaggio, 3), c.indice);
  }
}

TEST_F(Pezzi, TheSaverFetchesEveryPieceAndTheHolderEndsAtTheGoodbye) {
  const auto [esito, fine] = scambia({0, 1, 2});
  EXPECT_EQ(esito, EsitoScaricamento::completo);
  EXPECT_EQ(conteggio, (ConteggioPezzi{3, 0}));
  // Told after each piece, so that a window can count them as they come.
  EXPECT_EQ(uditi, (std::vector<ConteggioPezzi>{{1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(del_salvatore(), sigillato);
  // The goodbye has no outcome of its own: it does not read as a piece request, so the holder's
  // normal end is the same value as for a malformed one.
  EXPECT_EQ(fine, FineDelServizio::richiesta_non_valida);
}

TEST_F(Pezzi, AResumedFetchAsksOnlyForWhatIsMissing) {
  // Piece 1 is written at its own offset before anything else exists in the saver's store. Piece 0
  // must later fill the space before it without disturbing it.
  ASSERT_TRUE(write_media_at(chi_salva, kId, piece_offset(piano(), 1), pezzo(sigillato, 1)));
  const auto [esito, fine] = scambia({0, 2});
  EXPECT_EQ(esito, EsitoScaricamento::completo);
  // The counts cover this fetch only: the piece already on disk is not among the two.
  EXPECT_EQ(conteggio, (ConteggioPezzi{2, 0}));
  EXPECT_EQ(del_salvatore(), sigillato);
}

TEST_F(Pezzi, APieceThatDoesNotOpenIsRefusedAndNotWrittenWhileTheOthersAre) {
  Bytes guasto = sigillato;
  // One flipped bit, 100 bytes into piece 1, is enough to keep that piece from opening while its
  // neighbours stay intact.
  guasto[piece_offset(piano(), 1) + 100] ^= 1;
  ASSERT_TRUE(write_media_at(chi_ha, kId, 0, guasto));
  const auto [esito, fine] = scambia({0, 1, 2});
  // `completo` means that each piece asked for was received and dealt with, not that the file is
  // whole. The refused count is what tells a caller that something is still missing.
  EXPECT_EQ(esito, EsitoScaricamento::completo);
  EXPECT_EQ(conteggio, (ConteggioPezzi{2, 1}));
  EXPECT_EQ(uditi, (std::vector<ConteggioPezzi>{{1, 0}, {1, 1}, {2, 1}}));
  const Bytes tenuto = del_salvatore();
  ASSERT_EQ(tenuto.size(), sigillato.size());
  EXPECT_EQ(pezzo(tenuto, 0), pezzo(sigillato, 0));
  EXPECT_EQ(pezzo(tenuto, 2), pezzo(sigillato, 2));
  // Writing piece 2 beyond the gap gives the file its full length, and the gap reads as zeros. The
  // file's size is therefore no proof that all its pieces are there.
  EXPECT_EQ(pezzo(tenuto, 1), Bytes(piece_length(piano(), 1), 0));
}

// A holder that answers the first request with `risposta` and then only keeps the channel up.
TEST_F(Pezzi, TheSaverStopsAtTheFirstDataMessageThatBreaksTheExchange) {
  const auto piena = pezzo(sigillato, 0);
  // A view into `piena` without a copy, so `piena` must outlive the cases that use it.
  const auto parte = [&](std::size_t da, std::size_t n) { return ByteView(piena.data() + da, n); };
  struct Caso {
    const char* nome;
    std::function<Bytes(std::uint64_t)> risposta;
  };
  // Each answer breaks one rule and keeps to the others, so that a case cannot pass for another's
  // reason. The saver asks for piece 0 first, which is why naming piece 1 is wrong.
  const std::vector<Caso> casi{
      {"one byte over the part", [&](std::uint64_t i) { return piece_data(i, 0, parte(0, kDatiPerMessaggio + 1)); }},
      {"a part short", [&](std::uint64_t i) { return piece_data(i, 0, parte(0, 100)); }},
      {"another piece", [&](std::uint64_t) { return piece_data(1, 0, parte(0, kDatiPerMessaggio)); }},
      {"a wrong offset", [&](std::uint64_t i) { return piece_data(i, 61'440, parte(0, kDatiPerMessaggio)); }},
      {"a request back", [&](std::uint64_t i) { return piece_request(i); }},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Removes what an earlier case may have left, so that the length of 0 checked at the end
    // belongs to this case alone.
    std::filesystem::remove_all(cartella.path / "salva");
    conteggio = {};
    Capi capi = collega();
    std::atomic<bool> basta{false};
    std::thread bugiardo([&] {
      auto& ha = capi.chi_ha;
      // Waits for the first request, but gives up if the saver has already returned; without
      // `basta` in the condition the join below could wait on a request that never comes.
      if (!pompa_fino_a(ha, [&] { return !ha.inbound().empty() || basta.load(); }) || basta) return;
      const auto i = read_piece_request(ha.inbound().front(), 3);
      EXPECT_TRUE(ha.send_on_channel(c.risposta(i.value_or(0))));
      // Keeps pumping after the bad answer, so that the saver ends because of the message and not
      // because its peer fell silent.
      pompa_fino_a(ha, [&] { return basta.load(); });
    });
    const auto esito =
        download_missing_pieces(capi.chi_salva, chi_salva, kId, piano(), {0, 1, 2}, impostazioni, conteggio);
    basta = true;
    bugiardo.join();
    EXPECT_EQ(esito, EsitoScaricamento::interrotto);
    // Not even the refused count moves: a message that breaks the exchange ends it, whereas a full
    // piece that fails to open is counted and the fetch goes on.
    EXPECT_EQ(conteggio, ConteggioPezzi{});
    EXPECT_EQ(media_file_len(chi_salva, kId), 0U);
  }
}

TEST_F(Pezzi, TheHolderEndsTheExchangeOnARequestItMustNotServe) {
  std::vector<Bytes> nove;
  // All nine ask for the same piece, yet the expected end is `troppe_richieste` and not
  // `richiesto_ancora`: the length of the queue is judged before the repeats. That holds only
  // because fine_dopo lets all nine arrive before serving starts.
  for (int i = 0; i < 9; ++i) nove.push_back(piece_request(0));
  Bytes lungo = piece_request(1);
  lungo.push_back(0);
  Bytes tipo_due = piece_request(1);
  tipo_due[0] = kDatiPezzo;
  struct Caso {
    const char* nome;
    std::vector<Bytes> richieste;
    FineDelServizio fine;
  };
  const std::vector<Caso> casi{
      {"ten bytes", {lungo}, FineDelServizio::richiesta_non_valida},
      {"kind 2", {tipo_due}, FineDelServizio::richiesta_non_valida},
      {"index = piece count", {piece_request(3)}, FineDelServizio::richiesta_non_valida},
      {"nine queued", nove, FineDelServizio::troppe_richieste},
      {"a third time", {piece_request(2), piece_request(2), piece_request(2)}, FineDelServizio::richiesto_ancora},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(fine_dopo(c.richieste), c.fine);
  }
}

TEST_F(Pezzi, DatagramsFromAStrangerLeaveTheTransferUnharmed) {
  const int estraneo = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(estraneo, 0);
  Capi capi = collega();
  std::atomic<bool> basta{false};
  // Both addresses are read before the threads start, so the spraying thread never touches the
  // channels themselves.
  const auto salva = capi.chi_salva.local_address();
  const auto ha = capi.chi_ha.local_address();
  std::thread spruzzo([&] {
    const Bytes rumore(200, 0x17);
    while (!basta) {
      for (const auto& verso : {salva, ha}) {
        sockaddr_storage sa{};
        const unsigned len = verso.to_sockaddr(sa);
        (void)::sendto(estraneo, rumore.data(), rumore.size(), 0, reinterpret_cast<const sockaddr*>(&sa), len);
      }
      // Paced: a flood unbounded fills the sockets' buffers on a loaded machine, and the peers'
      // own datagrams are then dropped by the kernel before any filter sees them.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto p = piano();
  Servente servente(capi.chi_ha, chi_ha, p, impostazioni, orologio);
  const auto esito = download_missing_pieces(capi.chi_salva, chi_salva, kId, p, {0, 1, 2}, impostazioni, conteggio);
  EXPECT_TRUE(capi.chi_salva.send_on_channel(exchange_end()));
  EXPECT_EQ(servente.attendi(capi.chi_salva), FineDelServizio::richiesta_non_valida);
  basta = true;
  // The thread must be done before the socket is closed, as it sends on that descriptor until it
  // sees `basta`.
  spruzzo.join();
  ::close(estraneo);
  EXPECT_EQ(esito, EsitoScaricamento::completo);
  EXPECT_EQ(del_salvatore(), sigillato);
  // The holder has been sent datagrams from two addresses and has accepted only the saver's.
  EXPECT_EQ(capi.chi_ha.accepted_remote_addresses(), std::vector{salva});
}


// A peer at an address the offer names, sending Binding requests by hand: only the one that
// carries this session's username under its password gets an answer.
TEST(StunDelPari, OnlyARequestUnderTheSessionsCredentialsIsAnswered) {
  const int finto = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(finto, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at zero, so the kernel picks one; getsockname then writes it back into `a`,
  // where the rewritten offer takes it from.
  ASSERT_EQ(::bind(finto, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
  socklen_t n = sizeof a;
  ::getsockname(finto, reinterpret_cast<sockaddr*>(&a), &n);
  // Two milliseconds, given as 2000 microseconds. A receive without a limit would stop the loop
  // below from pumping the holder, and no answer would ever be made.
  const timeval attesa{0, 2000};
  ::setsockopt(finto, SOL_SOCKET, SO_RCVTIMEO, &attesa, sizeof attesa);

  auto salva = CanaleFileDiretto::open_channel_context(kLoopback);
  auto ha = CanaleFileDiretto::open_channel_context(kLoopback);
  ASSERT_TRUE(salva && ha && salva->add_host_candidate() && ha->add_host_candidate());
  std::string offerta = *salva->create_offer_channel();
  // The offer names the hand-made peer's socket in place of the saver's.
  const std::string vera = " 127.0.0.1 " + std::to_string(salva->local_address().porta) + " ";
  ASSERT_NE(offerta.find(vera), std::string::npos);
  // Only the address changes. The username fragment, password and fingerprint stay the saver's, so
  // the holder takes the offer as genuine and expects checks from this socket.
  offerta.replace(offerta.find(vera), vera.size(), " 127.0.0.1 " + std::to_string(ntohs(a.sin_port)) + " ");
  const auto presa = check_remote_description(offerta, salva->fingerprint(), kLoopback);
  ASSERT_TRUE(presa);
  const auto risposta = ha->answer_offer(*presa);
  ASSERT_TRUE(risposta);
  // In an ICE check the username is the receiver's fragment, a colon, then the sender's, and the
  // key is the receiver's password. Here the holder receives, so its fragment comes first and the
  // password is from its answer.
  const std::string nome = *sdp_line_value(*risposta, "a=ice-ufrag:") + ":" + *sdp_line_value(offerta, "a=ice-ufrag:");
  const std::string parola = *sdp_line_value(*risposta, "a=ice-pwd:");

  const auto richiesta = [](std::uint8_t t, std::optional<std::string> username, std::string_view chiave) {
    canale::TransazioneStun tx{};
    // The whole transaction id is filled with one number, and an answer repeats the id, so its
    // first byte tells which request it belongs to.
    tx.fill(t);
    canale::CostruttoreStun b(canale::kMetodoBinding, canale::ClasseStun::richiesta, tx);
    if (username) b.add_text(canale::attributo_stun::kUsername, *username);
    b.add_u32(canale::attributo_stun::kPriority, 1);
    b.add_u64(canale::attributo_stun::kIceControlling, ~std::uint64_t{0});
    // The integrity value covers the attributes before it, so it is added after them; the
    // fingerprint must close the message.
    if (!chiave.empty()) b.add_integrity(as_bytes(chiave));
    return b.finish_with_fingerprint();
  };
  // In this order on one socket: the good request is taken after all the others.
  const Bytes inviate[] = {
      richiesta(1, std::nullopt, parola),
      richiesta(2, nome, "not-the-password"),
      richiesta(3, nome, ""),
      richiesta(4, "someone:else", parola),
      richiesta(5, nome, parola),
  };
  const auto verso = ha->local_address();
  sockaddr_storage sa{};
  const unsigned len = verso.to_sockaddr(sa);
  for (const auto& d : inviate) {
    ASSERT_EQ(::sendto(finto, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&sa), len),
              static_cast<ssize_t>(d.size()));
  }
  std::vector<std::uint8_t> risposte;
  // Long, for a loaded machine: the good request is answered at the first pump that reads it.
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::ranges::find(risposte, 5) == risposte.end() && std::chrono::steady_clock::now() < limite) {
    ha->pump_channel();
    Bytes buffer(1500);
    const auto letti = ::recv(finto, buffer.data(), buffer.size(), 0);
    // A timeout is the usual case here and only means another round of pumping.
    if (letti <= 0) continue;
    buffer.resize(static_cast<std::size_t>(letti));
    const auto m = canale::parse_stun(buffer);
    // The holder's own checks towards us are requests; only answers count.
    if (m && m->classe != canale::ClasseStun::richiesta) risposte.push_back(m->transazione[0]);
  }
  // The whole list is compared, so an error answer to one of the first four would fail the test
  // just as a success would.
  EXPECT_EQ(risposte, std::vector<std::uint8_t>{5});
  ::close(finto);
}


TEST(DescrizioneRemota, OnlyOneDataSectionUnderTheSignalledSha256Fingerprint) {
  auto c = CanaleFileDiretto::open_channel_context(kLoopback);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->add_host_candidate());
  auto offerta = c->create_offer_channel();
  ASSERT_TRUE(offerta);
  const std::string impronta = c->fingerprint();
  std::string minuscola = impronta;
  for (auto& ch : minuscola) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Replaces the first match only. A text not found fails the test, since the case would otherwise
  // run on the unchanged offer and prove nothing.
  const auto sostituisci = [&](std::string_view da, std::string_view a) {
    std::string out = *offerta;
    const auto at = out.find(da);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) out.replace(at, da.size(), a);
    return out;
  };
  const std::string riga = "a=fingerprint:sha-256 " + impronta;
  struct Caso {
    const char* nome;
    std::string sdp;
    std::string impronta;
    bool presa;
  };
  // Case does not matter in the fingerprint, and a repeated identical line is harmless. A further
  // media section, another hash, or a fingerprint that differs or is absent refuses the whole
  // description.
  const std::vector<Caso> casi{
      {"as made", *offerta, impronta, true},
      {"fingerprint in lower case", *offerta, minuscola, true},
      {"the line twice", sostituisci(riga, riga + "\r\n" + riga), impronta, true},
      {"an audio line", *offerta + "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n", impronta, false},
      {"sha-1", sostituisci("sha-256", "sha-1"), impronta, false},
      {"another fingerprint", *offerta, std::string(impronta.size(), 'A'), false},
      {"no fingerprint", sostituisci(riga, "a=ice-options:trickle"), impronta, false},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.nome);
    const auto presa = check_remote_description(k.sdp, k.impronta, kLoopback);
    EXPECT_EQ(presa.has_value(), k.presa);
    if (presa) {
      EXPECT_EQ(candidate_addresses_of(*presa), std::vector{c->local_address()});
    }
  }
  // Our candidate is a loopback one: a peer on another network's address is not taken.
  const auto altrove = *canale::Indirizzo::from_ip_text("192.0.2.1", 0);
  // The description itself is still accepted, and only its candidate list comes out empty. A
  // caller must check the list as well as the result.
  EXPECT_TRUE(candidate_addresses_of(*check_remote_description(*offerta, impronta, altrove)).empty());
  EXPECT_FALSE(has_server_reflexive_candidate(*offerta));
}

TEST_F(Pezzi, AnAnswerWhoseCertificateIsNotItsFingerprintNeverOpens) {
  auto salva = CanaleFileDiretto::open_channel_context(kLoopback);
  auto ha = CanaleFileDiretto::open_channel_context(kLoopback);
  // Never connected: this third channel only lends a valid fingerprint that belongs to neither
  // end.
  auto terzo = CanaleFileDiretto::open_channel_context(kLoopback);
  ASSERT_TRUE(salva && ha && terzo);
  ASSERT_TRUE(salva->add_host_candidate());
  ASSERT_TRUE(ha->add_host_candidate());
  auto offerta = salva->create_offer_channel();
  ASSERT_TRUE(offerta);
  auto risposta = ha->answer_offer(*check_remote_description(*offerta, salva->fingerprint(), kLoopback));
  ASSERT_TRUE(risposta);
  // The signal names a certificate other than the one the holder's handshake shows.
  std::string falsa = *risposta;
  falsa.replace(falsa.find(ha->fingerprint()), ha->fingerprint().size(), terzo->fingerprint());
  // The check passes, because the altered answer and the signalled fingerprint agree with each
  // other. The mismatch can show only when the holder presents its real certificate in the
  // handshake.
  auto presa = check_remote_description(falsa, terzo->fingerprint(), kLoopback);
  ASSERT_TRUE(presa);
  ASSERT_TRUE(salva->apply_remote_answer(*presa));
  std::atomic<bool> basta{false};
  std::thread pompa([&] {
    while (!basta) ha->pump_channel();
  });
  const auto esito = download_missing_pieces(*salva, chi_salva, kId, piano(), {0}, impostazioni, conteggio);
  basta = true;
  pompa.join();
  // `mai_aperto` and not `interrotto`: the channel failed before it opened, so no piece was ever
  // asked for.
  EXPECT_EQ(esito, EsitoScaricamento::mai_aperto);
  EXPECT_EQ(media_file_len(chi_salva, kId), 0U);
}

// A holder that takes the requests and never serves: the saver ends when the client closes,
// not minutes later at its silence limit.
TEST_F(Pezzi, ASaverWaitingOnAStalledHolderEndsAtTheStop) {
  impostazioni.silenzio_massimo = std::chrono::minutes(2);
  Capi capi = collega();
  std::stop_source fermo;
  std::atomic<bool> basta{false};
  std::thread muto([&] {
    CanaleFileDiretto& ha = capi.chi_ha;
    // The stop is requested only after a request has arrived, so the channel is certainly open and
    // the outcome is `interrotto`, not `mai_aperto`.
    pompa_fino_a(ha, [&] { return !ha.inbound().empty(); });
    fermo.request_stop();
    while (!basta) ha.pump_channel();
  });
  const auto esito = download_missing_pieces(capi.chi_salva, chi_salva, kId, piano(), {0, 1, 2}, impostazioni,
                                             conteggio, fermo.get_token());
  // The holder is pumped until the saver has returned, so that the stop and not a lost peer is
  // what ends the wait.
  basta = true;
  muto.join();
  EXPECT_EQ(esito, EsitoScaricamento::interrotto);
  EXPECT_EQ(conteggio, (ConteggioPezzi{0, 0}));
  EXPECT_EQ(media_file_len(chi_salva, kId), 0U);
}

}  // namespace
}  // namespace qv::client::test
