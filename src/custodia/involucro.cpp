/*
 * Reads the bytes of the wrapped store key into one of three forms, writes the TPM form, and seals
 * or opens the passphrase form. parse_involucro is the way in: the magic and the version byte pick
 * the reader. Sealing and opening call it again on the inner bytes, so a passphrase envelope is
 * made or accepted only over a form it may cover. The head of a version 4 is the associated data
 * of its own ciphertext, which ties name, origin, salt and length to what is sealed.
 */
#include "custodia/involucro.hpp"

#include <fmt/format.h>

#include "qv/crypto/aead.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/passphrase.hpp"

namespace qv::desktop {
namespace {

constexpr std::string_view kPrefissoNome = "Morvane-magazzino-";
// The prefix is 18 characters, which leaves 32 for the hex digits.
constexpr std::size_t kLunghezzaNome = 50;
// With a 16-byte tag, 17 is a single byte of plaintext and 4096 is kDentroV4Massimo (4080) plus
// the tag.
constexpr std::size_t kCifratoV4Minimo = 17;
constexpr std::size_t kCifratoV4Massimo = 4096;
// A fixed nonce needs a key used once: the key comes from passphrase and salt, so every seal must
// bring a fresh salt.
constexpr Nonce12 kNonceZero{};


// The magic's own bytes checked first: a short file that could still become an envelope is
// truncated, anything else is a bare blob.
std::optional<std::string> troncato_o_nudo(ByteView file) {
  // The comparison runs over the file's length, so the file must not be longer than the magic. An
  // empty file matches and counts as truncated.
  auto magia = as_bytes(kMagiaInvolucro);
  if (!std::equal(file.begin(), file.end(), magia.begin())) return std::nullopt;
  return fmt::format("involucro della chiave troncato ({} byte)", file.size());
}

// Expects the reader just past the version byte. The order is origin, name length, name,
// little-endian length, ciphertext.
std::expected<Involucro, std::string> parse_v2(ByteReader& in) {
  auto origine = in.u8();
  if (!origine) return rifiuto_di_custodia("involucro v2 troncato prima dell'origine");
  if (*origine >= 2) return rifiuto_di_custodia(fmt::format("involucro v2 con un'origine sconosciuta ({})", *origine));
  auto n = in.u8();
  if (!n) return rifiuto_di_custodia("involucro v2 troncato prima del nome");
  auto nome = in.take(*n);
  if (!nome) return rifiuto_di_custodia("involucro v2 troncato nel nome");
  if (!is_store_key_name(as_text(*nome))) return rifiuto_di_custodia("involucro v2 con un nome di chiave che non e' di Morvane");
  auto dichiarati = in.u16_le();
  if (!dichiarati) return rifiuto_di_custodia("involucro v2 troncato prima del cifrato");
  auto cifrato = in.rest();
  // Both the declared length and what is left must be 256, so a trailing byte is refused as firmly
  // as a missing one.
  if (*dichiarati != kCifratoTpm || cifrato.size() != kCifratoTpm) {
    return rifiuto_di_custodia(fmt::format("involucro v2 con un cifrato di {} byte (dichiarati {}, attesi {})", cifrato.size(),
                               *dichiarati, kCifratoTpm));
  }
  return InvolucroTpm{std::string(as_text(*nome)), Bytes(cifrato.begin(), cifrato.end()), *origine};
}

// Takes the whole file beside the reader because the head is cut from its start, magic included.
std::expected<Involucro, std::string> parse_v4(ByteView file, ByteReader& in) {
  auto sotto = in.u8();
  if (!sotto) return rifiuto_di_custodia("involucro v4 troncato prima di cio' che c'e' sotto");
  auto n = in.u8();
  if (!n) return rifiuto_di_custodia("involucro v4 troncato prima del nome");
  auto nome = in.take(*n);
  if (!nome) return rifiuto_di_custodia("involucro v4 troncato nel nome");
  // Over DPAPI there is no TPM key to name, so the name length must be 0; under 2, the value is
  // the TPM envelope's origin and the name is required.
  if (*sotto == 2 && *n != 0) return rifiuto_di_custodia("involucro v4 con un nome di chiave sopra DPAPI");
  if (*sotto > 2) return rifiuto_di_custodia(fmt::format("involucro v4 con un sotto sconosciuto ({})", *sotto));
  if (*sotto < 2 && !is_store_key_name(as_text(*nome))) {
    return rifiuto_di_custodia("involucro v4 con un nome di chiave che non e' di Morvane");
  }
  auto sale = in.array<kSaleInvolucro>();
  if (!sale) return rifiuto_di_custodia("involucro v4 troncato nel sale");
  auto dichiarati = in.u16_le();
  if (!dichiarati) return rifiuto_di_custodia("involucro v4 troncato prima del cifrato");
  // Cut here, with the reader just past the length field and before the rest is taken: 86 bytes
  // with a 50-character name, 36 with none.
  auto testa = file.first(in.position());
  auto cifrato = in.rest();
  if (*dichiarati < kCifratoV4Minimo || *dichiarati > kCifratoV4Massimo || cifrato.size() != *dichiarati) {
    return rifiuto_di_custodia(fmt::format("involucro v4 con un cifrato di {} byte (dichiarati {})", cifrato.size(), *dichiarati));
  }
  InvolucroPassphrase out;
  out.sopra_dpapi = *sotto == 2;
  out.origine = out.sopra_dpapi ? 0 : *sotto;
  out.nome = std::string(as_text(*nome));
  out.sale = *sale;
  out.testa.assign(testa.begin(), testa.end());
  out.cifrato.assign(cifrato.begin(), cifrato.end());
  return out;
}

}  // namespace

// The exact length is checked first, so exactly 32 characters reach the loop. Uppercase hex is
// refused.
bool is_store_key_name(std::string_view nome) {
  if (nome.size() != kLunghezzaNome || !nome.starts_with(kPrefissoNome)) return false;
  for (char c : nome.substr(kPrefissoNome.size())) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Bytes that differ from the magic are no error: they come back whole as a bare blob, whose
// content is not examined here.
std::expected<Involucro, std::string> parse_involucro(ByteView file) {
  if (file.size() < kMagiaInvolucro.size()) {
    if (auto troncato = troncato_o_nudo(file)) return rifiuto_di_custodia(std::move(*troncato));
    return InvolucroNudo{Bytes(file.begin(), file.end())};
  }
  ByteReader in(file);
  // Cannot run short, since the size was checked above; hence no test before the dereference.
  auto magia = in.take(kMagiaInvolucro.size());
  if (!std::equal(magia->begin(), magia->end(), as_bytes(kMagiaInvolucro).begin())) {
    return InvolucroNudo{Bytes(file.begin(), file.end())};
  }
  auto versione = in.u8();
  if (!versione) return rifiuto_di_custodia("involucro della chiave troncato dopo l'intestazione");
  switch (*versione) {
    case 2:
      return parse_v2(in);
    case 4:
      return parse_v4(file, in);
    case 3:
      return rifiuto_di_custodia(fmt::format(
          "involucro della chiave nella versione {}, riservata a Hello: questa versione di Morvane non la apre", *versione));
    default:
      return rifiuto_di_custodia(fmt::format("involucro della chiave in una versione sconosciuta ({})", *versione));
  }
}

// The origin must be 0 or 1, because parse_v2 refuses any other value.
std::expected<Bytes, std::string> write_involucro_v2(std::string_view nome, std::uint8_t origine, ByteView cifrato) {
  if (!is_store_key_name(nome)) return rifiuto_di_custodia("il nome della chiave del TPM non e' della forma di Morvane");
  if (cifrato.size() != kCifratoTpm) {
    return rifiuto_di_custodia(fmt::format("il cifrato del TPM e' di {} byte, non {}", cifrato.size(), kCifratoTpm));
  }
  ByteWriter out;
  out.text(kMagiaInvolucro).u8(2).u8(origine).u8(static_cast<std::uint8_t>(nome.size())).text(nome);
  out.u16_le(static_cast<std::uint16_t>(cifrato.size())).bytes(cifrato);
  return out.finish();
}

// The salt must be kSaleInvolucro bytes, the number parse_v4 reads back. Empty contents are
// refused by the parse, being a truncated magic.
std::expected<Bytes, std::string> seal_involucro_v4(ByteView dentro, ByteView passphrase, ByteView sale) {
  auto interno = parse_involucro(dentro);
  if (!interno) return rifiuto_di_custodia(std::move(interno).error());
  std::uint8_t sotto = 2;
  std::string_view nome;
  if (std::holds_alternative<InvolucroPassphrase>(*interno)) return rifiuto_di_custodia("una passphrase non va sopra un'altra");
  if (const auto* tpm = std::get_if<InvolucroTpm>(&*interno)) {
    // A TPM envelope lends its origin and name to the outer head, where open_involucro_v4 compares
    // them; a bare blob keeps 2 and an empty name.
    sotto = tpm->origine;
    nome = tpm->nome;
  }
  if (dentro.size() > kDentroV4Massimo) return rifiuto_di_custodia("involucro troppo lungo per una v4");
  ByteWriter testa;
  testa.text(kMagiaInvolucro).u8(4).u8(sotto).u8(static_cast<std::uint8_t>(nome.size())).text(nome).bytes(sale);
  // The length belongs to the associated data, so it is worked out before sealing: a 326-byte
  // version 2 with a 16-byte tag declares 342.
  testa.u16_le(static_cast<std::uint16_t>(dentro.size() + crypto::kAeadTagSize));
  auto chiave = crypto::passphrase_key(passphrase, sale);
  if (!chiave) return rifiuto_di_custodia("la chiave della passphrase non si deriva");
  auto out = testa.finish();
  auto cifrato = crypto::aead_seal(chiave->expose(), kNonceZero, out, dentro);
  out.insert(out.end(), cifrato.begin(), cifrato.end());
  return out;
}

// Only a failed decryption comes back as a wrong passphrase, and altered bytes in the head or
// ciphertext fail the same way. Other refusals carry text.
std::expected<SecretBytes, ErroreV4> open_involucro_v4(ByteView file, ByteView passphrase) {
  auto letto = parse_involucro(file);
  if (!letto) return std::unexpected(ErroreV4{false, std::move(letto).error()});
  const auto* v4 = std::get_if<InvolucroPassphrase>(&*letto);
  if (v4 == nullptr) return std::unexpected(ErroreV4{false, "l'involucro non e' una v4"});
  auto chiave = crypto::passphrase_key(passphrase, v4->sale);
  if (!chiave) return std::unexpected(ErroreV4{false, "la chiave della passphrase non si deriva"});
  auto chiaro = crypto::aead_open(chiave->expose(), kNonceZero, v4->testa, v4->cifrato);
  if (!chiaro) return std::unexpected(ErroreV4::errata());
  SecretBytes dentro(chiaro->begin(), chiaro->end());
  // The key now lives in the SecretBytes copy, so the plain buffer it came from is cleared.
  secure_wipe(chiaro->data(), chiaro->size());
  auto interno = parse_involucro(dentro);
  // Decryption alone is not enough: the inner form must be the one the head announces, with the
  // same name and origin when it is a TPM envelope.
  bool coincide = false;
  if (interno) {
    if (v4->sopra_dpapi) {
      coincide = std::holds_alternative<InvolucroNudo>(*interno);
    } else if (const auto* tpm = std::get_if<InvolucroTpm>(&*interno)) {
      coincide = tpm->nome == v4->nome && tpm->origine == v4->origine;
    }
  }
  if (interno) {
    // Parsing copied the bare blob into an ordinary buffer, which would otherwise be freed with
    // its contents.
    if (auto* nudo = std::get_if<InvolucroNudo>(&*interno)) secure_wipe(nudo->blob.data(), nudo->blob.size());
  }
  // A refused inner envelope is wiped by the buffer's own allocator when it goes.
  if (!coincide) return std::unexpected(ErroreV4{false, "dentro la v4 non c'e' cio' che la sua testa dice"});
  return dentro;
}

}  // namespace qv::desktop
