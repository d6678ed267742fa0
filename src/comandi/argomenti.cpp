#include "comandi/argomenti.hpp"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "comandi/dispatcher.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/json/members.hpp"

namespace qv::desktop {

namespace json = protocol::json;

std::string invalid_args_text(std::string_view comando, std::string_view chiave, std::string_view perche) {
  return fmt::format("invalid args `{}` for command `{}`: {}", chiave, comando, perche);
}

namespace {

// Where a passphrase read from the body stood: it reads as the empty text after.
constexpr std::string_view kTestoTolto = R"("")";

}  // namespace

Estrazione::Estrazione(Invocazione invocazione) : invocazione_(std::move(invocazione)) { index_members(); }

Estrazione::~Estrazione() {
  if (auto* corpo = std::get_if<TestoDelCorpo>(&invocazione_.argomenti)) {
    secure_wipe(corpo->testo.data(), corpo->testo.size());
  }
  // A passphrase left unread, when an earlier argument rejected the call, is wiped too.
  for (auto& membro : membri_) {
    if (membro.testo) secure_wipe(membro.testo->data(), membro.testo->size());
  }
}

void Estrazione::index_members() {
  auto* corpo = std::get_if<TestoDelCorpo>(&invocazione_.argomenti);
  if (!corpo) return;
  const std::string_view testo = corpo->testo;
  // A command takes a handful of arguments.
  membri_.reserve(8);
  json::TextReader lettore(testo);
  // The member being read when the body turned out wrong, which the refusal names.
  std::optional<std::string> in_lettura;
  const auto membro_letto = [&](std::string_view chiave, json::TextReader& r) -> json::Result<void> {
    in_lettura.emplace(chiave);
    auto& membro = membri_.emplace_back(Membro{std::string(chiave), {}, std::nullopt});
    const std::size_t inizio = std::min(testo.find_first_not_of(" \t\n\r", testo.size() - r.unread()), testo.size());
    // A string is decoded once, here; any other value is checked as reading it would check it.
    if (inizio < testo.size() && testo[inizio] == '"') {
      auto stringa = r.read_str("a string", [&](std::string_view decodificato) -> json::Result<void> {
        membro.testo.emplace(decodificato);
        return {};
      });
      if (!stringa) return stringa;
    } else if (auto saltato = r.skip_within_depth(); !saltato) {
      return saltato;
    }
    membro.valore = testo.substr(inizio, testo.size() - r.unread() - inizio);
    in_lettura.reset();
    return {};
  };
  auto letto = json::read_members(lettore, "an object", membro_letto);
  if (!letto && in_lettura) rifiuto_del_corpo_ = RifiutoDelCorpo{std::move(*in_lettura), letto.error().message};
  if (!letto || !lettore.end()) membri_.clear();
}

StatiGestiti& Estrazione::applicazione_stati() const { return invocazione_.applicazione->stati; }

Contesto Estrazione::contesto() const {
  return Contesto{*invocazione_.applicazione, invocazione_.comando, invocazione_.finestra};
}

void Estrazione::rispondi(const json::Value& valore) {
  // Most commands answer a bare flag, in one of two texts.
  if (const auto* membri = std::get_if<json::Value::Object>(&valore.data); membri && membri->size() == 1) {
    const auto& membro = membri->front();
    if (const auto* si = std::get_if<bool>(&membro.value.data); si && membro.key == "ok" && !membro.index) {
      invocazione_.rispondi(std::string(*si ? R"({"ok":true})" : R"({"ok":false})"));
      return;
    }
  }
  invocazione_.rispondi(json::to_json(valore));
}

void Estrazione::rifiuta_stato(std::string_view chiave) {
  invocazione_.rispondi(std::unexpected(fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", chiave,
      invocazione_.comando)));
}

void Estrazione::rifiuta_argomento(std::string_view chiave, std::string_view perche) {
  invocazione_.rispondi(std::unexpected(invalid_args_text(invocazione_.comando, chiave, perche)));
}

std::optional<Estrazione::Membro*> Estrazione::cerca(std::string_view chiave, bool opzionale) {
  const auto& comando = invocazione_.comando;
  if (!std::holds_alternative<TestoDelCorpo>(invocazione_.argomenti)) {
    rifiuta_argomento(chiave, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                          comando, chiave));
    return std::nullopt;
  }
  if (rifiuto_del_corpo_) {
    rifiuta_argomento(rifiuto_del_corpo_->chiave, rifiuto_del_corpo_->perche);
    return std::nullopt;
  }
  Membro* trovato = nullptr;
  for (auto& m : membri_) {
    if (m.chiave == chiave) trovato = &m;
  }
  if (!trovato && !opzionale) {
    rifiuta_argomento(chiave, fmt::format("command {} missing required key {}", comando, chiave));
    return std::nullopt;
  }
  return trovato;
}

template <class T>
std::optional<std::optional<T>> Estrazione::leggi(std::string_view chiave, bool opzionale) {
  auto trovato = cerca(chiave, opzionale);
  if (!trovato) return std::nullopt;
  Membro* membro = *trovato;
  // The empty inner value is made in place: GCC 12 at -O2 takes the copy of an empty optional's
  // unset payload for a read of uninitialised memory.
  if (!membro || (opzionale && membro->valore == "null")) return std::optional<std::optional<T>>{std::in_place};
  // A text already decoded leaves the member instead of being copied out of it.
  if constexpr (std::is_same_v<T, std::string>) {
    if (membro->testo) {
      std::optional<T> letto{std::move(*membro->testo)};
      membro->testo.reset();
      return letto;
    }
  }
  json::TextReader lettore(membro->valore);
  auto letto = json::Codec<T>::read(lettore);
  // The member's text was checked whole: a refusal is the value's, with no position in the body.
  if (!letto) {
    rifiuta_argomento(chiave, letto.error().message);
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
// its place in the body's text is wiped.
std::optional<std::optional<SecretString>> Estrazione::secret_opt(std::string_view chiave) {
  auto trovato = cerca(chiave, true);
  if (!trovato) return std::nullopt;
  Membro* membro = *trovato;
  if (!membro || membro->valore == "null") return std::optional<SecretString>{};
  if (!membro->valore.starts_with('"')) {
    return leggi<std::string>(chiave, true).transform([](auto) { return std::optional<SecretString>{}; });
  }
  // The decoded text is wiped where it lies: moving it out would leave a short one's bytes behind.
  std::optional<std::optional<std::string>> riletto;
  std::string* chiaro = membro->testo ? &*membro->testo : nullptr;
  if (!chiaro) {
    riletto = leggi<std::string>(chiave, true);
    if (!riletto || !*riletto) return std::nullopt;
    chiaro = &**riletto;
  }
  SecretString segreto(chiaro->data(), chiaro->size());
  secure_wipe(chiaro->data(), chiaro->size());
  auto& corpo = std::get<TestoDelCorpo>(invocazione_.argomenti).testo;
  secure_wipe(corpo.data() + (membro->valore.data() - corpo.data()), membro->valore.size());
  membro->valore = kTestoTolto;
  membro->testo.emplace();
  return std::optional<SecretString>{std::move(segreto)};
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
