#pragma once

#include <string>

namespace tarvik {

// The model repository's database: its base folder and credentials.
struct TarvikDataBaseConfiguration {
  TarvikDataBaseConfiguration();

  std::string path;  // the profile folder joined with "tarvik_db" by default
  std::string user;
  std::string password;
};

struct TarvikApiRestConfiguration {
  std::string host = "localhost";
  int port = 1234;
};

struct TarvikRedisConfiguration {
  std::string host;
  int port = 19897;
  std::string password;
  std::string user;
  int db_pub_sub = 0;
  int db_self_registry = 0;
  int db_general = 0;
};

// The configuration file's record. Only the database path is used by the engine; the other
// sections are read, kept and written back.
struct TarvikConfiguration {
  TarvikDataBaseConfiguration db_config;
  TarvikApiRestConfiguration api_rest_config;
  TarvikRedisConfiguration redis_config;
  std::string file_name;  // the file last loaded from or written to

  // Loads the file into this record. False, with the record unchanged, when the file cannot be
  // read, does not parse, or holds a section or key of the wrong kind. Missing sections and keys
  // leave their members as they are; unknown ones are ignored. A file that holds a password and
  // that group or others may read or write throws std::runtime_error naming it (the record
  // unchanged), as readTarvikConfigFile does.
  bool open(const std::string& path);

  // Writes to file_name, which must name an existing file.
  void save() const;

  // Writes to path and remembers it as file_name.
  void saveAs(const std::string& path);

  // Writes every section as compact JSON. The file holds passwords: it is readable by its owner
  // only, and it replaces an existing file in one step, so a failure never leaves it truncated.
  void write(const std::string& path) const;

  void setDbConfig(const TarvikDataBaseConfiguration& config) { db_config = config; }
  void setApiRestConfig(const TarvikApiRestConfiguration& config) { api_rest_config = config; }
  void setRedisConfig(const TarvikRedisConfiguration& config) { redis_config = config; }
  void setFileName(const std::string& name) { file_name = name; }

  TarvikDataBaseConfiguration& getDbConfig() { return db_config; }
  const TarvikDataBaseConfiguration& getDbConfig() const { return db_config; }
  TarvikApiRestConfiguration& getApiRestConfig() { return api_rest_config; }
  const TarvikApiRestConfiguration& getApiRestConfig() const { return api_rest_config; }
  TarvikRedisConfiguration& getRedisConfig() { return redis_config; }
  const TarvikRedisConfiguration& getRedisConfig() const { return redis_config; }
  const std::string& getFileName() const { return file_name; }
};

// Looks for the file `name` in the search folders (the per-user folder, the current folder, the
// machine-wide folder) and returns the first that loads. When none does, the defaults are returned
// and, unless a file of that name already lies there, written into the first existing folder. A
// file that loads but holds a password (database or Redis) while group or others may read it fails
// with std::runtime_error naming the file and the chmod that makes it private.
TarvikConfiguration readTarvikConfigFile(const std::string& name);

}  // namespace tarvik
