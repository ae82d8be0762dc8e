#include "common/configuration.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/json_utils.h"
#include "common/paths.h"

namespace fs = std::filesystem;

namespace tarvik {
namespace {

// Reading one section: a key of the wrong kind makes the whole file unreadable.
class SectionReader {
 public:
  explicit SectionReader(const rapidjson::Value& section) : section_(section) {}

  bool text(const char* key, std::string& member) const {
    const auto found = section_.FindMember(key);
    if (found == section_.MemberEnd()) return true;
    if (!found->value.IsString()) return false;
    member.assign(found->value.GetString(), found->value.GetStringLength());
    return true;
  }

  bool integer(const char* key, int& member) const {
    const auto found = section_.FindMember(key);
    if (found == section_.MemberEnd()) return true;
    if (!found->value.IsInt()) return false;
    member = found->value.GetInt();
    return true;
  }

 private:
  const rapidjson::Value& section_;
};

// The section named `name` of the root: absent (nullptr with true), an object, or wrong (false).
bool findSection(const rapidjson::Value& root, const char* name, const rapidjson::Value*& section) {
  section = nullptr;
  const auto found = root.FindMember(name);
  if (found == root.MemberEnd()) return true;
  if (!found->value.IsObject()) return false;
  section = &found->value;
  return true;
}

bool readSections(const rapidjson::Value& root, TarvikConfiguration& config) {
  if (!root.IsObject()) return false;
  const rapidjson::Value* section = nullptr;

  if (!findSection(root, "database", section)) return false;
  if (section != nullptr) {
    const SectionReader r(*section);
    auto& db = config.db_config;
    if (!(r.text("path", db.path) && r.text("user", db.user) && r.text("password", db.password)))
      return false;
  }

  if (!findSection(root, "api_rest", section)) return false;
  if (section != nullptr) {
    const SectionReader r(*section);
    auto& api = config.api_rest_config;
    if (!(r.text("host", api.host) && r.integer("port", api.port))) return false;
  }

  if (!findSection(root, "redis", section)) return false;
  if (section != nullptr) {
    const SectionReader r(*section);
    auto& redis = config.redis_config;
    if (!(r.text("host", redis.host) && r.integer("port", redis.port) &&
          r.text("password", redis.password) && r.text("user", redis.user) &&
          r.integer("db_pub_sub", redis.db_pub_sub) &&
          r.integer("db_self_registry", redis.db_self_registry) &&
          r.integer("db_general", redis.db_general)))
      return false;
  }
  return true;
}

void writeSections(const TarvikConfiguration& config, JsonWriter& w) {
  w.startObject();

  w.key("database");
  w.startObject();
  w.writeString("path", config.db_config.path);
  w.writeString("user", config.db_config.user);
  w.writeString("password", config.db_config.password);
  w.endObject();

  w.key("api_rest");
  w.startObject();
  w.writeString("host", config.api_rest_config.host);
  w.writeInt("port", config.api_rest_config.port);
  w.endObject();

  const auto& redis = config.redis_config;
  w.key("redis");
  w.startObject();
  w.writeString("host", redis.host);
  w.writeInt("port", redis.port);
  w.writeString("password", redis.password);
  w.writeString("user", redis.user);
  w.writeInt("db_pub_sub", redis.db_pub_sub);
  w.writeInt("db_self_registry", redis.db_self_registry);
  w.writeInt("db_general", redis.db_general);
  w.endObject();

  w.endObject();
}

// A password kept in clear is refused from a file that group or others can read (anyone with an
// account on the machine could log in with it) or change (anyone could point the repository
// elsewhere and have the password sent there).
void requirePrivatePasswords(const TarvikConfiguration& from_file, const std::string& path) {
  if (from_file.db_config.password.empty() && from_file.redis_config.password.empty()) return;
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return;  // read a moment ago; nothing more to judge
  if ((status.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) == 0) return;
  throw std::runtime_error("The configuration file " + path +
                           " holds a password but group or others can read or change it; make it private with: "
                           "chmod 600 " + path);
}

}  // namespace

TarvikDataBaseConfiguration::TarvikDataBaseConfiguration()
    : path(joinPath({getUserProfileFolder(), "tarvik_db"})) {}

bool TarvikConfiguration::open(const std::string& path) {
  rapidjson::Document document;
  try {
    document = readJsonFile(path);
  } catch (const std::runtime_error&) {
    return false;  // missing, unreadable, not valid JSON or nested too deep
  }
  TarvikConfiguration loaded = *this;
  if (!readSections(document, loaded)) return false;
  // Judged by what the file itself holds, not by the passwords this configuration had before.
  TarvikConfiguration from_file;
  from_file.db_config.password.clear();
  from_file.redis_config.password.clear();
  readSections(document, from_file);
  requirePrivatePasswords(from_file, path);
  loaded.file_name = path;
  *this = std::move(loaded);
  return true;
}

void TarvikConfiguration::save() const {
  if (file_name.empty() || !fs::exists(file_name))
    throw std::runtime_error("'" + file_name + "' does not exists!");
  write(file_name);
}

void TarvikConfiguration::saveAs(const std::string& path) {
  write(path);
  file_name = path;
}

void TarvikConfiguration::write(const std::string& path) const {
  // A private temporary file in the same folder, renamed over the target once complete.
  std::string temporary = path + ".XXXXXX";
  int descriptor = mkstemp(temporary.data());  // created with mode 0600
  if (descriptor < 0)
    throw std::runtime_error("Cannot create a temporary file next to '" + path + "'");
  try {
    JsonFileWriter writer(temporary);
    writeSections(*this, writer);
    writer.close();
    if (fsync(descriptor) != 0) throw std::runtime_error("Cannot write the file '" + path + "'");
    ::close(descriptor);
    descriptor = -1;
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
      throw std::runtime_error("Cannot replace the file '" + path + "'");
  } catch (...) {
    if (descriptor >= 0) ::close(descriptor);
    ::unlink(temporary.c_str());
    throw;
  }
}

TarvikConfiguration readTarvikConfigFile(const std::string& name) {
  const std::vector<std::string> folders = getSearchFolders();
  TarvikConfiguration config;

  for (const auto& folder : folders) {
    if (!fs::exists(folder)) continue;
    const std::string candidate = joinPath({folder, name});
    if (!fs::exists(candidate)) continue;
    if (config.open(candidate)) return config;
    const std::string line = "Invalid tarvik configuration " + candidate + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

  for (const auto& folder : folders) {
    if (!fs::exists(folder)) continue;
    const std::string candidate = joinPath({folder, name});
    // A file that failed to load is left as it is for the user to mend.
    if (!fs::exists(candidate)) config.saveAs(candidate);
    break;
  }
  return config;
}

}  // namespace tarvik
