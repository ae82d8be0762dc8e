#include <pybind11/stl.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "registration.h"
#include "repository/model_db_entry.h"
#include "repository/password.h"
#include "repository/space.h"
#include "repository/tarvik_data_base.h"

namespace tarvik::bindings {
namespace {

void registerTarvikDataBaseBindings(py::module_& m) {
  py::class_<TarvikDataBase>(m, "TarvikDataBase", py::module_local())
      .def(py::init<std::string>(), py::arg("base_path"))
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

void registerSpaceBindings(py::module_& m) {
  registerModelDbEntryBindings(m);
  py::class_<Space, std::shared_ptr<Space>>(m, "Space", py::module_local())
      .def(py::init<const std::string&, const std::string&, const std::string&>(),
           py::arg("db_path"), py::arg("id"), py::arg("name"))
      .def("getModels", &Space::getModels)
      .def_property_readonly("id", [](const Space& space) { return space.id; })
      .def_property_readonly("name", [](const Space& space) { return space.name; });
}

}  // namespace

void registerSessionBindings(py::module_& m) {
  registerTarvikDataBaseBindings(m);
  registerSpaceBindings(m);
}

}  // namespace tarvik::bindings
