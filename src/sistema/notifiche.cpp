#include "sistema/notifiche.hpp"

#include <utility>

#include <fmt/format.h>

#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop {
namespace {

bool is_blank(std::string_view testo) {
  return testo.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// Byte offset of the character after the first `n` of valid UTF-8, or none when it is shorter.
std::optional<std::size_t> offset_after_chars(std::string_view testo, std::size_t n) {
  std::size_t contati = 0;
  for (std::size_t i = 0; i < testo.size(); ++i) {
    if ((static_cast<unsigned char>(testo[i]) & 0xC0) == 0x80) continue;
    if (contati++ == n) return i;
  }
  return std::nullopt;
}

}  // namespace

void Notifiche::set_notifiche_contesto(std::string_view generica, std::string_view gruppo, std::int32_t fuso_min) {
  auto generica_nuova = is_blank(generica) ? std::nullopt : std::optional(shorten_for_notification(generica, 64));
  auto gruppo_nuovo = is_blank(gruppo) ? std::nullopt : std::optional(shorten_for_notification(gruppo, 64));
  std::lock_guard lock(mutex_);
  if (generica_nuova) contesto_.generica = std::move(*generica_nuova);
  if (gruppo_nuovo) contesto_.gruppo = std::move(*gruppo_nuovo);
  contesto_.fuso_min = fuso_min >= -720 && fuso_min <= 840 ? fuso_min : 0;
}

void Notifiche::set_conversazione_aperta(std::optional<std::string> conversazione) {
  std::lock_guard lock(mutex_);
  contesto_.conversazione_aperta = std::move(conversazione);
}

void Notifiche::set_notifica_da_aprire(std::optional<std::string> tag) {
  std::lock_guard lock(mutex_);
  da_aprire_ = std::move(tag);
}

std::optional<std::string> Notifiche::notifica_da_aprire() const {
  std::lock_guard lock(mutex_);
  return da_aprire_;
}

std::optional<std::string> Notifiche::take_notifica_da_aprire() {
  std::lock_guard lock(mutex_);
  return std::exchange(da_aprire_, std::nullopt);
}

ContestoNotifiche Notifiche::notifiche_snapshot() const {
  std::lock_guard lock(mutex_);
  return contesto_;
}

std::string shorten_for_notification(std::string_view testo, std::size_t n) {
  auto pulito = regole::clean_visible_text_opt(testo);
  if (!pulito || n == 0) return {};
  if (!offset_after_chars(*pulito, n)) return std::move(*pulito);
  pulito->resize(*offset_after_chars(*pulito, n - 1));
  return *pulito + "\u2026";
}

std::string conversation_tag(std::string_view peer) { return fmt::format("a:{}", peer); }

TestoNotifica generic_notification(std::string_view generica, bool suono) {
  return {.titolo = "Morvane", .testo = std::string(generica), .tag = std::nullopt, .suono = suono};
}

std::optional<TestoNotifica> direct_notification(std::string_view peer, std::string_view testo,
                                                 const std::optional<InfoNotificaChat>& info,
                                                 const ContestoNotifiche& contesto, bool aperta, bool discreta) {
  if (!info) {
    if (aperta || discreta) return std::nullopt;
    return generic_notification(contesto.generica, true);
  }
  if (info->bloccata || aperta || info->silenziata) return std::nullopt;
  if (info->richiesta) return generic_notification(contesto.generica, true);
  switch (info->livello) {
    case 0: {
      auto corpo = shorten_for_notification(testo, 160);
      return TestoNotifica{shorten_for_notification(info->nome, 64), corpo.empty() ? contesto.generica : corpo,
                           conversation_tag(peer), true};
    }
    case 1:
      return TestoNotifica{shorten_for_notification(info->nome, 64), contesto.generica, conversation_tag(peer), true};
    case 2:
      return generic_notification(contesto.generica, info->suono_chat);
    default:  // the chats that must not show at all: hidden ones, quiet hours, places
      return std::nullopt;
  }
}

std::optional<TestoNotifica> missed_call_notification(std::string_view peer, const std::optional<InfoNotificaChat>& info,
                                                      const ContestoNotifiche& contesto, bool discreta) {
  static constexpr std::string_view kChiamataPersa = "Chiamata persa";
  auto testo = direct_notification(peer, kChiamataPersa, info, contesto, false, discreta);
  // A call is no message text to keep from view: a notice that names the chat says what came.
  if (testo && testo->tag) testo->testo = kChiamataPersa;
  return testo;
}

std::optional<TestoNotifica> group_notification(const InfoNotificaGruppo& info, std::uint8_t livello,
                                                const ContestoNotifiche& contesto, bool aperta) {
  if (aperta || info.silenziato) return std::nullopt;
  if (livello >= 2) return generic_notification(contesto.generica, true);
  std::string titolo = info.nome ? shorten_for_notification(*info.nome, 64) : std::string();
  if (titolo.empty()) titolo = contesto.gruppo;
  std::string corpo = contesto.generica;
  if (livello == 0) {
    auto mittente = shorten_for_notification(info.mittente, 32);
    auto testo = shorten_for_notification(info.testo, 160);
    if (!testo.empty()) corpo = mittente.empty() ? testo : fmt::format("{}: {}", mittente, testo);
  }
  return TestoNotifica{std::move(titolo), std::move(corpo), fmt::format("g:{}", info.gruppo_id), true};
}

void on_notification_activated(Notifiche* notifiche, std::optional<std::string_view> lancio,
                               const std::function<void()>& show_main_window) {
  if (notifiche) {
    bool valido = lancio && lancio->size() >= 3 && lancio->size() <= 256 &&
                  (lancio->starts_with("a:") || lancio->starts_with("g:"));
    notifiche->set_notifica_da_aprire(valido ? std::optional<std::string>(*lancio) : std::nullopt);
  }
  show_main_window();
}

}  // namespace qv::desktop
