#include "comandi/argomenti.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <type_traits>

#include <fmt/format.h>

#include "comandi/dispatcher.hpp"
#include "qv/protocol/json.hpp"

namespace qv::desktop {

namespace json = protocol::json;

std::string invalid_args_text(std::string_view comando, std::string_view chiave, std::string_view perche) {
  return fmt::format("invalid args `{}` for command `{}`: {}", chiave, comando, perche);
}

namespace {

// The call window's signals come many a second while a call sets up: their bodies are read from
// the text. Every other command reads its body from the tree.
constexpr std::array<std::string_view, 1> kLettiDalTesto{"desktop_segnale_chiamata"};

}  // namespace

Estrazione::Estrazione(Invocazione invocazione) : invocazione_(std::move(invocazione)) {
  if (!std::holds_alternative<TestoDelCorpo>(invocazione_.argomenti)) return;
  if (std::ranges::find(kLettiDalTesto, invocazione_.comando) != kLettiDalTesto.end() && index_flat_members()) {
    dal_testo_ = true;
    return;
  }
  build_the_tree();
}

bool Estrazione::index_flat_members() {
  const std::string_view testo = std::get<TestoDelCorpo>(invocazione_.argomenti).testo;
  const auto altrove = [] { return std::unexpected(json::JsonError::data("flat object")); };
  json::TextReader lettore(testo);
  auto letto = lettore.read_map("flat object", [&](json::TextReader::Map& membri) -> json::Result<void> {
    for (;;) {
      auto chiave = membri.next_key();
      if (!chiave) return std::unexpected(std::move(chiave).error());
      if (!*chiave) return {};
      const std::string_view k = **chiave;
      // A key with escapes is decoded outside the text, and the last of two equal keys is the
      // tree's rule to keep.
      const bool nel_testo = std::greater_equal<const char*>{}(k.data(), testo.data()) &&
                             std::less_equal<const char*>{}(k.data() + k.size(), testo.data() + testo.size());
      if (!nel_testo || std::ranges::find(membri_, k, &MembroDelTesto::chiave) != membri_.end()) return altrove();
      auto membro = membri.value([&](json::TextReader& r) -> json::Result<void> {
        const std::size_t inizio = testo.size() - r.unread();
        const std::size_t primo = std::min(testo.find_first_not_of(" \t\n\r", inizio), testo.size());
        if (primo == testo.size() || testo[primo] == '{' || testo[primo] == '[') return altrove();
        if (testo[primo] == '"') {
          return r.read_str("a string", [&](std::string_view decodificato) -> json::Result<void> {
            membri_.push_back({k, {}, std::string(decodificato)});
            return {};
          });
        }
        if (auto saltato = r.skip_within_depth(); !saltato) return saltato;
        membri_.push_back({k, testo.substr(primo, testo.size() - r.unread() - primo), std::nullopt});
        return {};
      });
      if (!membro) return membro;
    }
  });
  if (letto && lettore.end()) return true;
  membri_.clear();
  return false;
}

void Estrazione::build_the_tree() {
  auto& testo = std::get<TestoDelCorpo>(invocazione_.argomenti).testo;
  auto valore = json::parse_value(testo, json::ValueForm::Parsed);
  // A passphrase's text goes with the text it came in.
  secure_wipe(testo.data(), testo.size());
  dal_testo_ = false;
  membri_.clear();
  invocazione_.argomenti = valore ? std::move(*valore) : json::Value{json::Value::Object{}};
}

StatiGestiti& Estrazione::applicazione_stati() const { return invocazione_.applicazione->stati; }

Contesto Estrazione::contesto() const {
  return Contesto{*invocazione_.applicazione, invocazione_.comando, invocazione_.finestra};
}

void Estrazione::rispondi(const json::Value& valore) { invocazione_.rispondi(json::to_json(valore)); }

void Estrazione::rifiuta_stato(std::string_view chiave) {
  invocazione_.rispondi(std::unexpected(fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", chiave,
      invocazione_.comando)));
}

void Estrazione::rifiuta_argomento(std::string_view chiave, std::string_view perche) {
  invocazione_.rispondi(std::unexpected(invalid_args_text(invocazione_.comando, chiave, perche)));
}

std::optional<json::Value*> Estrazione::cerca(std::string_view chiave, bool opzionale) {
  if (dal_testo_) build_the_tree();
  const auto& comando = invocazione_.comando;
  auto* corpo = std::get_if<json::Value>(&invocazione_.argomenti);
  if (!corpo) {
    rifiuta_argomento(chiave, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                          comando, chiave));
    return std::nullopt;
  }
  json::Value* trovato = nullptr;
  if (auto* membri = std::get_if<json::Value::Object>(&corpo->data)) {
    for (auto& m : *membri) {
      if (m.key == chiave) trovato = &m.value;
    }
  }
  if (!trovato && !opzionale) {
    rifiuta_argomento(chiave, fmt::format("command {} missing required key {}", comando, chiave));
    return std::nullopt;
  }
  return trovato;
}

template <class T>
std::optional<std::optional<T>> Estrazione::from_text(std::string_view chiave, bool opzionale) {
  const auto membro = std::ranges::find(membri_, chiave, &MembroDelTesto::chiave);
  // A missing required key takes its text from the tree.
  if (membro == membri_.end()) return opzionale ? std::optional<std::optional<T>>{std::in_place} : std::nullopt;
  if (membro->testo) {
    // A string is read as text here; any other argument read from a string is the tree's.
    if constexpr (std::is_same_v<T, std::string>) return std::optional<T>{std::move(*membro->testo)};
    return std::nullopt;
  }
  json::TextReader lettore(membro->valore);
  if (opzionale) {
    auto nullo = lettore.take_null();
    if (!nullo) return std::nullopt;
    if (*nullo) return std::optional<std::optional<T>>{std::in_place};
  }
  auto letto = json::Codec<T>::read(lettore);
  if (!letto || !lettore.end()) return std::nullopt;
  return std::optional<T>{std::move(*letto)};
}

