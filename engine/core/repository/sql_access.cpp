/*
 * Runs SQL text against one SQLite connection and turns what comes back into rows of optional
 * strings, a success flag or an exception. Text without parameters goes through sqlite3_exec with
 * a callback, while text with values is prepared, bound and stepped by Statement. Both selectRows
 * forms hand their rows to collectRowCallback, so their results have the same shape, column names
 * first. When SQLite refuses a statement, the result code is tested for a lock before anything is
 * printed, so a lock leaves as DatabaseBusy and other errors become a line on standard error. A
 * connection whose opening failed can still be passed in: the functions test it first and report
 * its stored message.
 */
#include "repository/sql_access.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

#include <sqlite3.h>

#include "common/console.h"
#include "common/text.h"

namespace tarvik {
namespace {

// The message of the connection's last failure; a connection whose opening failed keeps that
// message for every later statement.
std::string errorText(const SqliteConnection& connection) {
  // This test comes first because SQLite usually hands back a handle even when opening fails, so a
  // non-null handle does not prove an open database.
  if (connection.open_error) return *connection.open_error;
  if (connection.handle == nullptr) return "database not open";
  return sqlite3_errmsg(connection.handle);
}

// A statement that met a lock another connection kept for the whole busy timeout.
void throwIfBusy(const SqliteConnection& connection, int rc) {
  // Extended result codes keep the primary code in their low eight bits: SQLITE_BUSY_SNAPSHOT is
  // 517, and 517 & 0xff is 5, which is SQLITE_BUSY. Without the mask such a code would pass as an
  // ordinary error and be printed instead of thrown.
  const int primary = rc & 0xff;
  if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED) return;
  char seconds[32];
  // %g drops trailing zeros, so a timeout of 10.0 reads as "10" and 0.5 stays "0.5".
  std::snprintf(seconds, sizeof seconds, "%g", databaseBusyTimeoutSeconds());
  throw DatabaseBusy("The database " + connection.path + " is locked by another connection (" +
                     errorText(connection) + ") and stayed so for the busy timeout of " + seconds +
                     " s (" + kBusyTimeoutVariable + "); nothing was read or written");
}

// Both conditions count, since a failed opening can leave a handle that exists only to carry the
// error and to be closed.
bool usable(const SqliteConnection& connection) {
  return connection.handle != nullptr && !connection.open_error;
}

void printSqlError(const std::string& message) {
  ConsoleText(ConsoleStream::Err) << "SQL error: " << message << '\n';
}

void printSelectError(const std::string& sql, const std::string& message) {
  ConsoleText(ConsoleStream::Err) << "Error in select statement " << sql << "[" << message << "]\n";
}

// A prepared statement, finalized on every path out.
class Statement {
 public:
  // Only the first statement of the text is compiled, because the tail pointer is passed as null.
  // Text that holds more than one statement belongs in sqlite3_exec, as in executeSql.
  Statement(sqlite3* db, const std::string& sql) {
    rc_ = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
  }
  // A copy would finalize the same sqlite3_stmt twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  // Text that is empty or only a comment compiles with SQLITE_OK but yields no statement, so the
  // code alone is not enough.
  bool prepared() const { return rc_ == SQLITE_OK && statement_ != nullptr; }
  // The result of preparing, which a later bind failure does not change. After such a failure
  // throwIfBusy therefore sees SQLITE_OK and returns, and the caller goes on to print the error.
  int code() const { return rc_; }
  sqlite3_stmt* get() const { return statement_; }

  // Binds the values to the placeholders ?1, ?2, ... in order; absent values as NULL.
  bool bind(const std::vector<std::optional<std::string>>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      // SQLite counts placeholders from 1 and the vector from 0, so values[0] goes to ?1.
      const int index = static_cast<int>(i) + 1;
      // SQLITE_TRANSIENT makes SQLite take its own copy, so the strings need not outlive this
      // call. The explicit size means the text is not measured by looking for a terminator.
      const int rc = values[i] ? sqlite3_bind_text64(statement_, index, values[i]->data(),
                                                     values[i]->size(), SQLITE_TRANSIENT,
                                                     SQLITE_UTF8)
                               : sqlite3_bind_null(statement_, index);
      // More values than the statement has placeholders ends here with SQLITE_RANGE. Fewer values
      // pass, and the placeholders left unbound read as NULL.
      if (rc != SQLITE_OK) return false;
    }
    return true;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int rc_ = SQLITE_ERROR;
};

// Prepares, binds and runs a statement that yields no row. True when it ran to its end.
bool runWithValues(SqliteConnection& connection, const std::string& sql,
                   const std::vector<std::optional<std::string>>& values) {
  if (!usable(connection)) {
    printSqlError(errorText(connection));
    return false;
  }
  Statement statement(connection.handle, sql);
  if (!statement.prepared() || !statement.bind(values)) {
    // The lock test must precede the printing: returning false for a locked database would look
    // like a row that was refused for its content.
    throwIfBusy(connection, statement.code());
    printSqlError(errorText(connection));
    return false;
  }
  int rc;
  // Rows are discarded, but the stepping has to continue until SQLite reports the end, since only
  // SQLITE_DONE shows that the statement completed.
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    throwIfBusy(connection, rc);
    printSqlError(errorText(connection));
    return false;
  }
  return true;
}

