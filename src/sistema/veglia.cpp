/*
 * Queues keep-awake requests for a single worker thread and turns them into a logind sleep
 * inhibitor. keep_system_awake appends to the queue under the mutex and wakes gira, which passes
 * the values in order to the switch; the one used here opens or closes the inhibitor's descriptor.
 * The blocking D-Bus call therefore runs off the caller's thread.
 */
#include "sistema/veglia.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <pthread.h>
#include <unistd.h>

#include <memory>
#include <system_error>

namespace qv::desktop {

Veglia::Veglia(InterruttoreVeglia interruttore) : interruttore_(std::move(interruttore)) {
  try {
    filo_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "morvane-energia");
      gira();
    });
  } catch (const std::system_error&) {
  }
}

Veglia::~Veglia() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that it cannot fall between gira's check and its sleep, where the
    // wake-up would be lost and join would not return.
    fine_ = true;
  }
  cv_.notify_all();
  if (filo_.joinable()) filo_.join();
}

void Veglia::chiedi(bool sveglio) {
  if (!filo_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    richieste_.push_back(sveglio);
  }
  cv_.notify_all();
}

void Veglia::gira() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return fine_ || !richieste_.empty(); });
    // The wait ends with an empty queue only once fine_ is set, so requests queued before the
    // destructor are still served.
    if (richieste_.empty()) return;
    const bool sveglio = richieste_.front();
    richieste_.pop_front();
    // Unlocked around the switch, whose D-Bus call may take up to five seconds, so that chiedi can
    // queue meanwhile.
    lock.unlock();
    interruttore_(sveglio);
    lock.lock();
  }
}

void keep_system_awake(bool sveglio) {
  static Veglia veglia(logind_sleep_inhibitor());
  veglia.chiedi(sveglio);
}

InterruttoreVeglia logind_sleep_inhibitor() {
  // The inhibitor lasts as long as its descriptor stays open; -1 while none is held.
  auto tenuto = std::make_shared<int>(-1);
  return [tenuto](bool sveglio) {
    if (!sveglio) {
      if (*tenuto >= 0) close(*tenuto);
      *tenuto = -1;
      return;
    }
    // A repeated true keeps the descriptor already held; taking another would overwrite its number
    // and leave the first inhibitor open.
    if (*tenuto >= 0) return;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (bus == nullptr) return;
    GUnixFDList* descrittori = nullptr;
    GVariant* risposta = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep", "Morvane", "chiamata in corso", "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &descrittori, nullptr, nullptr);
    if (risposta != nullptr && descrittori != nullptr) {
      gint32 indice = -1;
      g_variant_get(risposta, "(h)", &indice);
      *tenuto = g_unix_fd_list_get(descrittori, indice, nullptr);
    }
    if (risposta != nullptr) g_variant_unref(risposta);
    if (descrittori != nullptr) g_object_unref(descrittori);
    g_object_unref(bus);
  };
}

}  // namespace qv::desktop
