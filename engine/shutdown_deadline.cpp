/*
 * Runs a watcher thread that waits for either the destructor's signal or the end of the grace
 * time, and in the second case checkpoints the database and ends the process.
 */
#include "engine/shutdown_deadline.h"

#include "lib/sqlite/sqlite_db.h"

#include <cstdio>
#include <cstdlib>

namespace {

void FoldBackAndExit(const std::string& databasePath) {
    std::fprintf(stderr, "[OrvaneCode] Shutdown is taking too long; ending now.\n");
    sqlite::Database database;
    if (database.Open(databasePath, SQLITE_OPEN_READWRITE).ok) database.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
    database.Close();
    // Skips destructors and exit handlers, which could wait on the very work that is stuck.
    std::_Exit(0);
}

}  // namespace

ShutdownDeadline::ShutdownDeadline(std::string databasePath, std::chrono::milliseconds grace)
    : watcher_([this, path = std::move(databasePath), grace] {
          std::unique_lock guard(lock_);
          // Testing done_ under the lock means a notification sent before this wait begins is not
          // lost.
          if (!finished_.wait_for(guard, grace, [&] { return done_; })) FoldBackAndExit(path);
      }) {}

ShutdownDeadline::~ShutdownDeadline() {
    {
        std::lock_guard guard(lock_);
        done_ = true;
    }
    finished_.notify_all();
    watcher_.join();
}
