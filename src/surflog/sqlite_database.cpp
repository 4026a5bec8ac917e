/*
 * Wraps SQLite's C interface so that connections and statements are released by their owners. Open
 * sets up the connection, Prepare makes statements from it, and these are bound, stepped and read
 * by column. A failed Prepare gives a null statement, on which Step reports SQLITE_MISUSE, so Run
 * and QueryInteger need no check of their own. Whole databases can also be read into memory or
 * copied to another connection.
 */
#include "surflog/sqlite_database.h"

namespace pipkin {

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(statement_.get(), index, value);
  return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view may go away after this call.
  // The length is passed because a view need not end in a zero byte.
  sqlite3_bind_text(statement_.get(), index, text.data(),
                    static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::BindNull(int index) {
  sqlite3_bind_null(statement_.get(), index);
  return *this;
}

int SqliteStatement::Step() {
  return statement_ ? sqlite3_step(statement_.get()) : SQLITE_MISUSE;
}

// Rows are stepped over and dropped. The reset comes before the return, so the statement can be
// bound again whether it succeeded or not.
bool SqliteStatement::Run() {
  int result;
  while ((result = Step()) == SQLITE_ROW) {
  }
  Reset();
  return result == SQLITE_DONE;
}

void SqliteStatement::Reset() {
  if (!statement_) return;
  sqlite3_reset(statement_.get());
  // sqlite3_reset alone keeps the old parameters; clearing them makes any that are not bound again
  // NULL.
  sqlite3_clear_bindings(statement_.get());
}

int64_t SqliteStatement::Integer(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

std::string SqliteStatement::Text(int column) const {
  // The text is fetched before its size: this call may convert the value to UTF-8, and the byte
  // count must be that of the converted text.
  const unsigned char* text = sqlite3_column_text(statement_.get(), column);
  // An SQL NULL comes back as an empty string; IsNull tells the two apart.
  if (!text) return {};
  return std::string(
      reinterpret_cast<const char*>(text),
      static_cast<size_t>(sqlite3_column_bytes(statement_.get(), column)));
}

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

namespace {

// "file:" and the path with what a URI gives a meaning of its own escaped.
std::string FileUri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (char c : path) {
    // A "?" would begin the query and a "#" the fragment, and a "%" would be taken for an escape.
    // "a?b" becomes "a%3Fb", from the high and low half of 0x3F.
    if (c == '%' || c == '?' || c == '#') {
      static const char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[static_cast<unsigned char>(c) >> 4];
      uri += kHex[static_cast<unsigned char>(c) & 15];
    } else {
      uri += c;
    }
  }
  return uri + query;
}

}  // namespace

std::string SqliteDatabase::Open(const std::string& path, Access access) {
  database_.reset();
  sqlite3* opened = nullptr;
  // SQLite does no locking for this connection, so two threads must not use it, or its statements,
  // at the same time.
  int flags = SQLITE_OPEN_NOMUTEX;
  std::string name = path;
  switch (access) {
    case Access::kReadWrite:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case Access::kReadOnly:
      flags |= SQLITE_OPEN_READONLY;
      break;
    case Access::kImmutable:
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      name = FileUri(path, "?immutable=1");
      break;
  }
  int result = sqlite3_open_v2(name.c_str(), &opened, flags, nullptr);
  // SQLite usually hands out a handle even when opening fails. It is owned from here on, so it
  // gets closed either way.
  database_.reset(opened);
  if (result == SQLITE_OK) return {};
  // Copied into a string before the reset below, which frees the message along with the
  // connection.
  std::string reason = opened ? sqlite3_errmsg(opened) : sqlite3_errstr(result);
  database_.reset();
  return reason;
}

bool SqliteDatabase::Execute(const char* sql) {
  return database_ && sqlite3_exec(database_.get(), sql, nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
}

SqliteStatement SqliteDatabase::Prepare(const char* sql) {
  sqlite3_stmt* statement = nullptr;
  // The -1 reads `sql` up to its terminating zero. Only the first statement in it is prepared.
  if (!database_ || sqlite3_prepare_v2(database_.get(), sql, -1, &statement,
                                       nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return SqliteStatement();
  }
  return SqliteStatement(statement);
}

int64_t SqliteDatabase::QueryInteger(const char* sql, int64_t fallback) {
  SqliteStatement statement = Prepare(sql);
  // A NULL in the first column also gives the fallback, as does SQL that cannot be prepared.
  if (statement.Step() != SQLITE_ROW || statement.IsNull(0)) return fallback;
  return statement.Integer(0);
}

int64_t SqliteDatabase::last_insert_id() const {
  return sqlite3_last_insert_rowid(database_.get());
}

std::string SqliteDatabase::error() const {
  return database_ ? sqlite3_errmsg(database_.get()) : "not open";
}

int SqliteDatabase::error_code() const {
  return database_ ? sqlite3_extended_errcode(database_.get()) : SQLITE_MISUSE;
}

bool SqliteDatabase::ReadWhole(std::string& bytes) {
  sqlite3_int64 size = 0;
  // Without flags, SQLite returns a copy that it allocated, which must be freed after use.
  unsigned char* data = sqlite3_serialize(database_.get(), "main", &size, 0);
  if (!data) return false;
  bytes.assign(reinterpret_cast<const char*>(data), size);
  sqlite3_free(data);
  return true;
}

bool SqliteDatabase::CopyTo(SqliteDatabase& destination) {
  // The destination comes first in this call, and the source after it.
  sqlite3_backup* backup = sqlite3_backup_init(destination.database_.get(),
                                               "main", database_.get(), "main");
  if (!backup) return false;
  // -1 copies all the pages in one step, so anything but SQLITE_DONE means the copy is not
  // complete.
  int step = sqlite3_backup_step(backup, -1);
  // Needed after a failed step too: it releases the backup and its hold on both databases.
  sqlite3_backup_finish(backup);
  return step == SQLITE_DONE;
}

}  // namespace pipkin