// A mismatch is a mistake in the call rather than a database failure, so it throws instead of
// returning false. Two values for three columns throws before any SQL is built.
void checkColumns(std::size_t columns, std::size_t values) {
  if (columns == 0 || columns != values)
    throw std::invalid_argument("insert of " + std::to_string(values) + " values into " +
                                std::to_string(columns) + " columns");
}

// The search covers the string's whole length, so a NUL in the middle is found where a C string
// function would stop.
bool holdsNul(const std::string& value) { return value.find('\0') != std::string::npos; }
bool holdsNul(const std::optional<std::string>& value) { return value && holdsNul(*value); }

// SQLite stores a text with a NUL whole but gives it back cut at the NUL: such a row would not
// read back as written.
template <typename Values>
void checkStorable(const std::string& table, const std::vector<std::string>& columns, const Values& values) {
  // Indexing columns by the position of the value relies on checkColumns having run first, which
  // guarantees equal lengths.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (holdsNul(values[i]))
      throw std::invalid_argument("The value of " + table + "." + columns[i] +
                                  " holds a NUL character, which the repository cannot store");
  }
}

// "?1, ?2, ..." for n values.
std::vector<std::string> placeholders(std::size_t n) {
  std::vector<std::string> marks;
  marks.reserve(n);
  // Counting starts at 1 to match the indexes that Statement::bind uses: n = 3 gives ?1, ?2 and
  // ?3.
  for (std::size_t i = 1; i <= n; ++i) {
    std::string mark(1, '?');
    mark += std::to_string(i);
    marks.push_back(std::move(mark));
  }
  return marks;
}

}  // namespace

double databaseBusyTimeoutSeconds() {
  const char* text = std::getenv(kBusyTimeoutVariable);
  // A variable that is set but empty counts as unset.
  if (text == nullptr || *text == '\0') return kDefaultBusyTimeoutSeconds;
  char* end = nullptr;
  // strtod reports an overflow through errno and leaves it untouched on success, so an older error
  // would otherwise reject a good value.
  errno = 0;
  // The test below needs the whole text to be a number: "5s" leaves end at the s and is refused,
  // as is "1e999" through errno. Writing !(seconds > 0.0) instead of seconds <= 0.0 also refuses
  // "nan", for which both comparisons are false. The upper limit of 2.0e6 seconds is 2.0e9
  // milliseconds, just below the largest 32-bit int, 2147483647.
  const double seconds = std::strtod(text, &end);
  // Beyond about 24 days SQLite's millisecond count would overflow; nobody waits that long.
  if (end == text || *end != '\0' || errno != 0 || !(seconds > 0.0) || seconds > 2.0e6)
    throw std::invalid_argument(std::string(kBusyTimeoutVariable) +
                                " must be a positive number of seconds (at most 2000000), not '" + text + "'");
  return seconds;
}

// The source gives up its handle, so only one of the two destructors closes the database.
SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : handle(std::exchange(other.handle, nullptr)), path(std::move(other.path)), open_error(std::move(other.open_error)) {
  // Moving from an optional leaves it engaged with a moved-from string, so the source would still
  // count as a failed connection without this reset.
  other.open_error.reset();
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  // Without this test a self-assignment would close the handle it is about to keep.
  if (this != &other) {
    // The connection held so far is closed before its handle is overwritten, as nothing else would
    // close it afterwards.
    closeSqliteDatabase(*this);
    handle = std::exchange(other.handle, nullptr);
    path = std::move(other.path);
    open_error = std::move(other.open_error);
    other.open_error.reset();
  }
  return *this;
}

