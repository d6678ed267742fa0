// The sealed frames of a direct stream: sizes, nonces that count, the limits where a frame is
// refused without a trace, and a reader in step with the writer that stops at the first chunk
// that breaks.
#include "diretto/frame_sigillati.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "qv/protocol/comune/padding.hpp"

namespace qv::client::test {
namespace {

using protocol::FrameDiretto;
using protocol::PercheBasta;

SecretKey32 key_of(std::uint8_t fill) {
  Key32 k{};
  k.fill(fill);
  return SecretKey32(k);
}

InvioDiretto sender() {
  InvioDiretto lato;
  lato.chiave = key_of(0x42);
  return lato;
}

LetturaDiretta reader() { return LetturaDiretta{key_of(0x42), 0, {}}; }

// The expected nonce, built apart from the code under test: four zero bytes, then the counter with
// its lowest byte first. For 5, byte 4 holds 5 and the rest are zero.
Nonce12 nonce_of(std::uint64_t n) {
  Nonce12 nonce{};
  for (std::size_t i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return nonce;
}

// A greeting whose JSON text is exactly `length` bytes, grown by the one text of its list.
FrameDiretto ciao_of_text_length(std::size_t length) {
  // Measures the greeting with an empty text, then fills the gap with 'x', which JSON does not
  // escape, so each adds one byte. A length below the bare size would wrap round in the
  // subtraction.
  const std::size_t bare = protocol::serialize_frame_diretto({FrameDiretto::Ciao{0, {""}, 0, {}, {}, {}}}).size();
  return {FrameDiretto::Ciao{0, {std::string(length - bare, 'x')}, 0, {}, {}, {}}};
}

TEST(FrameSigillati, HeartbeatFillsTheFirstBucketUnderCountedNonces) {
  auto lato = sender();
  // Starting away from zero shows that the nonces follow the stored counter and not the position
  // in the queue.
  lato.contatore = 5;
  // The call returns true when it refuses a frame, hence ASSERT_FALSE for a write that works.
  ASSERT_FALSE(write_direct_frame(lato, {FrameDiretto::Battito{}}, 1'000));
  ASSERT_FALSE(write_direct_frame(lato, {FrameDiretto::Battito{}}, 2'000));
  ASSERT_EQ(lato.da_scrivere.size(), 2u);
  EXPECT_EQ(lato.contatore, 7u);
  EXPECT_EQ(lato.ultimo_frame_ms, 2'000u);
  for (std::size_t i = 0; i < 2; ++i) {
    const Bytes& chunk = lato.da_scrivere[i];
    // 4 bytes of length, 512 of padded text and a 16-byte tag.
    ASSERT_EQ(chunk.size(), 532u);
    // The length comes highest byte first and leaves itself out: 0x0210 is 528, that is 512 + 16.
    EXPECT_EQ((Bytes{chunk.begin(), chunk.begin() + 4}), (Bytes{0, 0, 0x02, 0x10}));
    // The first frame is sealed under 5, the value before the counter moves. The length prefix is
    // skipped and no associated data is bound.
    auto plain = crypto::aead_open(lato.chiave->expose(), nonce_of(5 + i), {}, ByteView(chunk).subspan(4));
    ASSERT_TRUE(plain) << "chunk " << i;
    EXPECT_EQ(plain->size(), 512u);
    auto content = protocol::unpad_body(*plain);
    ASSERT_TRUE(content);
    EXPECT_EQ(std::string(content->begin(), content->end()), R"({"t":"battito"})");
  }
}

TEST(FrameSigillati, RefusedFramesLeaveTheSideAsItWas) {
  // Each case starts from a fresh sender that prepare then spoils. The counter may reach its
  // maximum but no frame is sealed under that value: one below it still writes, and the next write
  // would be refused.
  struct Case {
    const char* name;
    void (*prepare)(InvioDiretto&);
    FrameDiretto frame;
    bool refused;
  };
  const Case cases[] = {
      {"largest text", [](InvioDiretto&) {}, ciao_of_text_length(336'290), false},
      {"one byte more", [](InvioDiretto&) {}, ciao_of_text_length(336'291), true},
      {"closed, even basta", [](InvioDiretto& l) { l.chiusa = true; }, {FrameDiretto::Basta{PercheBasta::Quiete}},
       true},
      {"no key", [](InvioDiretto& l) { l.chiave.reset(); }, {FrameDiretto::Battito{}}, true},
      {"counter spent", [](InvioDiretto& l) { l.contatore = std::numeric_limits<std::uint64_t>::max(); },
       {FrameDiretto::Battito{}}, true},
      {"last counter", [](InvioDiretto& l) { l.contatore = std::numeric_limits<std::uint64_t>::max() - 1; },
       {FrameDiretto::Battito{}}, false},
  };
  for (const auto& c : cases) {
    auto lato = sender();
    // A mark unlike the 50 passed below, so a refusal that touched the time would show.
    lato.ultimo_frame_ms = 9;
    c.prepare(lato);
    // Read after prepare, which may itself have set the counter.
    const std::uint64_t counter = lato.contatore;
    EXPECT_EQ(write_direct_frame(lato, c.frame, 50), c.refused) << c.name;
    EXPECT_EQ(lato.da_scrivere.size(), c.refused ? 0u : 1u) << c.name;
    EXPECT_EQ(lato.contatore, c.refused ? counter : counter + 1) << c.name;
    EXPECT_EQ(lato.ultimo_frame_ms, c.refused ? 9u : 50u) << c.name;
  }
  auto largest = sender();
  ASSERT_FALSE(write_direct_frame(largest, ciao_of_text_length(336'290), 0));
  // The sealed limit is 336,310 bytes, so the plain limit is 336,294: the 336,290 bytes of text
  // and four that padding adds.
  EXPECT_EQ(largest.da_scrivere.front().size(), 4 + kPiuLungoInChiaro + 16);
}

Bytes joined(const InvioDiretto& lato) {
  Bytes all;
  for (const auto& chunk : lato.da_scrivere) all.insert(all.end(), chunk.begin(), chunk.end());
  return all;
}

TEST(FrameSigillati, ReaderKeepsInStepAcrossSplitChunks) {
  auto lato = sender();
  const FrameDiretto sent[] = {{FrameDiretto::Ricevuta{1, true, true}},
                               {FrameDiretto::Battito{}},
                               {FrameDiretto::Basta{PercheBasta::Fondo}}};
  for (const auto& f : sent) ASSERT_FALSE(write_direct_frame(lato, f, 0));
  const Bytes stream = joined(lato);
  // Fed a byte short of the first chunk, then across the chunk bounds.
  for (std::size_t cut : {std::size_t{3}, std::size_t{531}, std::size_t{533}, stream.size() - 1}) {
    // A cut at 3 falls inside the length prefix itself, and the last cut holds back one byte of
    // the final chunk.
    auto r = reader();
    // An unfinished chunk is no error: the reader returns the frames it could complete, perhaps
    // none, and keeps the remaining bytes in in_attesa for the next call.
    auto first = read_direct_frames(r, ByteView(stream).first(cut));
    ASSERT_TRUE(first) << cut;
    auto rest = read_direct_frames(r, ByteView(stream).subspan(cut));
    ASSERT_TRUE(rest) << cut;
    first->insert(first->end(), rest->begin(), rest->end());
    ASSERT_EQ(first->size(), 3u) << cut;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*first)[i], sent[i]) << cut << " " << i;
    // The reader counts opened chunks, not calls, so the cut does not change the total.
    EXPECT_EQ(r.contatore, 3u);
    EXPECT_TRUE(r.in_attesa.empty());
  }
}

TEST(FrameSigillati, ReaderBreaksOnTheFirstBadChunk) {
  auto lato = sender();
  ASSERT_FALSE(write_direct_frame(lato, {FrameDiretto::Battito{}}, 0));
  const Bytes good = joined(lato);
  struct Case {
    const char* name;
    Bytes stream;
    SecretKey32 key;
  };
  Bytes flipped = good;
  // Byte 10 lies past the four of the length, so the chunk is still taken whole and it is the tag
  // that fails.
  flipped[10] ^= 1;
  // 336,311: one byte over the sealed limit, refused before its bytes come.
  const Bytes too_long = {0x00, 0x05, 0x21, 0xb7};
  // The last case is complete by its own length, three bytes announced and three present, yet
  // cannot hold the 16-byte tag, so it is refused instead of waiting for more.
  const Case cases[] = {
      {"another key", good, key_of(0x43)},
      {"flipped byte", flipped, key_of(0x42)},
      {"over the limit", too_long, key_of(0x42)},
      {"shorter than a tag", Bytes{0, 0, 0, 3, 1, 2, 3}, key_of(0x42)},
  };
  for (const auto& c : cases) {
    LetturaDiretta r{c.key, 0, {}};
    auto frames = read_direct_frames(r, c.stream);
    ASSERT_FALSE(frames) << c.name;
    // The reason is the same for a wrong key, altered bytes and a bad length.
    EXPECT_EQ(frames.error(), PercheBasta::Protocollo) << c.name;
  }
  // A chunk replayed: the reader's counter has moved on, so it no longer opens.
  auto r = reader();
  // The first read opens the chunk under nonce 0 and moves the counter to 1; the same bytes are
  // then tried under nonce 1.
  ASSERT_TRUE(read_direct_frames(r, good));
  EXPECT_FALSE(read_direct_frames(r, good));
}

}  // namespace
}  // namespace qv::client::test
