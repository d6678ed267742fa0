#pragma once
// Whether a received message raises a notification and what it says, from the context that
// the interface keeps (texts in the user's language, the chat on screen, the last click).

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::desktop {

struct TestoNotifica {
  std::string titolo;
  std::string testo;
  std::optional<std::string> tag;  // "a:" and a peer, or "g:" and a group id; none for the generic one
  bool suono = true;
  bool operator==(const TestoNotifica&) const = default;
};

// What the core knows of a one-to-one chat when its message arrives.
struct InfoNotificaChat {
  std::string nome;
  bool silenziata = false;
  bool bloccata = false;
  bool richiesta = false;
  std::uint8_t livello = 0;  // 0 sender and text, 1 sender, 2 generic, 3 nothing at all
  bool suono_chat = true;
};

struct InfoNotificaGruppo {
  std::string gruppo_id;
  std::string mittente;
  std::string testo;
  std::optional<std::string> nome;  // none when the group is not known here
  bool silenziato = false;
};

struct ContestoNotifiche {
  std::string generica;
  std::string gruppo;
  std::int32_t fuso_min = 0;
  std::optional<std::string> conversazione_aperta;
};

class Notifiche {
 public:
  // A blank text keeps the stored one; an offset outside −720..840 minutes stores 0.
  void set_notifiche_contesto(std::string_view generica, std::string_view gruppo, std::int32_t fuso_min);
  void set_conversazione_aperta(std::optional<std::string> conversazione);
  void set_notifica_da_aprire(std::optional<std::string> tag);
  [[nodiscard]] std::optional<std::string> notifica_da_aprire() const;
  // The tag, leaving none: a click opens its chat once.
  [[nodiscard]] std::optional<std::string> take_notifica_da_aprire();
  [[nodiscard]] ContestoNotifiche notifiche_snapshot() const;

 private:
  mutable std::mutex mutex_;
  ContestoNotifiche contesto_{"Nuovo messaggio", "Gruppo", 0, std::nullopt};
  std::optional<std::string> da_aprire_;
};

// The visible text, at most `n` characters, the last one "…" when it was cut.
std::string shorten_for_notification(std::string_view testo, std::size_t n);
std::string conversation_tag(std::string_view peer);
TestoNotifica generic_notification(std::string_view generica, bool suono);

// `aperta`: the chat is on screen with the window in front. `discreta`: the chat is hidden
// or locked, or that cannot be told; it decides only when the core gave no facts.
std::optional<TestoNotifica> direct_notification(std::string_view peer, std::string_view testo,
                                                 const std::optional<InfoNotificaChat>& info,
                                                 const ContestoNotifiche& contesto, bool aperta, bool discreta);
// A missed call's notice: the chat's, naming the caller where that one would name the sender.
std::optional<TestoNotifica> missed_call_notification(std::string_view peer, const std::optional<InfoNotificaChat>& info,
                                                      const ContestoNotifiche& contesto, bool discreta);
// `livello` is the PC's preview setting: 0 sender and text, 1 group name, higher generic.
std::optional<TestoNotifica> group_notification(const InfoNotificaGruppo& info, std::uint8_t livello,
                                                const ContestoNotifiche& contesto, bool aperta);

// A click on a message notification: remembers which chat it was for (when the context
// exists yet) and brings the main window forward.
void on_notification_activated(Notifiche* notifiche, std::optional<std::string_view> lancio,
                               const std::function<void()>& show_main_window);

}  // namespace qv::desktop
