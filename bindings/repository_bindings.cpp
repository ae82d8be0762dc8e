#include <pybind11/stl.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "path_arg.h"
#include "registration.h"
#include "common/configuration.h"
#include "model/hybrid_circuit.h"
#include "repository/model_db_entry.h"
#include "repository/model_tree.h"
#include "repository/password.h"
#include "repository/session.h"
#include "repository/space.h"
#include "repository/tarvik_data_base.h"

namespace tarvik::bindings {
namespace {

void registerTarvikDataBaseBindings(py::module_& m) {
  py::class_<TarvikDataBase>(m, "TarvikDataBase", py::module_local())
      .def(py::init([](const PathArg& base_path) { return TarvikDataBase(base_path); }), py::arg("base_path"))
      .def("addSpace", &TarvikDataBase::addSpace)
      // The user insertion itself, password hashed; it creates no space.
      .def("addUser", &TarvikDataBase::addUser)
      .def("associateUserAndSpace", &TarvikDataBase::associateUserAndSpace)
      .def("getSpaceId", &TarvikDataBase::getSpaceId)
      .def("getSpaceName", &TarvikDataBase::getSpaceName)
      .def("getSpaceFromId", &TarvikDataBase::getSpaceFromId)
      .def("getUserIdFromName", &TarvikDataBase::getUserIdFromName)
      .def("getUserIdFromKey", &TarvikDataBase::getUserIdFromKey)
      .def("isUserAdminUsingKey", &TarvikDataBase::isUserAdminUsingKey)
      .def("isUserAdminUsingId", &TarvikDataBase::isUserAdminUsingId)
      .def("query", &TarvikDataBase::query)
      .def("checkUser", &TarvikDataBase::checkUser)
      .def("getUserSpaces", &TarvikDataBase::getUserSpaces)
      // root's first password comes from the deployment's environment, never from the code.
      .def("createIfNotExists",
           [](TarvikDataBase& db) { db.createIfNotExists(initialAdminPassword()); })
      .def_property_readonly("base_path", [](const TarvikDataBase& db) { return db.base_path; });
}

void registerModelDbEntryBindings(py::module_& m) {
  py::class_<ModelDbEntry>(m, "ModelDbEntry", py::module_local())
      .def(py::init([](const ModelDbEntry* entry) {
        if (entry == nullptr) throw std::runtime_error("ModelDbEntry expected, got None");
        return ModelDbEntry(*entry);
      }))
      .def_readonly("child_id", &ModelDbEntry::child_id)
      .def_readonly("parent_id", &ModelDbEntry::parent_id)
      .def_readonly("created_on", &ModelDbEntry::created_on)
      .def_readonly("author", &ModelDbEntry::author)
      .def_readonly("comment", &ModelDbEntry::comment)
      .def_readonly("model_id", &ModelDbEntry::model_id)
      .def_readonly("name", &ModelDbEntry::name)
      .def_readonly("n_bus", &ModelDbEntry::n_bus)
      .def_readonly("n_cn", &ModelDbEntry::n_cn)
      .def_readonly("n_branch", &ModelDbEntry::n_branch)
      .def_readonly("n_time", &ModelDbEntry::n_time);
}

void registerModelLeafBindings(py::module_& m) {
  registerModelDbEntryBindings(m);
  py::class_<ModelLeaf, std::shared_ptr<ModelLeaf>>(m, "ModelLeaf", py::module_local())
      .def(py::init([](const ModelDbEntry* data) {
             if (data == nullptr) throw std::runtime_error("ModelDbEntry expected, got None");
             return std::make_shared<ModelLeaf>(*data);
           }),
           py::arg("data"))
      // The leaf's own entry; it keeps the leaf alive.
      .def_property_readonly(
          "data", [](ModelLeaf& leaf) -> const ModelDbEntry& { return leaf.data; },
          py::return_value_policy::reference_internal)
      .def_property_readonly("children", [](const ModelLeaf& leaf) { return leaf.children; });
}

void registerModelTreeBindings(py::module_& m) {
  registerModelLeafBindings(m);
  py::class_<ModelTree>(m, "ModelTree", py::module_local())
      .def(py::init<>())
      .def("getPath", &ModelTree::getPath, py::arg("id_model"))
      .def("getLeaf", &ModelTree::getLeaf, py::arg("id_model"))
      .def(
          "getParentOf",
          [](const ModelTree& tree, const ModelLeaf* leaf) {
            if (leaf == nullptr) throw std::runtime_error("ModelLeaf expected, got None");
            return tree.getParentOf(*leaf);
          },
          py::arg("leaf"))
      .def_property_readonly("model_map", [](const ModelTree& tree) { return tree.model_map; })
      .def_property_readonly("root_models", [](const ModelTree& tree) { return tree.root_models; });
}

void registerSpaceBindings(py::module_& m) {
  registerModelTreeBindings(m);
  py::class_<Space, std::shared_ptr<Space>>(m, "Space", py::module_local())
      .def(py::init([](const PathArg& db_path, const std::string& id, const std::string& name) {
             return std::make_shared<Space>(db_path, id, name);
           }),
           py::arg("db_path"), py::arg("id"), py::arg("name"))
      .def("getModelTree", &Space::getModelTree)
      .def("getModels", &Space::getModels)
      .def_property_readonly("id", [](const Space& space) { return space.id; })
      .def_property_readonly("name", [](const Space& space) { return space.name; });
}

void registerConfigurationBindings(py::module_& m) {
  // No constructors: a configuration comes from readTarvikConfigFile, a section from its
  // configuration (a view that keeps the configuration alive). No repr shows a password.
  py::class_<TarvikDataBaseConfiguration>(m, "TarvikDataBaseConfiguration", py::module_local())
      .def_readwrite("path", &TarvikDataBaseConfiguration::path)
      .def_readwrite("user", &TarvikDataBaseConfiguration::user)
      .def_readonly("password", &TarvikDataBaseConfiguration::password);
  py::class_<TarvikApiRestConfiguration>(m, "TarvikApiRestConfiguration", py::module_local())
      .def_readwrite("host", &TarvikApiRestConfiguration::host)
      .def_readwrite("port", &TarvikApiRestConfiguration::port);
  py::class_<TarvikRedisConfiguration>(m, "TarvikRedisConfiguration", py::module_local())
      .def_readwrite("host", &TarvikRedisConfiguration::host)
      .def_readwrite("port", &TarvikRedisConfiguration::port)
      .def_readwrite("password", &TarvikRedisConfiguration::password)
      .def_readwrite("user", &TarvikRedisConfiguration::user)
      .def_readwrite("db_pub_sub", &TarvikRedisConfiguration::db_pub_sub)
      .def_readwrite("db_self_registry", &TarvikRedisConfiguration::db_self_registry)
      .def_readwrite("db_general", &TarvikRedisConfiguration::db_general);
  py::class_<TarvikConfiguration>(m, "TarvikConfiguration", py::module_local())
      .def_property(
          "db_config", [](TarvikConfiguration& c) -> TarvikDataBaseConfiguration& { return c.db_config; },
          [](TarvikConfiguration& c, const TarvikDataBaseConfiguration* value) {
            if (value == nullptr) throw std::runtime_error("TarvikDataBaseConfiguration expected, got None");
            c.setDbConfig(TarvikDataBaseConfiguration(*value));
          },
          py::return_value_policy::reference_internal)
      .def_property(
          "api_rest_config",
          [](TarvikConfiguration& c) -> TarvikApiRestConfiguration& { return c.api_rest_config; },
          [](TarvikConfiguration& c, const TarvikApiRestConfiguration* value) {
            if (value == nullptr) throw std::runtime_error("TarvikApiRestConfiguration expected, got None");
            c.setApiRestConfig(TarvikApiRestConfiguration(*value));
          },
          py::return_value_policy::reference_internal)
      .def_property(
          "redis_config", [](TarvikConfiguration& c) -> TarvikRedisConfiguration& { return c.redis_config; },
          [](TarvikConfiguration& c, const TarvikRedisConfiguration* value) {
            if (value == nullptr) throw std::runtime_error("TarvikRedisConfiguration expected, got None");
            c.setRedisConfig(TarvikRedisConfiguration(*value));
          },
          py::return_value_policy::reference_internal)
      .def_property(
          "file_name", [](const TarvikConfiguration& c) { return c.file_name; },
          &TarvikConfiguration::setFileName)
      .def("save", &TarvikConfiguration::save)
      .def(
          "saveAs", [](TarvikConfiguration& c, const PathArg& path) { c.saveAs(path); }, py::arg("path"))
      .def(
          "open", [](TarvikConfiguration& c, const PathArg& path) { return c.open(path); }, py::arg("path"));
  m.def(
      "readTarvikConfigFile", [](const PathArg& name) { return readTarvikConfigFile(name); }, py::arg("name"));
}

void registerReturnValueStrBindings(py::module_& m) {
  using ReturnValueStr = ReturnValue<std::string>;
  py::class_<ReturnValueStr>(m, "ReturnValueStr", py::module_local())
      .def(py::init<std::string, std::string, bool>(), py::arg("value"), py::arg("message"),
           py::arg("ok"))
      .def_property_readonly("value", [](const ReturnValueStr& r) { return r.value; })
      .def_property_readonly("message", [](const ReturnValueStr& r) { return r.message; })
      .def_property_readonly("ok", [](const ReturnValueStr& r) { return r.ok; });
}

void registerSessionClassBindings(py::module_& m) {
  py::class_<Session> cls(m, "Session", py::module_local());
  cls.def(py::init([](const std::string& uuid, const TarvikConfiguration* config,
                       const std::string& space_id, const std::string& user_id) {
             if (config == nullptr) throw std::runtime_error("TarvikConfiguration expected, got None");
             return Session(uuid, *config, space_id, user_id);
           }),
           py::arg("uuid"), py::arg("config"), py::arg("space_id"), py::arg("user_id"))
      .def_readonly("uuid", &Session::uuid)
      // The session's circuit itself, shared: it stays valid when the session moves on.
      .def_property_readonly("circuit", [](const Session& s) { return s.circuit; })
      .def("getSpace", &Session::getSpace)
      .def_readwrite("current_channel", &Session::current_channel)
      .def("open", &Session::open, py::arg("uuid"), py::arg("user"))
      .def("save", &Session::save, py::arg("author"), py::arg("comment"))
      .def("newGrid", &Session::newGrid, py::arg("author"), py::arg("uuid"), py::arg("name"),
           py::arg("time_steps"), py::arg("Sbase"), py::arg("frequency"))
      .def(
          "import",
          [](Session& s, const PathArg& file_name, const std::string& user_id) { s.importFile(file_name, user_id); },
          py::arg("file_name"), py::arg("user_id"));
  // `import` is a Python keyword: session.import_(...) is the same method under a callable name.
  cls.attr("import_") = cls.attr("import");
  m.def(
      "getDefaultSession", [](const PathArg& config_file_name) { return getDefaultSession(config_file_name); },
      py::arg("config_file_name") = "configuration.json");
}

}  // namespace

void registerSessionBindings(py::module_& m) {
  registerConfigurationBindings(m);
  registerSpaceBindings(m);  // before the database, whose getSpaceFromId returns a Space
  registerTarvikDataBaseBindings(m);
  registerReturnValueStrBindings(m);
  registerSessionClassBindings(m);
}

}  // namespace tarvik::bindings
