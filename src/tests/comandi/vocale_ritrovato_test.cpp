/*
 * Checks which stored message voice_sent_after_all accepts as proof that a voice note went out.
 * The fixture writes rows for one contact with a chosen direction, state, audio and time, then
 * asks for the uid that answers the fixture's own audio.
 */
#include "comandi/vocale_ritrovato.hpp"

#include <gtest/gtest.h>

#include "comandi/client_di_prova.hpp"
#include "qv/client/client.hpp"

namespace qv::desktop::test {
namespace {

struct VocaleRitrovato : ConClient {
  protocol::Contact bea = contatto("bea", 3);
  const Bytes audio = Bytes(2'000, 9);

  void riga(std::string uid, bool uscente, std::string stato, ByteView dati, std::uint64_t at_ms) {
    voice_row(bea, std::move(uid), uscente, std::move(stato), dati, at_ms);
  }
  std::optional<std::string> ritrovato() { return voice_sent_after_all(client(), testo(bea), audio); }
};

TEST_F(VocaleRitrovato, AQueuedRowWithTheSameAudioIsTheSend) {
  EXPECT_EQ(ritrovato(), std::nullopt);
  // Same bytes but incoming, then outgoing but other bytes: neither matches, since direction and
  // audio must both agree.
  riga("arrivato", false, "ricevuto", audio, 100);
  riga("altro-audio", true, "in_coda", Bytes(2'000, 8), 200);
  EXPECT_EQ(ritrovato(), std::nullopt);
  riga("nostro", true, "in_coda", audio, 300);
  EXPECT_EQ(ritrovato(), "nostro");
}

TEST_F(VocaleRitrovato, ARefusedRowGivesTheRecordingBack) {
  riga("vecchio", true, "inviato", audio, 100);
  // Newer than the sent row with the same audio, so that older one is not answered.
  riga("rifiutato", true, "non_inviato", audio, 200);
  EXPECT_EQ(ritrovato(), std::nullopt);
}

TEST_F(VocaleRitrovato, OnlyTheNewestFiftyMessagesAreLookedAt) {
  // Fifty rows at 200 to 249 push this match, at 100, to fifty-first place.
  riga("lontano", true, "in_coda", audio, 100);
  for (int i = 0; i < 50; ++i) riga("dopo-" + std::to_string(i), false, "ricevuto", Bytes(1, 1), 200 + i);
  EXPECT_EQ(ritrovato(), std::nullopt);
  EXPECT_EQ(voice_sent_after_all(client(), "non un indirizzo", audio), std::nullopt);
}

}  // namespace
}  // namespace qv::desktop::test
