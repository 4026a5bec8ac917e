#ifndef PIPKIN_SURFLOG_SQLITE_DATABASE_H_
#define PIPKIN_SURFLOG_SQLITE_DATABASE_H_

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace pipkin {

// One prepared statement. Binding and stepping report SQLite's result
// codes; the connection's message tells why a step failed.
class SqliteStatement {
 public:
  SqliteStatement() = default;
  explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}

  explicit operator bool() const { return statement_ != nullptr; }

  // Parameters count from 1, as in SQL's "?1".
  SqliteStatement& Bind(int index, int64_t value);
  SqliteStatement& Bind(int index, std::string_view text);
  SqliteStatement& BindNull(int index);

  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step();
  // Steps to the end; true when it got there.
  bool Run();
  // Ready for new parameters.
  void Reset();

  int64_t Integer(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const {
      sqlite3_finalize(statement);
    }
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// A connection to one database file, closed when this goes away.
class SqliteDatabase {
 public:
  // kImmutable: read-only, for a file that nothing changes meanwhile (one
  // on read-only media, where a WAL file's readers cannot make the shared
  // memory file they need).
  enum class Access { kReadWrite, kReadOnly, kImmutable };

  SqliteDatabase() = default;

  // Empty when the file was opened, else why not. kReadWrite creates a
  // missing file.
  std::string Open(const std::string& path, Access access);
  bool is_open() const { return database_ != nullptr; }
  void Close() { database_.reset(); }

  // Runs `sql`, any number of statements without results; true when all
  // succeeded.
  bool Execute(const char* sql);
  // Null when `sql` cannot be prepared.
  SqliteStatement Prepare(const char* sql);
  // The first column of the first row; `fallback` when there is none.
  int64_t QueryInteger(const char* sql, int64_t fallback);

  // The database as the bytes of one file, what its WAL holds included;
  // false when it cannot be read so.
  bool ReadWhole(std::string& bytes);
  // Copies the database, page by page in one read transaction, over what
  // `destination` holds; false, with the reason in destination's error(),
  // when it could not.
  bool CopyTo(SqliteDatabase& destination);

  int64_t last_insert_id() const;
  // Why the last call failed, as SQLite says it.
  std::string error() const;
  int error_code() const;

 private:
  struct Closer {
    void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
  };
  std::unique_ptr<sqlite3, Closer> database_;
};

}  // namespace pipkin

#endif  // PIPKIN_SURFLOG_SQLITE_DATABASE_H_
