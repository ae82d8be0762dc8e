#pragma once

// The one door of the repository to SQLite. Every failure is printed to standard error and the
// caller goes on with what the database gave, except a database that another connection keeps
// locked: each connection waits for it up to the busy timeout, and then throws DatabaseBusy, so
// that a locked read is never taken for "no row" nor a refused write for a stored one.
//
// Caller values never become SQL text: selectRows binds them to placeholders, and the two row
// builders write one placeholder per value. Table and column names are the repository's own
// constants.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace tarvik {

// A query's result: the column names as the first row, then the data rows; empty when the query
// yields no row. An absent entry is SQL NULL; every other value is SQLite's text for it.
using SqlRow = std::vector<std::optional<std::string>>;
using SqlRows = std::vector<SqlRow>;

// The environment variable that sets how long a connection waits for a database that another
// connection (another process, another session) holds locked, in seconds; 10 when unset.
inline constexpr const char* kBusyTimeoutVariable = "TARVIK_DB_BUSY_TIMEOUT";
inline constexpr double kDefaultBusyTimeoutSeconds = 10.0;

// The busy timeout in seconds; a value that is not a positive number throws std::invalid_argument
// naming the variable.
double databaseBusyTimeoutSeconds();

// The database stayed locked by another connection for the whole busy timeout. Nothing of the
// statement that met it was done.
class DatabaseBusy : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One open database file. Closed when destroyed; closing a closed connection does nothing.
class SqliteConnection {
 public:
  SqliteConnection() = default;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;
  SqliteConnection(SqliteConnection&& other) noexcept;
  SqliteConnection& operator=(SqliteConnection&& other) noexcept;
  ~SqliteConnection();

  sqlite3* handle = nullptr;
  std::string path;
  // SQLite's message when the file could not be opened; every statement on the connection then
  // fails with it.
  std::optional<std::string> open_error;
};

// What opening does with a file that does not exist.
enum class MissingDatabase { Create, Fail };

// Opens the file for reading and writing, creating it when missing unless told to fail; its folder
// must exist. A failure prints "Can't open database: <path> <message>". The connection waits up to
// the busy timeout for a lock that another connection holds.
SqliteConnection openSqliteDatabase(const std::string& path,
                                    MissingDatabase missing = MissingDatabase::Create);
void closeSqliteDatabase(SqliteConnection& connection);

// Runs the statements of a text that holds no caller value, in order; rows they yield are printed
// by printRowCallback. The statements after a failing one are not run.
void executeSql(SqliteConnection& connection, const std::string& sql);

// The rows of the text's statements. With parameters the text is one statement whose
// placeholders receive the values in order (absent values as NULL).
SqlRows selectRows(SqliteConnection& connection, const std::string& sql);
SqlRows selectRows(SqliteConnection& connection, const std::string& sql,
                   const std::vector<std::optional<std::string>>& parameters);

// Inserts one row (absent values as NULL). True when the row was stored.
bool insertRow(SqliteConnection& connection, const std::string& table,
               const std::vector<std::string>& columns,
               const std::vector<std::optional<std::string>>& values);

// Inserts the row unless a row equal to it in every given column exists, in one statement.
// True when the table holds the row afterwards (stored now or before); false when the insert
// failed, for example on a primary key held by a different row.
bool insertRowIfNotExists(SqliteConnection& connection, const std::string& table,
                          const std::vector<std::string>& columns,
                          const std::vector<std::string>& values);

// The present value of a column of a result row; a NULL (or missing) value throws
// std::runtime_error naming the column.
const std::string& requireValue(const SqlRow& row, std::size_t column, const char* column_name);

// Prints one "name = value" line per column ("NULL" for NULL), then an empty line, to standard
// output. Always 0.
int printRowCallback(void* unused, int count, char** values, char** names);

// Appends the row to the SqlRows behind `rows`, preceded by the column names when the result is
// still empty. Non-zero (stop) when memory runs out.
int collectRowCallback(void* rows, int count, char** values, char** names);

}  // namespace tarvik
