#pragma once
// What a copy of the store's write-ahead log into its file is about to read, and what the log
// must still hold at each commit. A log cut under the run and written again past where it ended,
// by a commit that only knows the frames its index counts, keeps a gap that reads as zeros, not as
// a read error: a copy would fold those zero pages into the file without a word, and a commit
// acknowledged after the cut would be lost with them. Both checks read through the connection's
// own handles of the log and its index: a descriptor of those files opened and closed in this
// process would drop every lock SQLite holds on them, and with its lock on the index gone another
// process takes the index for abandoned and rebuilds it under the mapping this one reads.

struct sqlite3;

namespace qv::store {

// False when a frame the index counts and has not copied yet is missing from the log, or is not
// of the log's current round: its salts are not the header's, or the header is not a log's. True
// when every such frame is the log's own, and when nothing can be told: no log open on `db`, no
// index to read, or an index that started a new round each time it was read.
[[nodiscard]] bool frames_to_copy_are_the_logs(sqlite3* db);

// The same for the last frame the index counts alone, with the log's header: a cut that took any
// frame not yet copied took that one. Two reads of a few bytes, for every commit; to be called
// with the log's write lock held, as in a commit, or where the index cannot move under it.
[[nodiscard]] bool last_frame_is_the_logs(sqlite3* db);

}  // namespace qv::store
