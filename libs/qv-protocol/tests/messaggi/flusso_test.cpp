/*
 * Checks sealing an attachment as a stream of chunks and opening it again. seal_stream() runs
 * start, write and finish and keeps all that opening needs in a SealedStream. From there two paths
 * are tested: a StreamOpener takes the chunks in order and compares size and digest in its finish
 * call, while a StreamChunkChecker opens one chunk at a given index and keeps no position. Most
 * failures are one of two kinds, kMismatch when sizes, counts or digests disagree and kTampered
 * when a chunk does not authenticate, and the tests pin which one comes where.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/messaggi/flusso.hpp"

namespace qv::protocol {
namespace {

// The round-trip tests compute chunk counts with it, so it has to equal kStreamChunkSize.
constexpr std::uint64_t kMiB = 1048576;
const ProtocolError kMismatch(ProtocolError::Kind::AttachmentMismatch);
const ProtocolError kTampered(CryptoError::decryption_failed());

// Keeps the plaintext and digest beside the sealed chunks so that helpers can open them and
// compare.
struct SealedStream {
  Bytes plaintext;
  SecretKey32 key;
  std::vector<Bytes> chunks;
  Digest32 digest{};
};

// Seals in writes of `step` bytes (the whole plaintext at once when 0), each wiped once written.
SealedStream seal_stream(std::uint64_t size, std::size_t step = 0, std::uint64_t seed = 1) {
  SeededRandom rng(seed);
  SealedStream out;
  // The plaintext and the key come from the same generator, in this order, so a seed and a size
  // fix the whole stream.
  out.plaintext = rng.bytes(size);
  auto sealer = stream_seal_start("id", "video.mp4", "video/mp4", size, rng);
  EXPECT_TRUE(sealer);
  // Has to be copied now, as stream_seal_finish() takes the sealer away.
  out.key = sealer->key();
  ByteView rest(out.plaintext);
  // The body runs at least once, so an empty plaintext still makes one empty write and the loop
  // ends.
  do {
    auto take = step == 0 ? rest.size() : std::min(step, rest.size());
    Bytes piece(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(take));
    // A write returns only the chunks it completed, which may be none: with steps of 4096 bytes
    // most writes give an empty list.
    auto chunks = stream_seal_write(*sealer, piece);
    // The bytes of a write are the caller's again once it returns.
    std::fill(piece.begin(), piece.end(), 0);
    EXPECT_TRUE(chunks);
    for (auto& c : *chunks) out.chunks.push_back(std::move(c));
    rest = rest.subspan(take);
  } while (!rest.empty());
  auto end = stream_seal_finish(std::move(*sealer));
  EXPECT_TRUE(end);
  // The bytes held back since the last full chunk, with the padding, come out only here.
  for (auto& c : end->chunks) out.chunks.push_back(std::move(c));
  out.digest = end->plaintext_digest;
  return out;
}

StreamOpener opener_for(const SealedStream& s, std::uint64_t chunk_size = kStreamChunkSize) {
  // stream_open_start() wipes the key it is handed, so it gets a copy and the SealedStream can be
  // opened again.
  auto key = s.key;
  auto opener = stream_open_start(key, "id", "video.mp4", "video/mp4", s.plaintext.size(), s.digest, chunk_size);
  EXPECT_TRUE(opener);
  return std::move(*opener);
}

StreamChunkChecker checker_for(const SealedStream& s) {
  auto checker = stream_chunk_checker(s.key, "id", "video.mp4", "video/mp4", s.plaintext.size(), kStreamChunkSize);
  EXPECT_TRUE(checker);
  return std::move(*checker);
}

// Opens the chunks in the order given; the first error, or the plaintext once finish passes.
std::expected<Bytes, ProtocolError> open_all(const SealedStream& s, const std::vector<Bytes>& chunks) {
  // Takes the SealedStream for key, size and digest, and the chunks separately, so that tests can
  // pass altered, missing or reordered ones.
  auto opener = opener_for(s);
  Bytes out;
  for (const auto& c : chunks) {
    auto share = stream_open_next_chunk(opener, c);
    if (!share) return std::unexpected(share.error());
    out.insert(out.end(), share->begin(), share->end());
  }
  // Chunks that open one by one do not prove the stream complete; a missing tail or a wrong digest
  // shows only here.
  if (auto end = stream_open_finish(opener); !end) return std::unexpected(end.error());
  return out;
}

// The two rules differ only from 1,048,577 to 1,134,991.
TEST(PaddedSizes, WholeAndStreamRules) {
  struct Case {
    std::uint64_t length, whole, stream;
  };
  // Up to 1 MiB both rules give the same sizes, growing by about half each time: 512, 768, 1152
  // and later 756661, then 1134991. One byte more and the stream rule moves to 1310720, which is
  // five times 256 KiB, while the whole rule stays at 1134991 until that is full.
  for (auto c : {Case{0, 512, 512}, Case{512, 512, 512}, Case{513, 768, 768}, Case{1000, 1152, 1152},
                 Case{756661, 756661, 756661}, Case{756662, 1134991, 1134991}, Case{1048576, 1134991, 1134991},
                 Case{1048577, 1134991, 1310720}, Case{1134991, 1134991, 1310720}, Case{1134992, 1310720, 1310720},
                 Case{5242880, 5242880, 5242880}, Case{2147483648, 2147483648, 2147483648}}) {
    EXPECT_EQ(attachment_padded_size(c.length), c.whole) << c.length;
    EXPECT_EQ(stream_padded_size(c.length), c.stream) << c.length;
  }
}

TEST(StreamSealedSize, AddsOneTagPerChunk) {
  struct Case {
    std::uint64_t size, chunk, sealed;
  };
  // The padded size is what gets split. 1 MiB pads to 1134991, which needs two chunks and so 32
  // bytes of tags, 1135023 in all; in chunks of 65536 it needs 18, adding 288. An empty stream
  // still has one chunk: 512 + 16 = 528.
  for (auto c : {Case{0, kMiB, 528}, Case{kMiB, kMiB, 1135023}, Case{kMiB + 1, kMiB, 1310752},
                 Case{5242880, kMiB, 5242960}, Case{2147483648, kMiB, 2147516416}, Case{kMiB, 65536, 1135279},
                 Case{kMiB, 1, 1134991 + 16 * 1134991}}) {
    EXPECT_EQ(stream_sealed_size(c.size, c.chunk), c.sealed) << c.size << " / " << c.chunk;
  }
}

// The chunk size is a divisor, so zero has to be refused before the count is worked out, for an
// empty stream too.
TEST(StreamSealedSize, RefusesZeroChunksAndOversizedStreams) {
  EXPECT_EQ(stream_sealed_size(1000, 0), std::unexpected(kMismatch));
  EXPECT_EQ(stream_sealed_size(0, 0), std::unexpected(kMismatch));
  EXPECT_EQ(stream_sealed_size(2147483649, kMiB),
            std::unexpected(ProtocolError::attachment_too_large(2147483649, 2147483648)));
}

// Three texts, each after its 8-byte length, then index and count as 8 bytes each: five numbers
// make 40 bytes and the texts add 3. Having both in the data ties a chunk to its place and to the
// length of the stream.
TEST(StreamChunkAad, CarriesTheTextsTheIndexAndTheCount) {
  auto aad = stream_chunk_aad("ab", "c", "", 7, 9);
  ASSERT_EQ(aad.size(), 40u + 3);
  EXPECT_EQ(to_hex(aad),
            "0000000000000002" "6162"  // id
            "0000000000000001" "63"    // file name
            "0000000000000000"         // MIME type
            "0000000000000007"         // index
            "0000000000000009");       // count
}

// The parameters are the plaintext size and the step passed to seal_stream().
class StreamRoundTrip : public testing::TestWithParam<std::tuple<std::uint64_t, std::size_t>> {};

TEST_P(StreamRoundTrip, SealsOpensAndVerifiesEveryChunk) {
  auto [size, step] = GetParam();
  auto s = seal_stream(size, step);
  auto padded = stream_padded_size(size);
  // Rounds up: 1 MiB of plaintext pads to 1134991 bytes and so gives 2 chunks.
  auto count = (padded + kMiB - 1) / kMiB;
  ASSERT_EQ(s.chunks.size(), count);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < s.chunks.size(); ++i) {
    // Every chunk but the last is full. For 1134991 padded bytes the last holds 1134991 - 1048576
    // = 86415, or 86431 with its tag.
    auto expected = i + 1 < count ? kMiB + 16 : padded - (count - 1) * kMiB + 16;
    EXPECT_EQ(s.chunks[i].size(), expected) << i;
    total += s.chunks[i].size();
  }
  EXPECT_EQ(stream_sealed_size(size, kStreamChunkSize), total);
  EXPECT_EQ(s.digest, crypto::sha256(s.plaintext));

  auto opened = open_all(s, s.chunks);
  ASSERT_TRUE(opened) << opened.error().text();
  EXPECT_EQ(*opened, s.plaintext);

  auto checker = checker_for(s);
  // Goes backwards to show that the checker does not depend on order. Testing before the decrement
  // lets the unsigned index reach 0 without wrapping.
  for (std::uint64_t i = s.chunks.size(); i-- > 0;) EXPECT_TRUE(stream_open_chunk_at(checker, i, s.chunks[i])) << i;
}

// The sizes lie on and around the chunk border, and the steps meet it in different ways: 1 MiB
// steps end on it, 65536 divides it, 333333 straddles it, and 1572864 can complete more than one
// chunk in a write. Even the size just under 1 MiB gives two chunks, because its padding crosses
// the border.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StreamRoundTrip,
    testing::Values(std::tuple{0u, 0u}, std::tuple{kMiB - 1, 0u}, std::tuple{kMiB, 0u}, std::tuple{kMiB + 1, 0u},
                    std::tuple{kMiB + 1, 4096u}, std::tuple{5 * kMiB, 0u}, std::tuple{5 * kMiB + 12345, 333333u},
                    std::tuple{3 * kMiB, kMiB}, std::tuple{kMiB / 4, 65536u}, std::tuple{kMiB - 1, 65536u}, std::tuple{kMiB, 65536u},
                    std::tuple{5 * kMiB + 12345, 65536u}, std::tuple{5 * kMiB + 12345, 1572864u}));

// A chunk's hash may still run when the opener moves: the moved opener waits for it and
// goes on from there.
TEST(StreamOpening, AnOpenerMovedBetweenChunksStillChecksTheDigest) {
  auto s = seal_stream(3 * kMiB + 5);
  auto first = opener_for(s);
  Bytes out;
  auto share = stream_open_next_chunk(first, s.chunks[0]);
  ASSERT_TRUE(share);
  out.insert(out.end(), share->begin(), share->end());
  // The chunk handed back is the caller's: changing it changes nothing in the digest.
  std::fill(share->begin(), share->end(), 0);
  // Two moves in a row, through a vector element and out again, so that a pointer back to the old
  // object would not survive.
  std::vector<StreamOpener> held;
  held.push_back(std::move(first));
  StreamOpener opener = std::move(held.back());
  for (std::size_t i = 1; i < s.chunks.size(); ++i) {
    auto next = stream_open_next_chunk(opener, s.chunks[i]);
    ASSERT_TRUE(next);
    out.insert(out.end(), next->begin(), next->end());
  }
  // Passes only if the digest covers the first chunk from before the moves and the others from
  // after them.
  EXPECT_TRUE(stream_open_finish(opener));
  EXPECT_EQ(out, s.plaintext);
}

// Pieces above and below the size that goes to the second thread, kept or wiped once the
// digest has settled, with the digest moved into another one that has its own thread
// between them: the bytes are hashed once each, in the order given.
TEST(StreamDigest, PiecesOfEverySizeAreHashedInOrderAcrossMoves) {
  // With wiped set the piece is hashed from a temporary buffer that is cleared afterwards; with
  // move_after the digest travels through another one before the next piece.
  struct Piece {
    std::size_t size;
    bool wiped;
    bool move_after;
  };
  const std::vector<std::vector<Piece>> cases = {
      {{kMiB, false, false}, {10, false, false}, {kMiB + 3, false, false}},
      {{5, true, false}, {kMiB, true, true}, {kMiB, true, false}, {1, false, false}},
      {{kMiB, false, true}, {kMiB, true, true}, {300000, false, true}},
  };
  SeededRandom rng(9);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    Bytes all;
    // Pieces that are not wiped have to outlive their hashing, which may still be running. When
    // this vector grows it moves its elements, and a moved buffer keeps its address.
    std::vector<Bytes> kept;
    StreamDigest digest;
    for (const auto& piece : cases[c]) {
      kept.push_back(rng.bytes(piece.size));
      all.insert(all.end(), kept.back().begin(), kept.back().end());
      if (piece.wiped) {
        Bytes passing = kept.back();
        digest.update(passing);
        // settle() has to come before the wipe: a hash still running on the second thread would
        // otherwise read zeros.
        digest.settle();
        std::fill(passing.begin(), passing.end(), 0);
      } else {
        digest.update(kept.back());
      }
      if (piece.move_after) {
        // Declared before the digest that reads it, so it is destroyed after it.
        const Bytes elsewhere = rng.bytes(kMiB);
        StreamDigest other;
        // Gives the target work of its own, so the assignment below has to drop a hash that may
        // still be running, and none of these bytes may reach the result.
        other.update(elsewhere);
        other = std::move(digest);
        // Assigns to a digest that was just moved from, which has to be usable again.
        digest = std::move(other);
      }
    }
    EXPECT_EQ(digest.finish(), crypto::sha256(all));
  }
}

// 3000000 bytes fill two chunks of 1048576 and leave 902848 waiting. finish() pads those to a full
// third chunk, so all three measure 1048592 with their tags.
TEST(StreamSealing, OneLargeWriteCompletesTheWholeChunks) {
  SeededRandom rng(5);
  auto sealer = stream_seal_start("id", "f", "m", 3000000, rng);
  ASSERT_TRUE(sealer);
  EXPECT_EQ(sealer->chunk_count(), 3u);
  auto chunks = stream_seal_write(*sealer, rng.bytes(3000000));
  ASSERT_TRUE(chunks);
  ASSERT_EQ(chunks->size(), 2u);
  EXPECT_EQ((*chunks)[0].size(), 1048592u);
  EXPECT_EQ((*chunks)[1].size(), 1048592u);
  auto end = stream_seal_finish(std::move(*sealer));
  ASSERT_TRUE(end);
  ASSERT_EQ(end->chunks.size(), 1u);
  EXPECT_EQ(end->chunks[0].size(), 1048592u);
}

// The refused write may leave nothing behind, neither in the buffer nor in the digest. The 1999
// bytes written afterwards therefore have to give the digest of just those bytes and open to the
// same text.
TEST(StreamSealing, AWritePastTheDeclaredSizeLeavesTheSealerAsItWas) {
  SeededRandom rng(6);
  auto data = rng.bytes(2000);
  auto sealer = stream_seal_start("id", "f", "m", 1999, rng);
  ASSERT_TRUE(sealer);
  EXPECT_EQ(stream_seal_write(*sealer, data), std::unexpected(kMismatch));
  ASSERT_TRUE(stream_seal_write(*sealer, ByteView(data).first(1999)));
  auto key = sealer->key();
  auto end = stream_seal_finish(std::move(*sealer));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->plaintext_digest, crypto::sha256(ByteView(data).first(1999)));
  auto opener = stream_open_start(key, "id", "f", "m", 1999, end->plaintext_digest, kStreamChunkSize);
  ASSERT_TRUE(opener);
  EXPECT_EQ(*stream_open_next_chunk(*opener, end->chunks[0]), Bytes(data.begin(), data.begin() + 1999));
  EXPECT_TRUE(stream_open_finish(*opener));
}

// The declared size is used from the start, so a stream one byte short cannot be closed as a
// shorter one.
TEST(StreamSealing, FinishingShortOfTheDeclaredSizeFails) {
  SeededRandom rng(7);
  auto sealer = stream_seal_start("id", "f", "m", 10, rng);
  ASSERT_TRUE(sealer);
  ASSERT_TRUE(stream_seal_write(*sealer, rng.bytes(9)));
  EXPECT_EQ(stream_seal_finish(std::move(*sealer)), std::unexpected(kMismatch));
}

TEST(StreamSealing, EveryStreamGetsItsOwnKey) {
  // Without a generator argument the keys come from the default source, so this is not a matter of
  // the seed.
  auto a = stream_seal_start("id", "f", "m", 1);
  auto b = stream_seal_start("id", "f", "m", 1);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->key() == b->key());
}

// The largest size, 2147483648, is still allowed and one more is not. Chunk sizes run from 65536
// to 67108864, both included, with a row on either side of each end.
TEST(StreamLimits, SizesAndChunkSizesOutsideTheRangeAreRefused) {
  const auto too_large = ProtocolError::attachment_too_large(2147483649, 2147483648);
  EXPECT_TRUE(stream_seal_start("id", "f", "m", 2147483648));
  EXPECT_EQ(stream_seal_start("id", "f", "m", 2147483649).error(), too_large);
  struct Case {
    std::uint64_t size, chunk;
    std::optional<ProtocolError> error;
  };
  for (const auto& c : {Case{2147483648, kMiB, std::nullopt}, Case{2147483649, kMiB, too_large},
                        Case{10, 65536, std::nullopt}, Case{10, 67108864, std::nullopt}, Case{10, 65535, kMismatch},
                        Case{10, 67108865, kMismatch}, Case{10, 0, kMismatch}}) {
    SecretKey32 key;
    // Makes the key differ from a wiped one before the calls, or the comparison below would pass
    // without any wiping.
    key.mut()[0] = 1;
    auto opener = stream_open_start(key, "id", "f", "m", c.size, Digest32{}, c.chunk);
    auto checker = stream_chunk_checker(key, "id", "f", "m", c.size, c.chunk);
    EXPECT_EQ(key, SecretKey32{}) << "the caller's key is wiped on every path";
    // Opener and checker have to refuse the same inputs with the same error.
    if (c.error) {
      EXPECT_EQ(opener.error(), *c.error) << c.size << " / " << c.chunk;
      EXPECT_EQ(checker.error(), *c.error) << c.size << " / " << c.chunk;
    } else {
      EXPECT_TRUE(opener) << c.size << " / " << c.chunk;
      EXPECT_TRUE(checker) << c.size << " / " << c.chunk;
    }
  }
}

// A stream of three chunks, the last one short.
class StreamTampering : public testing::Test {
 protected:
  // Sealed once for the whole suite. The tests share it through a const reference and copy what
  // they alter.
  static void SetUpTestSuite() { stream_ = new SealedStream(seal_stream(2 * kMiB + 5000, 0, 9)); }
  static void TearDownTestSuite() { delete stream_; }
  static const SealedStream& s() { return *stream_; }
  static SealedStream* stream_;
};
SealedStream* StreamTampering::stream_ = nullptr;

TEST_F(StreamTampering, AFlippedByteInAnyChunkFailsThere) {
  ASSERT_EQ(s().chunks.size(), 3u);
  auto checker = checker_for(s());
  for (std::size_t i = 0; i < s().chunks.size(); ++i) {
    // Covers the first byte, the middle and the last, which belongs to the tag.
    for (std::size_t position : {std::size_t{0}, s().chunks[i].size() / 2, s().chunks[i].size() - 1}) {
      auto chunks = s().chunks;
      chunks[i][position] ^= 0x80;
      // The opener gets through the chunks before i first, while the checker goes straight to
      // chunk i; both have to give the same error.
      EXPECT_EQ(open_all(s(), chunks), std::unexpected(kTampered)) << i << " @ " << position;
      EXPECT_EQ(stream_open_chunk_at(checker, i, chunks[i]), std::unexpected(kTampered)) << i << " @ " << position;
    }
  }
}

// A chunk is hashed as it is decrypted, before its tag is checked: a failed one, first,
// in the middle or last, with its text or its tag changed, leaves nothing of itself in the
// digest.
TEST_F(StreamTampering, AFailedChunkLeavesTheOpenerInPlace) {
  for (std::size_t failing = 0; failing < s().chunks.size(); ++failing) {
    SCOPED_TRACE(failing);
    auto opener = opener_for(s());
    Bytes out;
    for (std::size_t i = 0; i < s().chunks.size(); ++i) {
      if (i == failing) {
        // Position 0 changes the text and the last position the tag, and both fail one after the
        // other at the same place.
        for (const std::size_t at : {std::size_t{0}, s().chunks[i].size() - 1}) {
          auto bad = s().chunks[i];
          bad[at] ^= 1;
          EXPECT_EQ(stream_open_next_chunk(opener, bad), std::unexpected(kTampered));
        }
      }
      // The intact chunk opens at the same index, so the failed attempts did not move the opener
      // on.
      auto share = stream_open_next_chunk(opener, s().chunks[i]);
      ASSERT_TRUE(share);
      out.insert(out.end(), share->begin(), share->end());
    }
    EXPECT_TRUE(stream_open_finish(opener));
    EXPECT_EQ(out, s().plaintext);
    // With every expected chunk taken, another one is refused for the count before its contents
    // matter.
    EXPECT_EQ(stream_open_next_chunk(opener, s().chunks[2]), std::unexpected(kMismatch));
  }
}

TEST_F(StreamTampering, DroppedSwappedAndTruncatedChunksFail) {
  const auto& c = s().chunks;
  auto cut = c[2];
  cut.pop_back();
  struct Case {
    const char* name;
    std::vector<Bytes> chunks;
    ProtocolError error;
  };
  // A chunk in the wrong place fails on its tag, because its index is in the authenticated data:
  // with the middle one dropped, chunk 2 is tried as chunk 1. Dropping the last leaves the others
  // valid, so only finish notices, and an extra chunk goes past the count.
  for (const auto& t : {Case{"last dropped", {c[0], c[1]}, kMismatch}, Case{"middle dropped", {c[0], c[2]}, kTampered},
                        Case{"first dropped", {c[1], c[2]}, kTampered}, Case{"swapped", {c[1], c[0], c[2]}, kTampered},
                        Case{"tail cut by one byte", {c[0], c[1], cut}, kTampered},
                        Case{"tail cut to the tag", {c[0], c[1], Bytes(c[2].end() - 16, c[2].end())}, kTampered},
                        Case{"chunk repeated", {c[0], c[0], c[2]}, kTampered},
                        Case{"extra chunk", {c[0], c[1], c[2], c[2]}, kMismatch}}) {
    EXPECT_EQ(open_all(s(), t.chunks), std::unexpected(t.error)) << t.name;
  }
}

TEST_F(StreamTampering, RandomAccessChecksPositionAndLength) {
  auto checker = checker_for(s());
  const auto& c = s().chunks;
  auto short_tail = c[2];
  short_tail.pop_back();
  // The checker compares the length first and reports a mismatch, where the opener reports the
  // same short tail as tampered.
  EXPECT_EQ(stream_open_chunk_at(checker, 2, short_tail), std::unexpected(kMismatch));
  EXPECT_EQ(stream_open_chunk_at(checker, 3, c[2]), std::unexpected(kMismatch));
  // The largest index would overflow if multiplied by the chunk size before being compared with
  // the count.
  EXPECT_EQ(stream_open_chunk_at(checker, std::numeric_limits<std::uint64_t>::max(), c[2]),
            std::unexpected(kMismatch));
  // Both chunks are full, so the length fits and the index in the authenticated data is what
  // fails.
  EXPECT_EQ(stream_open_chunk_at(checker, 1, c[0]), std::unexpected(kTampered));
  // A full-size chunk in the short last position is refused by its length alone.
  EXPECT_EQ(stream_open_chunk_at(checker, 2, c[0]), std::unexpected(kMismatch));
}

// The digest is not tied into the chunks: all three open, and the wrong one shows only in finish.
TEST_F(StreamTampering, ADifferentDigestFailsAtTheEnd) {
  auto key = s().key;
  auto digest = s().digest;
  digest[31] ^= 1;
  auto opener = stream_open_start(key, "id", "video.mp4", "video/mp4", s().plaintext.size(), digest, kMiB);
  ASSERT_TRUE(opener);
  for (const auto& c : s().chunks) ASSERT_TRUE(stream_open_next_chunk(*opener, c));
  EXPECT_EQ(stream_open_finish(*opener), std::unexpected(kMismatch));
}

// Only the file name differs, which is enough to fail the first chunk, as the name is part of its
// authenticated data.
TEST_F(StreamTampering, ChunksOfAnotherAttachmentDoNotOpen) {
  auto key = s().key;
  auto opener = stream_open_start(key, "id", "altro.mp4", "video/mp4", s().plaintext.size(), s().digest, kMiB);
  ASSERT_TRUE(opener);
  EXPECT_EQ(stream_open_next_chunk(*opener, s().chunks[0]), std::unexpected(kTampered));
}

// The chunk size itself is not authenticated, only index and count. Reading 2 MiB as one chunk of
// 2 MiB changes the count from 2 to 1, so the first chunk fails. A stream of 1000 bytes pads to
// 1152 and is chunk 0 of 1 at any permitted chunk size, so it opens with all three.
TEST(StreamChunkSize, AnotherChunkSizeFailsAtTheFirstChunkUnlessTheStreamIsOneChunk) {
  auto multi = seal_stream(2 * kMiB);
  auto opener = opener_for(multi, 2 * kMiB);
  EXPECT_EQ(stream_open_next_chunk(opener, multi.chunks[0]), std::unexpected(kTampered));

  auto single = seal_stream(1000);
  for (std::uint64_t chunk : {std::uint64_t{65536}, 4 * kMiB, std::uint64_t{67108864}}) {
    auto o = opener_for(single, chunk);
    auto share = stream_open_next_chunk(o, single.chunks[0]);
    ASSERT_TRUE(share) << chunk;
    EXPECT_EQ(*share, single.plaintext);
    EXPECT_TRUE(stream_open_finish(o));
  }
}

}  // namespace
}  // namespace qv::protocol
