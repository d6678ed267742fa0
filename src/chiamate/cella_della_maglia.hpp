#pragma once
// The cell every thread shares for the group call's mesh, the twin of the one-to-one cell:
// whichever thread holds an input locks it, steps the mesh, carries out the effects through the
// host and unlocks. Late answers come back through a weak reference. Beside the mesh it keeps
// the shown group's names, under a lock of its own that is never held with the cell's.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chiamate/ambiente_della_maglia.hpp"
#include "chiamate/cella.hpp"
#include "qv/chiamata/maglia/stato.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace qv::desktop::chiamate {

// The group whose call is shown: its name, the names its members are shown by, and how many
// distinct members it has.
struct ContestoDelGruppo {
  std::string group_id;
  chiamata::RosaDelGruppo rosa;
  std::uint32_t distinti = 0;
  bool operator==(const ContestoDelGruppo&) const = default;
};

// A member as the mesh names it: its label in the group.
struct MembroDellaConnessione {
  std::string group_id;
  std::string etichetta;
};

class CellaDellaMaglia {
 public:
  static std::shared_ptr<CellaDellaMaglia> create(std::unique_ptr<AmbienteDellaMaglia> host,
                                                  std::function<void(esecuzione::Durata)> dormi);
  static std::shared_ptr<CellaDellaMaglia> create(std::unique_ptr<AmbienteDellaMaglia> host,
                                                  Temporizzatore temporizzatore);
  void attach_table(std::shared_ptr<TabellaDelleConnessioni> tabella);
  // A group call is under way: rewritten by every step, read without the lock.
  bool attiva() const { return attiva_.load(); }

  friend void step_group_mesh(CellaDellaMaglia& cella, chiamata::EventoDellaMaglia evento);
  friend chiamata::CallView mesh_call_view(CellaDellaMaglia& cella);
  friend std::optional<ContestoDelGruppo> mesh_group_context_for(CellaDellaMaglia& cella, std::string_view group_id);
  friend void mesh_set_group_context(CellaDellaMaglia& cella, ContestoDelGruppo contesto);
  friend bool mesh_accepts_signal(CellaDellaMaglia& cella, std::string_view call_id,
                                  const std::optional<std::string>& group_id, bool di_gruppo);
  friend std::optional<MembroDellaConnessione> mesh_member_for(CellaDellaMaglia& cella, std::uint64_t conn);
  friend bool mesh_release_gate(CellaDellaMaglia& cella);
  friend void mesh_flush_actions(CellaDellaMaglia& cella);

 private:
  CellaDellaMaglia(std::unique_ptr<AmbienteDellaMaglia> host, Temporizzatore temporizzatore)
      : host_(std::move(host)), temporizzatore_(std::move(temporizzatore)) {}

  void flush(std::vector<chiamata::AzioneMedia> lotto, bool cancello);
  void arm_timer(std::uint64_t id, std::uint64_t ms);
  void carry_out(chiamata::EffettoDellaMaglia effetto, std::vector<chiamata::AzioneMedia>& lotto, bool cancello);

  std::unique_ptr<AmbienteDellaMaglia> host_;
  Temporizzatore temporizzatore_;
  std::weak_ptr<CellaDellaMaglia> me_;
  std::mutex lock_;
  chiamata::StatoDellaMaglia stato_;  // under lock_
  std::atomic<bool> attiva_{false};
  std::mutex lock_del_contesto_;
  std::optional<ContestoDelGruppo> contesto_;  // under lock_del_contesto_
  std::once_flag tabella_messa_;
  std::shared_ptr<TabellaDelleConnessioni> tabella_;  // set once, then only read
};

// The media action a mesh effect stands for, if any.
std::optional<chiamata::AzioneMedia> azione_media_da_effetto_della_maglia(const chiamata::EffettoDellaMaglia& effetto);

void step_group_mesh(CellaDellaMaglia& cella, chiamata::EventoDellaMaglia evento);
void step_mesh_if_alive(const std::weak_ptr<CellaDellaMaglia>& cella, chiamata::EventoDellaMaglia evento);
chiamata::CallView mesh_call_view(CellaDellaMaglia& cella);
// Only for exactly that group id.
std::optional<ContestoDelGruppo> mesh_group_context_for(CellaDellaMaglia& cella, std::string_view group_id);
void mesh_set_group_context(CellaDellaMaglia& cella, ContestoDelGruppo contesto);
// A signal of the current group call, or of one it already had; a group's signal only when it
// is that group's.
bool mesh_accepts_signal(CellaDellaMaglia& cella, std::string_view call_id, const std::optional<std::string>& group_id,
                         bool di_gruppo);
// The member on that connection and its group, while it is listed as present.
std::optional<MembroDellaConnessione> mesh_member_for(CellaDellaMaglia& cella, std::uint64_t conn);
// Held actions leave only once the group call is connected.
bool mesh_release_gate(CellaDellaMaglia& cella);
void mesh_flush_actions(CellaDellaMaglia& cella);

}  // namespace qv::desktop::chiamate
