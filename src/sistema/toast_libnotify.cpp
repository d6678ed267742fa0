/*
 * Shows message and call notifications through libnotify and brings their clicks back as
 * callbacks. Each action owns a heap copy of the callbacks, which libnotify hands to the action
 * handler and frees with the notification. The notifications themselves are kept referenced in the
 * shared state, messages in a bounded queue and the call in a single slot, because a released one
 * no longer delivers its clicks. Showing holds the library mutex throughout and takes the queue or
 * slot mutex only briefly inside it.
 */
#include <libnotify/notify.h>

#include <deque>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "sistema/applicazione.hpp"
#include "sistema/toast.hpp"
#include "sistema/toast_xml.hpp"

namespace qv::desktop {
namespace {

constexpr std::size_t kTrattenuti = 20;

// Held around every call into libnotify: its connection to the service is process-wide,
// made on first use, and not guarded.
std::mutex libnotify_mutex;

// One of the two callbacks is set, by the method that fills the struct, and that choice tells the
// handler which kind of toast was clicked.
struct Attesa {
  Toast::OnMessageActivated su_messaggio;
  Toast::OnCallActivated su_chiamata;
  std::optional<std::string> tag;
};

void on_action(NotifyNotification*, char* azione, gpointer dati) {
  auto* attesa = static_cast<Attesa*>(dati);
  std::string_view chiave = azione ? azione : "";
  if (attesa->su_messaggio) {
    // An empty tag is passed on as no tag, so the receiver has one case to handle.
    attesa->su_messaggio(attesa->tag && !attesa->tag->empty() ? attesa->tag : std::nullopt);
  } else if (attesa->su_chiamata) {
    // The keys are those given to add_action: "rispondi" gives 0, "rifiuta" 1, and "default", the
    // click on the notification itself, 2.
    attesa->su_chiamata(chiave == "rispondi" ? 0 : chiave == "rifiuta" ? 1 : 2);
  }
}

void free_attesa(gpointer dati) { delete static_cast<Attesa*>(dati); }

// A separate copy for each action, because libnotify calls the free function once for each;
// sharing one pointer among three actions would free it three times.
void add_action(NotifyNotification* n, const char* chiave, const char* etichetta, const Attesa& attesa) {
  notify_notification_add_action(n, chiave, etichetta, on_action, new Attesa(attesa), free_attesa);
}

bool server_reads_markup() {
  GList* capacita = notify_get_server_caps();
  // g_strcmp0 returns 0 on equality, which is what g_list_find_custom takes as a match. A null
  // list finds nothing, so the body is then sent as plain text.
  bool markup = g_list_find_custom(capacita, "body-markup", reinterpret_cast<GCompareFunc>(g_strcmp0)) != nullptr;
  g_list_free_full(capacita, g_free);
  return markup;
}

// Leaves the caller's reference to the notification alone, on failure too: the caller must release
// it or store it.
std::expected<void, std::string> show(NotifyNotification* n) {
  GError* errore = nullptr;
  if (notify_notification_show(n, &errore)) return {};
  std::string testo = fmt::format("Show: {}", errore ? errore->message : "il servizio delle notifiche non risponde");
  g_clear_error(&errore);
  return std::unexpected(std::move(testo));
}

}  // namespace

// Lock order: `libnotify_mutex` before `trattenuti_mutex` or `chiamata_mutex`.
struct ToastLibnotify::Stato {
  std::mutex trattenuti_mutex;
  std::deque<NotifyNotification*> trattenuti;
  std::mutex chiamata_mutex;
  NotifyNotification* chiamata = nullptr;
};

ToastLibnotify::ToastLibnotify() : stato_(std::make_unique<Stato>()) {
  std::lock_guard servizio(libnotify_mutex);
  // Initialisation is process-wide, so a second instance finds it done and leaves it as it is.
  if (!notify_is_initted()) notify_init(std::string(kIdApplicazione).c_str());
}

ToastLibnotify::~ToastLibnotify() {
  for (auto* n : stato_->trattenuti) g_object_unref(n);
  if (stato_->chiamata) g_object_unref(stato_->chiamata);
}

std::expected<void, std::string> ToastLibnotify::show_message_toast(const TestoNotifica& testo,
                                                                    OnMessageActivated on_activated) {
  std::lock_guard servizio(libnotify_mutex);
  // A server that reads markup in the body would take the sender's text as markup.
  auto corpo = server_reads_markup() ? xml_escape_cut(testo.testo, 200) : cut_text(testo.testo, 200);
  NotifyNotification* n = notify_notification_new(cut_text(testo.titolo, 64).c_str(), corpo.c_str(), nullptr);
  if (!testo.suono) notify_notification_set_hint(n, "suppress-sound", g_variant_new_boolean(TRUE));
  Attesa attesa{.su_messaggio = std::move(on_activated), .su_chiamata = {},
                .tag = testo.tag ? std::optional(cut_text(*testo.tag, 256)) : std::nullopt};
  add_action(n, "default", "Apri", attesa);
  if (auto mostrata = show(n); !mostrata) {
    g_object_unref(n);
    return mostrata;
  }
  NotifyNotification* uscente = nullptr;
  {
    std::lock_guard lock(stato_->trattenuti_mutex);
    // The 21st notification makes the size 21, above 20, so the oldest leaves the queue and can no
    // longer be clicked.
    stato_->trattenuti.push_back(n);
    if (stato_->trattenuti.size() > kTrattenuti) {
      uscente = stato_->trattenuti.front();
      stato_->trattenuti.pop_front();
    }
  }
  // Released after the queue's lock has ended, since the last reference also destroys the
  // callbacks and whatever they captured.
  if (uscente) g_object_unref(uscente);
  return {};
}

std::expected<void, std::string> ToastLibnotify::show_call_toast(std::string_view nome, bool video,
                                                                 OnCallActivated on_activated) {
  // Must come before the lock below: hide_call_toast takes the same non-recursive mutex and would
  // deadlock.
  hide_call_toast();
  std::lock_guard servizio(libnotify_mutex);
  NotifyNotification* n = notify_notification_new(cut_text(nome, 64).c_str(),
                                                  video ? "Videochiamata in arrivo" : "Chiamata in arrivo", nullptr);
  notify_notification_set_urgency(n, NOTIFY_URGENCY_CRITICAL);  // stays until the user acts
  Attesa attesa{.su_messaggio = {}, .su_chiamata = std::move(on_activated), .tag = std::nullopt};
  add_action(n, "rispondi", "Rispondi", attesa);
  add_action(n, "rifiuta", "Rifiuta", attesa);
  add_action(n, "default", "Apri", attesa);
  if (auto mostrata = show(n); !mostrata) {
    g_object_unref(n);
    return mostrata;
  }
  NotifyNotification* precedente = nullptr;
  {
    std::lock_guard lock(stato_->chiamata_mutex);
    // Another thread may have filled the slot between the hide above and this method's lock, so
    // the old pointer is taken out and its reference released instead of being lost.
    precedente = std::exchange(stato_->chiamata, n);
  }
  if (precedente) g_object_unref(precedente);
  return {};
}

void ToastLibnotify::hide_call_toast() {
  NotifyNotification* n = nullptr;
  {
    std::lock_guard lock(stato_->chiamata_mutex);
    // Emptying the slot under its lock lets one caller alone close and release the notification.
    // That lock ends before libnotify_mutex is taken; holding both here would reverse the lock
    // order and could deadlock with show_call_toast.
    n = std::exchange(stato_->chiamata, nullptr);
  }
  if (!n) return;
  std::lock_guard servizio(libnotify_mutex);
  notify_notification_close(n, nullptr);
  g_object_unref(n);
}

}  // namespace qv::desktop