SqliteConnection::~SqliteConnection() { closeSqliteDatabase(*this); }

SqliteConnection openSqliteDatabase(const std::string& path, MissingDatabase missing) {
  SqliteConnection connection;
  const int flags =
      SQLITE_OPEN_READWRITE | (missing == MissingDatabase::Create ? SQLITE_OPEN_CREATE : 0);
  connection.path = path;
  // Read before the file is opened, so an invalid setting throws before a new database file can be
  // created.
  const double timeout = databaseBusyTimeoutSeconds();
  const int rc = sqlite3_open_v2(path.c_str(), &connection.handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The handle is null only when SQLite could not allocate it, and then the message has to come
    // from the result code.
    connection.open_error = connection.handle != nullptr ? sqlite3_errmsg(connection.handle)
                                                         : sqlite3_errstr(rc);
    ConsoleText(ConsoleStream::Err) << "Can't open database: " << path << " " << *connection.open_error << '\n';
    // The failed handle stays in the connection, because SQLite wants it closed too, and the
    // destructor does that.
    return connection;
  }
  // SQLite takes whole milliseconds: 10 seconds become 10000 and the accepted maximum of 2000000
  // seconds becomes 2000000000, which still fits an int.
  sqlite3_busy_timeout(connection.handle, static_cast<int>(std::min(timeout * 1000.0, 2.0e9)));
  return connection;
}

void closeSqliteDatabase(SqliteConnection& connection) {
  if (connection.handle != nullptr) sqlite3_close_v2(connection.handle);
  // Clearing the handle is what makes a second close, or the destructor after an explicit close,
  // do nothing.
  connection.handle = nullptr;
}

void executeSql(SqliteConnection& connection, const std::string& sql) {
  if (!usable(connection)) {
    printSqlError(errorText(connection));
    return;
  }
  char* message = nullptr;
  const int rc = sqlite3_exec(connection.handle, sql.c_str(), printRowCallback, nullptr, &message);
  if (rc != SQLITE_OK) {
    // Freed before throwIfBusy, which may leave by exception. The text is not needed, since
    // errorText asks the connection for it.
    sqlite3_free(message);
    throwIfBusy(connection, sqlite3_extended_errcode(connection.handle));
    printSqlError(errorText(connection));
  }
}

SqlRows selectRows(SqliteConnection& connection, const std::string& sql) {
  SqlRows rows;
  if (!usable(connection)) {
    printSelectError(sql, errorText(connection));
    return rows;
  }
  char* message = nullptr;
  // The text may hold several statements, and they all append to the same result. The column names
  // are those of the first row that arrives, and rows of later statements follow without a header
  // of their own.
  const int rc = sqlite3_exec(connection.handle, sql.c_str(), collectRowCallback, &rows, &message);
  if (rc != SQLITE_OK) {
    // The message is copied before it is freed, and freed before throwIfBusy can throw.
    const std::string text = message != nullptr ? message : errorText(connection);
    sqlite3_free(message);
    throwIfBusy(connection, sqlite3_extended_errcode(connection.handle));
    printSelectError(sql, text);
  }
  // After a printed failure this still returns the rows gathered before it, so a non-empty result
  // does not prove that the query ran to its end.
  return rows;
}

SqlRows selectRows(SqliteConnection& connection, const std::string& sql,
                   const std::vector<std::optional<std::string>>& parameters) {
  SqlRows rows;
  if (!usable(connection)) {
    printSelectError(sql, errorText(connection));
    return rows;
  }
  Statement statement(connection.handle, sql);
  if (!statement.prepared() || !statement.bind(parameters)) {
    throwIfBusy(connection, statement.code());
    printSelectError(sql, errorText(connection));
    return rows;
  }
  const int count = sqlite3_column_count(statement.get());
  // These two arrays imitate what sqlite3_exec passes to its callback, so collectRowCallback
  // serves both forms. The values array is refilled for each row.
  std::vector<char*> values(static_cast<std::size_t>(count));
  std::vector<char*> names(static_cast<std::size_t>(count));
  for (int c = 0; c < count; ++c)
    names[c] = const_cast<char*>(sqlite3_column_name(statement.get(), c));
  int rc;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    for (int c = 0; c < count; ++c)
      values[c] = reinterpret_cast<char*>(
          const_cast<unsigned char*>(sqlite3_column_text(statement.get(), c)));
    // The callback copies the texts at once, which it must, because SQLite's column pointers do
    // not survive the next step. A non-zero answer means memory ran out, and the rows collected so
    // far are returned.
    if (collectRowCallback(&rows, count, values.data(), names.data()) != 0) {
      printSelectError(sql, sqlite3_errstr(SQLITE_ABORT));
      return rows;
    }
  }
  if (rc != SQLITE_DONE) {
    throwIfBusy(connection, rc);
    printSelectError(sql, errorText(connection));
  }
  return rows;
}

