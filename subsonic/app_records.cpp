/*
 * Stores starred items and one play queue per user name in two SQLite tables. Each public function
 * prepares its statement through Prepared, which first creates the tables if needed, then binds
 * its values and steps the statement. Nothing is kept between calls but the database itself, and
 * times are stored as the text the caller passes. The readers clear their output before anything
 * can fail, so old content does not survive a failed call.
 */
#include "subsonic/app_records.h"

#include "lib/json/json_reader.h"
#include "lib/json/json_writer.h"

#include <boost/json/array.hpp>

namespace json = boost::json;

namespace subsonic {
namespace {

// Stars have no user column, so they are shared by all users of the database. The INSERT
// statements below name no columns and depend on the order here. IF NOT EXISTS leaves an existing
// table as it is, so a column added here would not reach databases that already have the table.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS subsonic_stars (kind INTEGER NOT NULL, item_id TEXT NOT NULL,"
    " starred TEXT NOT NULL, PRIMARY KEY (kind, item_id));"
    "CREATE TABLE IF NOT EXISTS subsonic_play_queues (user_name TEXT PRIMARY KEY, song_ids TEXT NOT NULL,"
    " current TEXT NOT NULL, position_ms INTEGER NOT NULL, changed TEXT NOT NULL, changed_by TEXT NOT NULL);";

// The tables must come first, because SQLite looks up table names while preparing a statement.
Status Prepared(sqlite::Database& database, sqlite::Statement& statement, std::string_view sql) {
    if (Status made = database.Exec(kCreateTables); !made.ok) return made;
    return statement.Prepare(database, sql);
}

// For statements that yield no rows: only Done passes, so a returned row would count as a failure
// too.
Status RunToEnd(sqlite::Statement& statement) {
    return statement.Next() == sqlite::Statement::Step::Done ? Status::Success() : Status::Failure(statement.LastError());
}

// One JSON array in a single column keeps both order and repeats: a, b, a comes back as a, b, a.
std::string IdsText(const std::vector<std::string>& ids) {
    json::array list;
    for (const std::string& id : ids) list.emplace_back(id);
    return JsonText(list);
}

// Text that is not a JSON array gives no ids, and elements that are not strings are skipped, so a
// damaged row does not raise an error.
std::vector<std::string> IdsOf(std::string_view text) {
    std::vector<std::string> ids;
    const auto parsed = ParseJson(text);
    if (!parsed || !parsed->is_array()) return ids;
    for (const json::value& id : parsed->get_array())
        if (id.is_string()) ids.emplace_back(id.get_string());
    return ids;
}

}  // namespace

Status Star(sqlite::Database& database, StarKind kind, const std::string& id, const std::string& now) {
    sqlite::Statement insert;
    // A second star keeps the first one's time, as a favourite keeps its place.
    if (Status ok = Prepared(database, insert, "INSERT OR IGNORE INTO subsonic_stars VALUES (:kind, :id, :now)"); !ok.ok)
        return ok;
    // Stored as the enum's number, so renumbering StarKind would change the meaning of existing
    // rows.
    insert.BindInt64(":kind", static_cast<int64_t>(kind));
    insert.BindText(":id", id);
    insert.BindText(":now", now);
    return RunToEnd(insert);
}

Status Unstar(sqlite::Database& database, StarKind kind, const std::string& id) {
    sqlite::Statement remove;
    if (Status ok = Prepared(database, remove, "DELETE FROM subsonic_stars WHERE kind = :kind AND item_id = :id"); !ok.ok)
        return ok;
    remove.BindInt64(":kind", static_cast<int64_t>(kind));
    remove.BindText(":id", id);
    // Removing a star that is not there matches no row and still succeeds.
    return RunToEnd(remove);
}

Status ReadStarred(sqlite::Database& database, StarKind kind, std::vector<Starred>& starred) {
    starred.clear();
    sqlite::Statement select;
    // Newest first, compared as text, so the order follows time only while callers pass times in
    // one sortable format; item_id settles ties.
    if (Status ok = Prepared(database, select,
                             "SELECT item_id, starred FROM subsonic_stars WHERE kind = :kind ORDER BY starred DESC, item_id");
        !ok.ok)
        return ok;
    select.BindInt64(":kind", static_cast<int64_t>(kind));
    for (;;) {
        const auto step = select.Next();
        if (step == sqlite::Statement::Step::Done) return Status::Success();
        // Rows read before the error stay in the list, so its content counts only on success.
        if (step == sqlite::Statement::Step::Error) return Status::Failure(select.LastError());
        starred.push_back({std::string(select.ColumnText(0)), std::string(select.ColumnText(1))});
    }
}

Status SavePlayQueue(sqlite::Database& database, const std::string& userName, const PlayQueue& queue) {
    sqlite::Statement save;
    // An empty queue deletes the row, so ReadPlayQueue then reports no queue, not an empty one.
    if (queue.songIds.empty()) {
        if (Status ok = Prepared(database, save, "DELETE FROM subsonic_play_queues WHERE user_name = :user"); !ok.ok)
            return ok;
        save.BindText(":user", userName);
        return RunToEnd(save);
    }
    // The primary key on user_name makes this replace the user's whole row, so nothing of the
    // earlier queue remains.
    if (Status ok = Prepared(database, save,
                             "INSERT OR REPLACE INTO subsonic_play_queues VALUES (:user, :ids, :current, :position, :changed, :by)");
        !ok.ok)
        return ok;
    save.BindText(":user", userName);
    save.BindText(":ids", IdsText(queue.songIds));
    save.BindText(":current", queue.current);
    save.BindInt64(":position", queue.positionMs);
    save.BindText(":changed", queue.changed);
    save.BindText(":by", queue.changedBy);
    return RunToEnd(save);
}

Status ReadPlayQueue(sqlite::Database& database, const std::string& userName, std::optional<PlayQueue>& queue) {
    queue.reset();
    sqlite::Statement select;
    if (Status ok = Prepared(database, select,
                             "SELECT song_ids, current, position_ms, changed, changed_by FROM subsonic_play_queues"
                             " WHERE user_name = :user");
        !ok.ok)
        return ok;
    select.BindText(":user", userName);
    const auto step = select.Next();
    if (step == sqlite::Statement::Step::Error) return Status::Failure(select.LastError());
    // No row is a success with queue left empty; callers tell it from a failure by the status.
    if (step == sqlite::Statement::Step::Done) return Status::Success();
    queue = PlayQueue{IdsOf(select.ColumnText(0)), std::string(select.ColumnText(1)), select.ColumnInt64(2),
                      std::string(select.ColumnText(3)), std::string(select.ColumnText(4))};
    return Status::Success();
}

}  // namespace subsonic