template <class T>
std::optional<std::optional<T>> Estrazione::leggi(std::string_view chiave, bool opzionale) {
  if (dal_testo_) {
    if (auto letto = from_text<T>(chiave, opzionale)) return letto;
    // What does not read from its text gets the tree's answer, with the tree's text.
    build_the_tree();
  }
  auto trovato = cerca(chiave, opzionale);
  if (!trovato) return std::nullopt;
  json::Value* valore = *trovato;
  // The empty inner value is made in place: GCC 12 at -O2 takes the copy of an empty optional's
  // unset payload for a read of uninitialised memory.
  if (!valore || (opzionale && valore->is_null())) return std::optional<std::optional<T>>{std::in_place};
  // Each argument is read once: a text leaves the body instead of being copied out of it.
  if constexpr (std::is_same_v<T, std::string>) {
    if (auto* testo = std::get_if<std::string>(&valore->data)) return std::optional<T>{std::move(*testo)};
  }
  json::ValueReader lettore(*valore, json::ValueForm::Parsed);
  auto letto = json::Codec<T>::read(lettore);
  if (!letto) {
    rifiuta_argomento(chiave, letto.error().text());
    return std::nullopt;
  }
  return std::optional<T>{std::move(*letto)};
}

template <class T>
std::optional<T> Estrazione::richiesto(std::string_view chiave) {
  auto letto = leggi<T>(chiave, false);
  if (!letto) return std::nullopt;
  return std::move(**letto);
}

// A passphrase must not outlive its use in the body: it is moved into a wiping buffer and
// its place in the body is wiped.
std::optional<std::optional<SecretString>> Estrazione::secret_opt(std::string_view chiave) {
  auto trovato = cerca(chiave, true);
  if (!trovato) return std::nullopt;
  if (*trovato && !(*trovato)->is_null()) {
    auto* testo = std::get_if<std::string>(&(*trovato)->data);
    if (!testo) return leggi<std::string>(chiave, true).transform([](auto) { return std::optional<SecretString>{}; });
    SecretString segreto(testo->data(), testo->size());
    secure_wipe(testo->data(), testo->size());
    testo->clear();
    return std::optional<SecretString>{std::move(segreto)};
  }
  return std::optional<SecretString>{};
}

std::optional<SecretString> Estrazione::secret(std::string_view chiave) {
  if (!cerca(chiave, false)) return std::nullopt;
  auto letto = secret_opt(chiave);
  if (!letto) return std::nullopt;
  if (!*letto) {
    // Null where a text is required: the reader's own text.
    leggi<std::string>(chiave, false);
    return std::nullopt;
  }
  return std::move(**letto);
}

std::optional<std::string> Estrazione::text(std::string_view k) { return richiesto<std::string>(k); }
std::optional<std::optional<std::string>> Estrazione::text_opt(std::string_view k) { return leggi<std::string>(k, true); }
std::optional<bool> Estrazione::boolean(std::string_view k) { return richiesto<bool>(k); }
std::optional<std::optional<bool>> Estrazione::boolean_opt(std::string_view k) { return leggi<bool>(k, true); }
std::optional<std::uint8_t> Estrazione::byte(std::string_view k) { return richiesto<std::uint8_t>(k); }
std::optional<std::optional<std::uint8_t>> Estrazione::byte_opt(std::string_view k) {
  return leggi<std::uint8_t>(k, true);
}
std::optional<std::uint32_t> Estrazione::u32(std::string_view k) { return richiesto<std::uint32_t>(k); }
std::optional<std::optional<std::uint32_t>> Estrazione::u32_opt(std::string_view k) {
  return leggi<std::uint32_t>(k, true);
}
std::optional<std::int32_t> Estrazione::i32(std::string_view k) { return richiesto<std::int32_t>(k); }
std::optional<std::optional<std::int32_t>> Estrazione::i32_opt(std::string_view k) {
  return leggi<std::int32_t>(k, true);
}
std::optional<std::uint64_t> Estrazione::u64(std::string_view k) { return richiesto<std::uint64_t>(k); }
std::optional<std::optional<std::uint64_t>> Estrazione::u64_opt(std::string_view k) {
  return leggi<std::uint64_t>(k, true);
}
std::optional<std::int64_t> Estrazione::i64(std::string_view k) { return richiesto<std::int64_t>(k); }
std::optional<std::optional<std::int64_t>> Estrazione::i64_opt(std::string_view k) {
  return leggi<std::int64_t>(k, true);
}
std::optional<std::vector<std::string>> Estrazione::texts(std::string_view k) {
  return richiesto<std::vector<std::string>>(k);
}
std::optional<std::optional<std::vector<std::string>>> Estrazione::texts_opt(std::string_view k) {
  return leggi<std::vector<std::string>>(k, true);
}
std::optional<Bytes> Estrazione::bytes(std::string_view k) { return richiesto<Bytes>(k); }
std::optional<std::optional<Bytes>> Estrazione::bytes_opt(std::string_view k) { return leggi<Bytes>(k, true); }

}  // namespace qv::desktop
