#pragma once
// What a copy of the store's write-ahead log into its file is about to read, and what the log
// must still hold at each commit. A log cut under the run and written again past where it ended,
// by a commit that only knows the frames its index counts, keeps a gap that reads as zeros, not as
// a read error: a copy would fold those zero pages into the file without a word, and a commit
// acknowledged after the cut would be lost with them. Both checks read through the connection's
// own handles of the log and its index: a descriptor of those files opened and closed in this
// process would drop every lock SQLite holds on them, and with its lock on the index gone another
// process takes the index for abandoned and rebuilds it under the mapping this one reads.

#include <cstdint>
#include <string>

struct sqlite3;

namespace qv::store {

// How far the checks at commits have read the log: the round, by its salts, and its last frame
// found whole.
struct FramesControllati {
  std::string sali;
  std::uint32_t ultimo = 0;
};

// False when a frame the index counts and has not copied yet is missing from the log, or is not
// of the log's current round: its salts are not the header's, or the header is not a log's. True
// when every such frame is the log's own, and when nothing can be told: no log open on `db`, no
// index to read, or an index that started a new round each time it was read.
[[nodiscard]] bool frames_to_copy_are_the_logs(sqlite3* db);

// The same for the frames counted since the last one `controllati` found whole in this round, that
// one and the last counted included (since the first not copied, in another round), with the log's
// header: a cut that took any frame not yet copied took the last, and one made between a commit's
// check and SQLite's write of it left zeros where frames already checked were. A few reads for
// every commit; to be called with the log's write lock held, as in a commit, or where the index
// cannot move under it. When they pass, `controllati` moves to the last frame counted.
[[nodiscard]] bool frames_since_checked_are_the_logs(sqlite3* db, FramesControllati& controllati);

}  // namespace qv::store