bool insertRow(SqliteConnection& connection, const std::string& table,
               const std::vector<std::string>& columns,
               const std::vector<std::optional<std::string>>& values) {
  // This check has to come before checkStorable, which indexes columns by value position.
  checkColumns(columns.size(), values.size());
  checkStorable(table, columns, values);
  constexpr bool kQuoted = false;  // names and placeholders, never values
  // For the table spaces with id_space and name this gives INSERT INTO spaces (id_space, name)
  // VALUES (?1, ?2).
  const std::string sql = "INSERT INTO " + table + " (" + joinStrings(columns, ", ", kQuoted) +
                          ") VALUES (" + joinStrings(placeholders(values.size()), ", ", kQuoted) +
                          ")";
  return runWithValues(connection, sql, values);
}

bool insertRowIfNotExists(SqliteConnection& connection, const std::string& table,
                          const std::vector<std::string>& columns,
                          const std::vector<std::string>& values) {
  checkColumns(columns.size(), values.size());
  checkStorable(table, columns, values);
  // The numbered placeholders serve both the selected values and the condition, so the test and
  // the insert are one statement over the same bound values.
  const std::vector<std::string> marks = placeholders(values.size());
  constexpr bool kQuoted = false;  // names and placeholders, never values
  // For users_spaces the text ends in SELECT ?1, ?2 WHERE NOT EXISTS (SELECT 1 FROM users_spaces
  // WHERE id_space = ?1 AND id_user = ?2). When the row exists the SELECT yields nothing, and the
  // statement still finishes normally, hence the true result. The values are plain strings and not
  // optional, since a comparison with NULL by = would never match.
  const std::string sql = "INSERT INTO " + table + " (" + joinStrings(columns, ", ", kQuoted) +
                          ") SELECT " + joinStrings(marks, ", ", kQuoted) +
                          " WHERE NOT EXISTS (SELECT 1 FROM " + table + " WHERE " +
                          joinKeyValues(columns, marks, " = ", " AND ", kQuoted) + ")";
  return runWithValues(connection, sql,
                       std::vector<std::optional<std::string>>(values.begin(), values.end()));
}

// The reference points into the row, so the row must outlive its use.
const std::string& requireValue(const SqlRow& row, std::size_t column, const char* column_name) {
  if (column >= row.size() || !row[column])
    throw std::runtime_error(std::string("Unexpected NULL value in column ") + column_name);
  return *row[column];
}

int printRowCallback(void*, int count, char** values, char** names) {
  for (int c = 0; c < count; ++c)
    ConsoleText() << names[c] << " = " << (values[c] != nullptr ? values[c] : "NULL") << '\n';
  consoleWrite("\n");
  // Any other value would make sqlite3_exec stop with SQLITE_ABORT.
  return 0;
}

int collectRowCallback(void* rows, int count, char** values, char** names) {
  auto& result = *static_cast<SqlRows*>(rows);
  try {
    // The header is written only when a first data row arrives. Two data rows thus give three
    // entries with data from index 1, while a query without matches stays wholly empty.
    if (result.empty()) {
      SqlRow header;
      header.reserve(static_cast<std::size_t>(count));
      for (int c = 0; c < count; ++c) header.emplace_back(names[c] != nullptr ? names[c] : "");
      result.push_back(std::move(header));
    }
    SqlRow row;
    row.reserve(static_cast<std::size_t>(count));
    for (int c = 0; c < count; ++c) {
      if (values[c] != nullptr)
        row.emplace_back(values[c]);
      else
        row.emplace_back(std::nullopt);
    }
    // The row is appended only once complete, so a failure while copying its values leaves no
    // partial row behind.
    result.push_back(std::move(row));
  } catch (const std::bad_alloc&) {
    // The exception must not travel through the C code of sqlite3_exec, so it becomes a return
    // code that stops the query.
    return 1;
  }
  return 0;
}

}  // namespace tarvik
