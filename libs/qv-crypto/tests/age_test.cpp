/*
 * Tests age encryption and recipient parsing. TestAgeReader, a decryptor written for these tests,
 * is first run on the age vectors, where each file names its expected outcome. The fixture tests
 * then use it to read back files from age_encrypt and check sizes, layout and freshness, and one
 * test gives such a file to the installed age command. The last tests cover which recipient texts
 * parse_age_recipient accepts and which error it gives for the rest.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/age.hpp"
#include "qv/crypto/base64.hpp"
#include "qv/crypto/bech32.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/test/temporary_folder.hpp"
#include "qv/test/vectors.hpp"

namespace qv::crypto {
namespace {

// A strict age v1 reader for X25519 stanzas, for tests only: the client never decrypts. It is
// held to the shared age vectors first, and then reads back what age_encrypt writes.
enum class Outcome { Success, NoMatch, HmacFailure, HeaderFailure, PayloadFailure };

// On PayloadFailure the payload still holds the chunks opened before the failure.
struct Decrypted {
  Outcome outcome;
  Bytes payload;
};

constexpr std::size_t kSealedChunk = kAgeChunkSize + kAeadTagSize;

std::optional<Bytes> b64(std::string_view text) { return base64_decode(text, {.padded = false, .zero_tail_bits = true}); }

SecretKey32 hkdf32(ByteView salt, ByteView ikm, std::string_view info) {
  SecretKey32 out;
  EXPECT_TRUE(hkdf_sha256(salt, ikm, as_bytes(info), out.mut()));
  return out;
}

// The parser stores at least one argument per stanza, so args[0], the stanza type, can be read
// without a check.
struct Stanza {
  std::vector<std::string> args;
  Bytes body;
};

// payload is a view into the file given to parse_header, so that buffer must outlive the header;
// the other members are copies.
struct Header {
  std::vector<Stanza> stanzas;
  Bytes mac_input;
  Bytes mac;
  ByteView payload;
};

class TestAgeReader {
 public:
  explicit TestAgeReader(std::vector<SecretKey32> identities) : identities_(std::move(identities)) {}

  // Checks run in a fixed order, since a file with several defects must report the first: header
  // syntax, stanzas, a matching key, the MAC, then the payload.
  Decrypted decrypt(ByteView file) const {
    auto header = parse_header(file);
    if (!header) return {Outcome::HeaderFailure, {}};
    bool scrypt = std::any_of(header->stanzas.begin(), header->stanzas.end(),
                              [](const Stanza& s) { return s.args[0] == "scrypt"; });
    // A passphrase stanza must be the only one in its header.
    if (scrypt && header->stanzas.size() > 1) return {Outcome::HeaderFailure, {}};
    std::optional<AgeFileKey> file_key;
    for (const auto& identity : identities_) {
      for (const auto& stanza : header->stanzas) {
        // Stanzas of other types are skipped, not refused.
        if (stanza.args[0] != "X25519") continue;
        auto unwrapped = unwrap(identity, stanza);
        if (!unwrapped) return {Outcome::HeaderFailure, {}};
        // The first key found is kept, but the loops go on: a malformed X25519 stanza further down
        // must still fail the header.
        if (*unwrapped && !file_key) file_key = std::move(**unwrapped);
      }
    }
    // The MAC key derives from the file key, so without a match the MAC cannot be checked at all.
    if (!file_key) return {Outcome::NoMatch, {}};
    // read_stream takes its 16-byte nonce without checking, and relies on this test.
    if (header->payload.size() < 16) return {Outcome::HeaderFailure, {}};
    if (!equal_ct(age_header_mac(*file_key, header->mac_input).value(), header->mac)) return {Outcome::HmacFailure, {}};
    return read_stream(*file_key, header->payload);
  }

 private:
  static std::optional<Header> parse_header(ByteView file) {
    std::string_view text = as_text(file);
    std::size_t pos = 0;
    // Returns the next line without its newline and moves pos past it. An unterminated last line
    // gives nullopt, so a truncated header is refused.
    auto line = [&]() -> std::optional<std::string_view> {
      auto end = text.find('\n', pos);
      if (end == std::string_view::npos) return std::nullopt;
      auto out = text.substr(pos, end - pos);
      pos = end + 1;
      return out;
    };
    auto version = line();
    if (!version || *version != "age-encryption.org/v1") return std::nullopt;
    Header header;
    while (true) {
      std::size_t line_start = pos;
      auto l = line();
      if (!l) return std::nullopt;
      if (l->starts_with("---")) {
        // 43 characters are 32 bytes in unpadded Base64, and the line must have nothing after
        // them.
        if (!l->starts_with("--- ") || l->size() != 4 + 43) return std::nullopt;
        auto mac = b64(l->substr(4));
        if (!mac || mac->size() != 32) return std::nullopt;
        header.mac = *mac;
        // The MAC covers the file from its first byte through the three dashes, leaving out the
        // space and the MAC itself.
        header.mac_input = Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(line_start + 3));
        header.payload = file.subspan(pos);
        return header;
      }
      if (!l->starts_with("-> ")) return std::nullopt;
      Stanza stanza;
      std::string_view args = l->substr(3);
      while (true) {
        auto space = args.find(' ');
        auto arg = args.substr(0, space);
        // An empty argument means a doubled, leading or trailing space. The rest must be printable
        // ASCII, codes 33 to 126.
        if (arg.empty() || std::any_of(arg.begin(), arg.end(), [](char c) { return c < 33 || c > 126; })) {
          return std::nullopt;
        }
        stanza.args.emplace_back(arg);
        if (space == std::string_view::npos) break;
        args.remove_prefix(space + 1);
      }
      // A full 64-character line is always followed by another, so only a shorter line ends the
      // body. The 32-byte X25519 body is a single line of 43 characters.
      while (true) {
        auto body_line = line();
        if (!body_line || body_line->size() > 64) return std::nullopt;
        auto bytes = b64(*body_line);
        if (!bytes) return std::nullopt;
        stanza.body.insert(stanza.body.end(), bytes->begin(), bytes->end());
        if (body_line->size() < 64) break;
      }
      header.stanzas.push_back(std::move(stanza));
    }
  }

  // No value: a malformed X25519 stanza, which fails the whole header. A value holding no key:
  // the stanza is not for this identity.
  static std::optional<std::optional<AgeFileKey>> unwrap(const SecretKey32& identity, const Stanza& stanza) {
    if (stanza.args.size() != 2) return std::nullopt;
    auto share = b64(stanza.args[1]);
    // The body is the 16-byte file key plus a 16-byte tag.
    if (!share || share->size() != 32 || stanza.body.size() != 32) return std::nullopt;
    Key32 share_key;
    std::copy(share->begin(), share->end(), share_key.begin());
    auto shared = x25519(identity, share_key);
    // The exchange can fail on a small-order share; that counts as a malformed stanza, not as a
    // missing match.
    if (!shared) return std::nullopt;
    // The salt is the ephemeral share followed by the recipient's public key, which ties the
    // wrapping key to both.
    auto salt = ByteWriter{}.bytes(share_key).bytes(x25519_public(identity)).finish();
    auto wrap_key = hkdf32(salt, shared->view(), "age-encryption.org/v1/X25519");
    // A zero nonce is acceptable because each wrapping key comes from a fresh share and seals one
    // message.
    auto file_key = aead_open(wrap_key.expose(), Nonce12{}, {}, stanza.body);
    if (!file_key) return std::optional<AgeFileKey>{};
    return std::optional<AgeFileKey>(AgeFileKey(std::span<const std::uint8_t, 16>(file_key->data(), 16)));
  }

  // Opens the payload chunk by chunk. The outcome starts as PayloadFailure and turns to Success
  // only after a final chunk that ends the input, so each early return reports a failure.
  static Decrypted read_stream(const AgeFileKey& file_key, ByteView payload) {
    ByteReader r(payload);
    auto nonce = *r.take(16);
    auto key = hkdf32(nonce, file_key.view(), "payload");
    Decrypted out{Outcome::PayloadFailure, {}};
    for (std::uint64_t i = 0;; ++i) {
      auto chunk = *r.take(std::min(r.remaining(), kSealedChunk));
      // Also catches a stream cut after a full middle chunk: nothing remains, so the chunk is
      // empty and the final one is missing.
      if (chunk.size() < kAeadTagSize) return out;
      auto open = [&](bool last) {
        // The 12-byte nonce is three zero bytes, the chunk number as 8 big-endian bytes, and the
        // final flag. A last chunk with i = 1 ends in 01 01.
        auto n = ByteWriter{}.bytes(std::array<std::uint8_t, 3>{}).u64_be(i).u8(last ? 1 : 0).finish();
        Nonce12 chunk_nonce;
        std::copy(n.begin(), n.end(), chunk_nonce.begin());
        return aead_open(key.expose(), chunk_nonce, {}, chunk);
      };
      // A full-size chunk may be a middle or the final one, and only the nonce flag tells them
      // apart, so it is tried as a middle one first. A shorter chunk can only be final.
      if (chunk.size() == kSealedChunk) {
        if (auto middle = open(false)) {
          out.payload.insert(out.payload.end(), middle->begin(), middle->end());
          continue;
        }
      }
      auto last = open(true);
      if (!last) return out;
      // Only an empty file has an empty final chunk.
      if (last->empty() && i > 0) return out;
      out.payload.insert(out.payload.end(), last->begin(), last->end());
      // Bytes after the final chunk fail the file, though its plaintext is already in the payload.
      if (!r.at_end()) return out;
      out.outcome = Outcome::Success;
      return out;
    }
  }

  std::vector<SecretKey32> identities_;
};

SecretKey32 identity_from_text(std::string_view text) {
  auto decoded = bech32_decode(text);
  // Identities are written in upper case, while the prefix is compared in lower case, as the
  // decoder is expected to return it. The "1" after the prefix is the Bech32 separator and not
  // part of hrp.
  EXPECT_TRUE(decoded && decoded->hrp == "age-secret-key-" && decoded->data.size() == 32) << text;
  SecretKey32 out;
  if (decoded && decoded->data.size() == 32) std::copy(decoded->data.begin(), decoded->data.end(), out.data());
  return out;
}

// Unpacks a zlib stream through a 64 KiB buffer. Truncated or damaged input ends the loop with a
// status other than Z_STREAM_END, which fails the test.
Bytes inflate(ByteView compressed) {
  Bytes out;
  z_stream stream{};
  EXPECT_EQ(inflateInit(&stream), Z_OK);
  // zlib declares next_in without const but does not write through it.
  stream.next_in = const_cast<Bytef*>(compressed.data());
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::array<std::uint8_t, 1 << 16> buffer;
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    status = ::inflate(&stream, Z_NO_FLUSH);
    // avail_out is the unused tail of the buffer, so only the bytes written in this pass are
    // appended.
    out.insert(out.end(), buffer.begin(), buffer.end() - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

std::optional<Outcome> outcome_named(std::string_view name) {
  if (name == "success") return Outcome::Success;
  if (name == "no match") return Outcome::NoMatch;
  if (name == "HMAC failure") return Outcome::HmacFailure;
  if (name == "header failure") return Outcome::HeaderFailure;
  if (name == "payload failure") return Outcome::PayloadFailure;
  return std::nullopt;
}

// The vectors that need no more than X25519 identities: armored files, passphrases alone and
// hybrid identities are outside what we write.
TEST(AgeVectors, X25519CasesGiveTheirOutcome) {
  // Each vector is a block of "key: value" lines, a blank line, then the age file itself, possibly
  // compressed.
  for (const auto& entry : std::filesystem::directory_iterator(test::shared_path("vectors/age/testdata"))) {
    auto content = test::read_text(entry.path());
    auto split = content.find("\n\n");
    ASSERT_NE(split, std::string::npos) << entry.path();
    // Keeps the newline of the last line, so the loop below finds an end for every line.
    std::string_view head(content.data(), split + 1);
    ByteView body = as_bytes(std::string_view(content).substr(split + 2));

    std::vector<SecretKey32> identities;
    std::optional<Outcome> expect;
    std::string payload_hash;
    bool compressed = false;
    bool foreign = false;
    bool passphrase = false;
    for (std::size_t at = 0; at < head.size();) {
      auto end = head.find('\n', at);
      auto line = head.substr(at, end - at);
      at = end + 1;
      auto colon = line.find(": ");
      auto key = line.substr(0, colon);
      auto value = line.substr(colon + 2);
      if (key == "expect") expect = outcome_named(value);
      if (key == "payload") payload_hash = value;
      if (key == "compressed") compressed = value == "zlib";
      if (key == "armored") foreign = true;
      if (key == "passphrase") passphrase = true;
      if (key == "identity") {
        if (value.starts_with("AGE-SECRET-KEY-1")) {
          identities.push_back(identity_from_text(value));
        } else {
          foreign = true;
        }
      }
    }
    // A file with both a passphrase and X25519 identities is still run.
    if (foreign || (passphrase && identities.empty())) continue;
    SCOPED_TRACE(entry.path().filename().string());
    // Comes after the skip because outcome_named knows only the five outcomes of this reader; an
    // unknown name in a file that is run fails the test.
    ASSERT_TRUE(expect);

    Bytes file = compressed ? inflate(body) : Bytes(body.begin(), body.end());
    auto result = TestAgeReader(std::move(identities)).decrypt(file);
    EXPECT_EQ(result.outcome, *expect);
    // Checked whatever the outcome, so on a payload failure it also covers the plaintext released
    // before the bad chunk.
    if (!payload_hash.empty()) {
      EXPECT_EQ(to_hex(sha256(result.payload)), payload_hash);
    }
  }
}

// A fixed identity with its public key, so files sealed to recipient can be opened by read_back.
struct AgeFixture : ::testing::Test {
  SecretKey32 identity{std::array<std::uint8_t, 32>{7, 7, 7}};
  Key32 recipient = x25519_public(identity);

  Decrypted read_back(ByteView file) const {
    std::vector<SecretKey32> ids;
    ids.push_back(identity);
    return TestAgeReader(std::move(ids)).decrypt(file);
  }
};

// The header as written: version line, stanza line, one body line of 43 characters, MAC line.
constexpr std::size_t kHeaderLength = 22 + (10 + 43 + 1) + (43 + 1) + (4 + 43 + 1);

TEST_F(AgeFixture, ChunkingAndLengths) {
  struct Case {
    std::size_t length;
    std::size_t chunks;
  };
  // Lengths on each side of the chunk boundary. An exact multiple gets no empty chunk at the end,
  // so 2 * kAgeChunkSize makes 2 chunks, while empty input still makes one.
  const Case cases[] = {{0, 1}, {1, 1}, {kAgeChunkSize - 1, 1}, {kAgeChunkSize, 1}, {kAgeChunkSize + 1, 2},
                        {2 * kAgeChunkSize, 2}, {2 * kAgeChunkSize + 5, 3}};
  SeededRandom rng(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    Bytes plaintext = rng.bytes(c.length);
    auto file = age_encrypt(recipient, plaintext, rng);
    ASSERT_TRUE(file);
    // After the header come the 16-byte nonce, the plaintext and one 16-byte tag per chunk.
    EXPECT_EQ(file->size(), kHeaderLength + 16 + c.length + 16 * c.chunks);
    auto back = read_back(*file);
    EXPECT_EQ(back.outcome, Outcome::Success);
    EXPECT_EQ(back.payload, plaintext);
  }
}

TEST_F(AgeFixture, HeaderIsTheFormatsOwn) {
  SeededRandom rng(3);
  auto file = age_encrypt(recipient, to_bytes("rapporto"), rng);
  ASSERT_TRUE(file);
  auto text = as_text(*file);
  EXPECT_TRUE(text.starts_with("age-encryption.org/v1\n-> X25519 "));
  auto mac_line = text.find("\n--- ");
  // 49 is the newline before the MAC line plus the line itself: 4 + 43 + 1.
  ASSERT_EQ(mac_line, kHeaderLength - 49);
  EXPECT_EQ(text[kHeaderLength - 1], '\n');
  // No "=" anywhere in the header: the Base64 there is unpadded.
  EXPECT_EQ(text.substr(0, kHeaderLength).find('='), std::string_view::npos);
}

TEST_F(AgeFixture, FilesAreFreshEachTime) {
  Bytes plaintext(100, 'x');
  auto a = age_encrypt(recipient, plaintext);
  auto b = age_encrypt(recipient, plaintext);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->size(), b->size());
  // Share, stanza body, MAC, nonce and payload all differ.
  const std::pair<std::size_t, std::size_t> segments[] = {
      {32, 43}, {76, 43}, {124, 43}, {kHeaderLength, 16}, {kHeaderLength + 16, 116}};
  // Offsets follow the header layout: the share starts at 22 + 10 = 32, the body at 32 + 43 + 1 =
  // 76, the MAC at 76 + 43 + 1 + 4 = 124. The last segment is 100 bytes of payload and a 16-byte
  // tag.
  for (auto [at, n] : segments) {
    EXPECT_NE(Bytes(a->begin() + static_cast<std::ptrdiff_t>(at), a->begin() + static_cast<std::ptrdiff_t>(at + n)),
              Bytes(b->begin() + static_cast<std::ptrdiff_t>(at), b->begin() + static_cast<std::ptrdiff_t>(at + n)))
        << at;
  }
  // With equal seeds the files match, so every random byte must come from the source passed in.
  SeededRandom r1(5), r2(5);
  EXPECT_EQ(*age_encrypt(recipient, plaintext, r1), *age_encrypt(recipient, plaintext, r2));
}

TEST_F(AgeFixture, EmptyPlaintextIsNonceAndOneTag) {
  auto file = age_encrypt(recipient, {});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), kHeaderLength + 16 + 16);
}

// Such a point gives an all-zero shared secret whatever the ephemeral key, so anyone could unwrap
// the file key. age_encrypt must return an error instead.
TEST(AgeEncrypt, RefusesSmallOrderRecipient) {
  // 0 and 1 are points of small order on Curve25519.
  for (Key32 key : {Key32{}, Key32{1}}) {
    auto file = age_encrypt(key, to_bytes("x"));
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), CryptoError::invalid_key_material());
  }
}

// Returns the command's standard output, binary bytes included, and fails the test on a non-zero
// exit status. The command goes through the shell, hence the quoted paths in the callers.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// Needs age and age-keygen on the PATH. It checks the format independently of TestAgeReader, which
// could share a misreading with age_encrypt.
TEST(AgeEncrypt, DebianAgeDecryptsOurFile) {
  test::TemporaryFolder temp;
  const auto& dir = temp.path;
  auto key_file = (dir / "identity.txt").string();
  auto sealed_file = (dir / "report.age").string();
  run("age-keygen -o '" + key_file + "' 2>/dev/null");
  auto recipient = parse_age_recipient(run("age-keygen -y '" + key_file + "'"));
  ASSERT_TRUE(recipient);

  SeededRandom rng(21);
  // 1000 bytes past the chunk size, so both a middle and a final chunk are read.
  Bytes plaintext = rng.bytes(kAgeChunkSize + 1000);
  auto file = age_encrypt(*recipient, plaintext);
  ASSERT_TRUE(file);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before age opens it.
  std::ofstream(sealed_file, std::ios::binary).write(reinterpret_cast<const char*>(file->data()),
                                                     static_cast<std::streamsize>(file->size()));
  auto decrypted = run("age -d -i '" + key_file + "' '" + sealed_file + "'");
  EXPECT_EQ(to_bytes(decrypted), plaintext);
}

TEST(AgeRecipient, ReadsTheKey) {
  Key32 key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7);
  auto text = bech32_encode("age", key);
  // 3 characters of prefix, the separator, 52 for 256 bits in groups of five, and 6 of checksum.
  ASSERT_EQ(text.size(), 62u);
  // Comments, blank lines, surrounding blanks and CRLF endings must not hide the one recipient.
  for (const auto& form : {text, text + "\n", "# un commento\n\n  " + text + " \t\n# altro\n\n",
                           "\r\n" + text + "\r\n"}) {
    auto parsed = parse_age_recipient(form);
    ASSERT_TRUE(parsed) << form;
    EXPECT_EQ(*parsed, key);
  }
}

TEST(AgeRecipient, Refusals) {
  Key32 key{42};
  auto good = bech32_encode("age", key);
  std::string upper;
  for (char c : good) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  std::string bad_checksum = good;
  // Swaps the last character for another of the Bech32 alphabet, so the checksum is the only thing
  // wrong.
  bad_checksum.back() = bad_checksum.back() == 'q' ? 'p' : 'q';
  std::string bad_char = good;
  // "b" is not in the Bech32 alphabet, and index 10 lies in the data part, after "age1".
  bad_char[10] = 'b';
  struct Case {
    std::string name;
    std::string text;
    CryptoError error;
  };
  // Upper case is refused although Bech32 itself allows it. The 31 and 33 byte keys are properly
  // encoded with the right prefix, so they alone get as far as the length error.
  const Case cases[] = {
      {"empty", "", CryptoError::invalid_key_material()},
      {"only comments", "# uno\n# due\n", CryptoError::invalid_key_material()},
      {"two recipients", good + "\n" + good, CryptoError::invalid_key_material()},
      {"upper case", upper, CryptoError::invalid_key_material()},
      {"mixed case", "A" + good.substr(1), CryptoError::invalid_key_material()},
      {"other prefix", bech32_encode("agf", key), CryptoError::invalid_key_material()},
      {"no separator", "agepzry9x8gf2tvdw0s3jn54khce6mua7l", CryptoError::invalid_key_material()},
      {"empty prefix", bech32_encode("", key), CryptoError::invalid_key_material()},
      {"short data", "age1qqqqq", CryptoError::invalid_key_material()},
      {"bad checksum", bad_checksum, CryptoError::invalid_key_material()},
      {"character outside the alphabet", bad_char, CryptoError::invalid_key_material()},
      {"blank inside", good.substr(0, 20) + " " + good.substr(20), CryptoError::invalid_key_material()},
      {"31 bytes", bech32_encode("age", Bytes(31, 5)), CryptoError::invalid_length(32, 31)},
      {"33 bytes", bech32_encode("age", Bytes(33, 5)), CryptoError::invalid_length(32, 33)},
  };
  for (const auto& c : cases) {
    auto result = parse_age_recipient(c.text);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace qv::crypto
