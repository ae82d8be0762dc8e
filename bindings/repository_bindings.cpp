/*
 * Exposes the model repository to Python. A configuration record names the repository folder and
 * user, TarvikDataBase links users to spaces, and a Session works in one space, where open loads a
 * stored version into its circuit and save writes the circuit back as a new one. Space reads the
 * stored versions back, either flat as ModelDbEntry rows or linked as a ModelTree of ModelLeaf
 * nodes. The lambdas adapt arguments, None handling and ownership, and leave the work to the bound
 * classes. registerSessionBindings is the single entry point and runs the helpers so that a class
 * is registered before the signatures that name it.
 */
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

// The methods bound here carry no py::arg, so Python must call them by position and the generated
// signature shows arg0, arg1 and so on. That is why their docstrings begin by spelling out the
// parameters. The constructor is different: it also accepts base_path as a keyword.
void registerTarvikDataBaseBindings(py::module_& m) {
  // py::module_local keeps the registration private to this extension module, so another pybind11
  // module in the same process can bind the same C++ type without a duplicate-registration error.
  // createIfNotExists evaluates initialAdminPassword() as its argument, so the password is fetched
  // at each call and before the database code runs, not when the module is imported.
  py::class_<TarvikDataBase>(
      m, "TarvikDataBase",
      "The repository's users and spaces database (db.sqlite in base_path): who the users are, which spaces "
      "exist and who may work in which. TarvikDataBase(base_path) loads an existing database and creates "
      "nothing; call createIfNotExists() for a new one. Look-ups that find nothing return \"\".",
      py::module_local())
      .def(py::init([](const PathArg& base_path) { return TarvikDataBase(base_path); }), py::arg("base_path"))
      .def("addSpace", &TarvikDataBase::addSpace,
           "addSpace(id, name): declare a space; returns the id stored (a new one when id is empty or not 32 "
           "lower-case hexadecimal digits). ValueError, with nothing changed, when a stored space has the id.")
      // The user insertion itself, password hashed; it creates no space.
      .def("addUser", &TarvikDataBase::addUser,
           "addUser(id_user, name, user_key, password, email, admin): store a user with a hash of the password "
           "(no space is created or linked); returns the id (a new one when id_user is empty). ValueError, with "
           "nothing changed, when a stored user has the id.")
      .def("associateUserAndSpace", &TarvikDataBase::associateUserAndSpace,
           "associateUserAndSpace(id_user, id_space): allow the user to work in the space.")
      .def("getSpaceId", &TarvikDataBase::getSpaceId, "getSpaceId(name): the id of the space of that name, or \"\".")
      .def("getSpaceName", &TarvikDataBase::getSpaceName, "getSpaceName(id_space): the space's name, or \"\".")
      .def("getSpaceFromId", &TarvikDataBase::getSpaceFromId,
           "getSpaceFromId(id_space): the declared Space with that id; RuntimeError when none has it.")
      .def("getUserIdFromName", &TarvikDataBase::getUserIdFromName,
           "getUserIdFromName(name): the user's id, or \"\".")
      .def("getUserIdFromKey", &TarvikDataBase::getUserIdFromKey,
           "getUserIdFromKey(user_key): the id of the user with that key, or \"\".")
      .def("isUserAdminUsingKey", &TarvikDataBase::isUserAdminUsingKey,
           "isUserAdminUsingKey(user_key): whether the user with that key is an administrator.")
      .def("isUserAdminUsingId", &TarvikDataBase::isUserAdminUsingId,
           "isUserAdminUsingId(id_user): whether the user is an administrator.")
      .def("query", &TarvikDataBase::query,
           "query(sql): run the caller's SQL on the users database; returns the column names as the first row, "
           "then the data rows (text, None for NULL); [] when there is no row.")
      .def("checkUser", &TarvikDataBase::checkUser,
           "checkUser(user_key, password): (found, id_user, admin) of the first user with that key whose "
           "password verifies; (False, \"\", False) otherwise.")
      .def("getUserSpaces", &TarvikDataBase::getUserSpaces,
           "getUserSpaces(id_user): the user's spaces as rows [id_space, name] after a column-name row; [] when "
           "none.")
      // root's first password comes from the deployment's environment, never from the code.
      .def("createIfNotExists",
           [](TarvikDataBase& db) { db.createIfNotExists(initialAdminPassword()); },
           "Create the base folder, the database (readable by its owner only) and its tables when missing. A new "
           "database also gets the default space and the administrator \"root\", whose password is read from "
           "the environment variable TARVIK_ADMIN_PASSWORD (unset: root stays locked).")
      .def_property_readonly("base_path", [](const TarvikDataBase& db) { return db.base_path; },
                             "Folder of the repository (str).");
}

// Each field is bound with def_readonly, and other code relies on that: ModelLeaf.data hands
// Python a reference to the entry inside the leaf, and pybind11 drops the const of such a
// reference. A def_readwrite field added here would let Python alter the entries of a tree in
// place.
void registerModelDbEntryBindings(py::module_& m) {
  // The copy constructor has no py::arg, so ModelDbEntry(e) works while ModelDbEntry(entry=e)
  // raises TypeError.
  py::class_<ModelDbEntry>(m, "ModelDbEntry",
                           "One saved model version: a row of a space's models table (Space.getModels, "
                           "ModelLeaf.data). ModelDbEntry(entry) copies another entry. Read-only.",
                           py::module_local())
      .def(py::init([](const ModelDbEntry* entry) {
        // pybind11 passes None to a pointer parameter as nullptr, so the pointer has to be tested
        // before it is dereferenced. std::runtime_error reaches Python as RuntimeError with this
        // text; a const reference parameter would give pybind11's generic TypeError instead. The
        // other pointer parameters in these bindings follow the same pattern.
        if (entry == nullptr) throw std::runtime_error("ModelDbEntry expected, got None");
        // The result is a separate object, so it does not depend on the lifetime of the leaf or
        // list the source entry came from.
        return ModelDbEntry(*entry);
      }))
      .def_readonly("child_id", &ModelDbEntry::child_id, "The version's id.")
      .def_readonly("parent_id", &ModelDbEntry::parent_id,
                    "Id of the version it was saved from; None for the first version of a line.")
      .def_readonly("created_on", &ModelDbEntry::created_on, "Time of the save (Unix seconds, UTC).")
      .def_readonly("author", &ModelDbEntry::author, "Who saved it.")
      .def_readonly("comment", &ModelDbEntry::comment, "The save's comment.")
      .def_readonly("model_id", &ModelDbEntry::model_id, "Uuid of the saved circuit.")
      .def_readonly("name", &ModelDbEntry::name, "Name of the saved circuit.")
      .def_readonly("n_bus", &ModelDbEntry::n_bus, "Number of calculation nodes of the saved circuit.")
      .def_readonly("n_cn", &ModelDbEntry::n_cn, "Number of connectivity nodes of the saved circuit.")
      .def_readonly("n_branch", &ModelDbEntry::n_branch, "Number of branches of the saved circuit.")
      .def_readonly("n_time", &ModelDbEntry::n_time, "Number of time steps of the saved circuit.");
}

// Registers ModelDbEntry first, because the leaf's constructor takes one and its data property
// returns one.
void registerModelLeafBindings(py::module_& m) {
  registerModelDbEntryBindings(m);
  // The holder is std::shared_ptr so that a Python name and the C++ structures can own the same
  // leaf together. It has to stay in step with the factory below, which returns a shared_ptr. The
  // children property returns by value, so each read builds a new Python list, and appending to
  // that list does not add a child to the leaf.
  py::class_<ModelLeaf, std::shared_ptr<ModelLeaf>>(m, "ModelLeaf",
                                                    "One version in a ModelTree, with the versions saved from it. "
                                                    "ModelLeaf(data) builds a leaf without children.",
                                                    py::module_local())
      .def(py::init([](const ModelDbEntry* data) {
             if (data == nullptr) throw std::runtime_error("ModelDbEntry expected, got None");
             // The entry is copied into the new leaf, so the leaf stays valid when the Python
             // entry passed in is gone.
             return std::make_shared<ModelLeaf>(*data);
           }),
           py::arg("data"))
      // The leaf's own entry; it keeps the leaf alive.
      .def_property_readonly(
          "data", [](ModelLeaf& leaf) -> const ModelDbEntry& { return leaf.data; },
          py::return_value_policy::reference_internal, "The version's ModelDbEntry.")
      .def_property_readonly("children", [](const ModelLeaf& leaf) { return leaf.children; },
                             "Leaves of the versions saved from this one, in stored order.");
}

// Third link of a chain in which each helper first registers what its own class needs: Space calls
// this one, this one calls the leaf, and the leaf calls the entry. The innermost class is
// therefore registered first, and calling any of these helpers a second time would register the
// same classes twice, which pybind11 refuses with an exception.
void registerModelTreeBindings(py::module_& m) {
  registerModelLeafBindings(m);
  // model_map and root_models are returned by value and converted on every read, so changing the
  // dict or list leaves the tree as it was. Reading model_map inside a loop is costly: 1000
  // look-ups written as tree.model_map[id] on a tree of 1000 versions convert 1,000,000 entries.
  // Read it once into a variable, or use getLeaf.
  py::class_<ModelTree>(m, "ModelTree",
                        "The tree the parent links of a space's saved versions form (Space.getModelTree()). A "
                        "version is stored as changes against its ancestors, so it is rebuilt along its path.",
                        py::module_local())
      .def(py::init<>())
      .def("getPath", &ModelTree::getPath, py::arg("id_model"),
           "Version ids from the root down to id_model; [] for an id not in the tree or a cycle of parent links.")
      .def("getLeaf", &ModelTree::getLeaf, py::arg("id_model"),
           "The ModelLeaf of a version; RuntimeError for an id not in the tree.")
      .def(
          "getParentOf",
          [](const ModelTree& tree, const ModelLeaf* leaf) {
            // getParentOf takes a reference, so None has to be stopped here, before the
            // dereference in the call below.
            if (leaf == nullptr) throw std::runtime_error("ModelLeaf expected, got None");
            return tree.getParentOf(*leaf);
          },
          py::arg("leaf"),
          "The parent's ModelLeaf, or None for a root; IndexError for a leaf of another tree.")
      .def_property_readonly("model_map", [](const ModelTree& tree) { return tree.model_map; },
                             "Dict from version id to its ModelLeaf.")
      .def_property_readonly("root_models", [](const ModelTree& tree) { return tree.root_models; },
                             "Leaves of the versions without a stored parent.");
}

// Registers the tree classes first, since getModelTree and getModels return them.
void registerSpaceBindings(py::module_& m) {
  registerModelTreeBindings(m);
  // Held by shared_ptr, matching the factory below. A function that hands out a
  // std::shared_ptr<Space> depends on this holder as well, so changing it affects more than the
  // constructor.
  py::class_<Space, std::shared_ptr<Space>>(
      m, "Space",
      "A shared work area of the repository: the folder <db_path>/<id> with the saved versions of its models. "
      "Usually obtained from Session.getSpace() or TarvikDataBase.getSpaceFromId(); Space(db_path, id, name) "
      "creates nothing (an id that is not 32 lower-case hexadecimal digits is replaced by a new one).",
      py::module_local())
      .def(py::init([](const PathArg& db_path, const std::string& id, const std::string& name) {
             // PathArg lets db_path arrive as a str or an os.PathLike object; the id and the name
             // must be text.
             return std::make_shared<Space>(db_path, id, name);
           }),
           py::arg("db_path"), py::arg("id"), py::arg("name"))
      .def("getModelTree", &Space::getModelTree, "The ModelTree of the stored versions, read afresh.")
      .def("getModels", &Space::getModels,
           "The stored versions as ModelDbEntry, in stored order; RuntimeError for a damaged row.")
      .def_property_readonly("id", [](const Space& space) { return space.id; }, "The space's id (32 hex digits).")
      .def_property_readonly("name", [](const Space& space) { return space.name; }, "The space's name.");
}

// The three section classes come first, then the record whose properties return them, then the
// function that returns the record. As none of the four classes has a py::init, calling one from
// Python raises TypeError. In the database section the password is bound read-only while path and
// user can be assigned.
void registerConfigurationBindings(py::module_& m) {
  // No constructors: a configuration comes from readTarvikConfigFile, a section from its
  // configuration (a view that keeps the configuration alive). No repr shows a password.
  py::class_<TarvikDataBaseConfiguration>(m, "TarvikDataBaseConfiguration",
                                          "The \"database\" section of the configuration file "
                                          "(TarvikConfiguration.db_config).",
                                          py::module_local())
      .def_readwrite("path", &TarvikDataBaseConfiguration::path,
                     "Base folder of the repository (default $HOME/tarvik_db, USERPROFILE before HOME).")
      .def_readwrite("user", &TarvikDataBaseConfiguration::user, "Name of the user that getDefaultSession logs in.")
      .def_readonly("password", &TarvikDataBaseConfiguration::password,
                    "The database password from the file (read-only; never shown by repr).");
  // Both fields are writable through the live view, so c.api_rest_config.port = 8080 changes the
  // record c itself, and a later save writes the new value.
  py::class_<TarvikApiRestConfiguration>(m, "TarvikApiRestConfiguration",
                                         "The \"api_rest\" section of the configuration file; kept and written "
                                         "back, not used by the engine.",
                                         py::module_local())
      .def_readwrite("host", &TarvikApiRestConfiguration::host, "Host name (default \"localhost\").")
      .def_readwrite("port", &TarvikApiRestConfiguration::port, "TCP port (default 1234).");
  // All fields of this section are writable, its password included, unlike the password of the
  // database section.
  py::class_<TarvikRedisConfiguration>(m, "TarvikRedisConfiguration",
                                       "The \"redis\" section of the configuration file; kept and written back, "
                                       "not used by the engine.",
                                       py::module_local())
      .def_readwrite("host", &TarvikRedisConfiguration::host, "Host name.")
      .def_readwrite("port", &TarvikRedisConfiguration::port, "TCP port (default 19897).")
      .def_readwrite("password", &TarvikRedisConfiguration::password, "Password.")
      .def_readwrite("user", &TarvikRedisConfiguration::user, "User name.")
      .def_readwrite("db_pub_sub", &TarvikRedisConfiguration::db_pub_sub, "Database number for publish/subscribe.")
      .def_readwrite("db_self_registry", &TarvikRedisConfiguration::db_self_registry,
                     "Database number for the self registry.")
      .def_readwrite("db_general", &TarvikRedisConfiguration::db_general, "Database number for general use.");
  // The section getters return references under reference_internal, which ties the record's
  // lifetime to the view: s = c.db_config stays usable after c is deleted. It also makes nested
  // assignment work. With a copying policy, c.db_config.path = "x" would change a temporary
  // object, and save would still write the old path.
  py::class_<TarvikConfiguration>(
      m, "TarvikConfiguration",
      "The configuration file's record, as JSON {\"database\": {\"path\", \"user\", \"password\"}, "
      "\"api_rest\": {\"host\", \"port\"}, \"redis\": {\"host\", \"port\", \"password\", \"user\", "
      "\"db_pub_sub\", \"db_self_registry\", \"db_general\"}}. Obtained from readTarvikConfigFile; only the "
      "database section is used by the engine.",
      py::module_local())
      .def_property(
          "db_config", [](TarvikConfiguration& c) -> TarvikDataBaseConfiguration& { return c.db_config; },
          [](TarvikConfiguration& c, const TarvikDataBaseConfiguration* value) {
            // Assigning None would arrive as a null pointer; it is refused before the record is
            // touched, so the section keeps its values.
            if (value == nullptr) throw std::runtime_error("TarvikDataBaseConfiguration expected, got None");
            // The copy is made before the setter runs. In c.db_config = c.db_config the pointer
            // refers to the record's own section, and the copy gives the setter a separate object
            // to read from. The whole section is passed on, password included. The two setters
            // below work the same way.
            c.setDbConfig(TarvikDataBaseConfiguration(*value));
          },
          py::return_value_policy::reference_internal,
          "The database section (a live view; assigning copies the given section in).")
      .def_property(
          "api_rest_config",
          [](TarvikConfiguration& c) -> TarvikApiRestConfiguration& { return c.api_rest_config; },
          [](TarvikConfiguration& c, const TarvikApiRestConfiguration* value) {
            if (value == nullptr) throw std::runtime_error("TarvikApiRestConfiguration expected, got None");
            c.setApiRestConfig(TarvikApiRestConfiguration(*value));
          },
          py::return_value_policy::reference_internal,
          "The api_rest section (a live view; assigning copies the given section in).")
      .def_property(
          "redis_config", [](TarvikConfiguration& c) -> TarvikRedisConfiguration& { return c.redis_config; },
          [](TarvikConfiguration& c, const TarvikRedisConfiguration* value) {
            if (value == nullptr) throw std::runtime_error("TarvikRedisConfiguration expected, got None");
            c.setRedisConfig(TarvikRedisConfiguration(*value));
          },
          py::return_value_policy::reference_internal,
          "The redis section (a live view; assigning copies the given section in).")
      .def_property(
          "file_name", [](const TarvikConfiguration& c) { return c.file_name; },
          &TarvikConfiguration::setFileName, "The file last loaded from or written to (str).")
      .def("save", &TarvikConfiguration::save,
           "Write the record to file_name, which must name an existing file (readable by its owner only; the "
           "file is replaced in one step).")
      .def(
          "saveAs", [](TarvikConfiguration& c, const PathArg& path) { c.saveAs(path); }, py::arg("path"),
          "Write the record to path (str or os.PathLike) and remember it as file_name.")
      .def(
          "open", [](TarvikConfiguration& c, const PathArg& path) { return c.open(path); }, py::arg("path"),
          "Load a configuration file into this record; False, with the record unchanged, when it cannot be read, "
          "does not parse or holds a value of the wrong kind. Missing keys keep their values; unknown ones are "
          "ignored. RuntimeError, with the record unchanged, for a file holding a password that group or "
          "others may read or write.");
  // Bound after TarvikConfiguration so that its signature shows the Python class name. The lambda
  // is there for the PathArg conversion, which lets name be a str or an os.PathLike object.
  m.def(
      "readTarvikConfigFile", [](const PathArg& name) { return readTarvikConfigFile(name); }, py::arg("name"),
      "The TarvikConfiguration from the first file called name that loads, searched in ~/.tarvik (USERPROFILE "
      "before HOME), the current folder and /etc/tarvik. When none loads, the defaults are returned and written "
      "to the first existing folder. RuntimeError for a file holding a password that group or others may read "
      "or write.");
}

// Binds the text instantiation of the ReturnValue template. Each instantiation is a separate C++
// type and needs its own registration and its own Python name.
void registerReturnValueStrBindings(py::module_& m) {
  using ReturnValueStr = ReturnValue<std::string>;
  // No __bool__ is defined, so an instance is true in a condition whatever it holds: "if
  // session.save(author, comment):" takes the branch for a failed save too. Callers have to test
  // ok, and read message when it is False.
  py::class_<ReturnValueStr>(m, "ReturnValueStr",
                             "Outcome of an operation that yields a text, such as Session.save: value, message and "
                             "ok. ReturnValueStr(value, message, ok) builds one.",
                             py::module_local())
      .def(py::init<std::string, std::string, bool>(), py::arg("value"), py::arg("message"),
           py::arg("ok"))
      .def_property_readonly("value", [](const ReturnValueStr& r) { return r.value; },
                             "The text yielded (for Session.save: the version id).")
      .def_property_readonly("message", [](const ReturnValueStr& r) { return r.message; },
                             "Why it failed; empty on success.")
      .def_property_readonly("ok", [](const ReturnValueStr& r) { return r.ok; }, "Whether the operation succeeded.");
}

// Registers Session and, after it, getDefaultSession, which returns one. TarvikConfiguration,
// Space and ReturnValueStr must already be registered, because the constructor, getSpace and save
// name them.
void registerSessionClassBindings(py::module_& m) {
  // The class object is kept in a variable instead of one chained expression because the import_
  // alias further down has to read the finished "import" attribute from it.
  py::class_<Session> cls(
      m, "Session",
      "One user's working copy of a grid model in one space of the repository: the current circuit and the "
      "version its next save writes. Session(uuid, config, space_id, user_id) creates the users database when "
      "missing and raises RuntimeError when the user is not linked to the space; getDefaultSession() builds one "
      "from the configuration file.",
      py::module_local());
  // The names given with py::arg are part of the Python interface: renaming one breaks callers
  // that use keywords, such as newGrid(..., Sbase=100, frequency=50).
  cls.def(py::init([](const std::string& uuid, const TarvikConfiguration* config,
                       const std::string& space_id, const std::string& user_id) {
             // Tested first, so a missing configuration fails before the Session constructor,
             // which may create the users database, is entered.
             if (config == nullptr) throw std::runtime_error("TarvikConfiguration expected, got None");
             // pybind11 moves the returned value into an object owned by the Python instance, so
             // Session has to stay move-constructible. The circuit property is shared separately
             // and can outlive the session.
             return Session(uuid, *config, space_id, user_id);
           }),
           py::arg("uuid"), py::arg("config"), py::arg("space_id"), py::arg("user_id"))
      .def_readonly("uuid", &Session::uuid, "The session's id (a new one when the given uuid was not 32 characters).")
      // The session's circuit itself, shared: it stays valid when the session moves on.
      .def_property_readonly("circuit", [](const Session& s) { return s.circuit; },
                             "The session's HybridCircuit (shared: changes to it are what the next save stores).")
      .def("getSpace", &Session::getSpace, "The Space the session works in.")
      .def_readwrite("current_channel", &Session::current_channel,
                     "A free text label kept for the caller; the engine does not read it.")
      .def("open", &Session::open, py::arg("uuid"), py::arg("user"),
           "Load the stored version uuid (a version id, ModelDbEntry.child_id) as the session's circuit; the next "
           "save descends from it. user is not read. Returns True; raises on any failure, leaving the session as "
           "it was (TimeoutError when another process keeps the space's database locked beyond "
           "TARVIK_DB_BUSY_TIMEOUT seconds, 10 by default).")
      .def("save", &Session::save, py::arg("author"), py::arg("comment"),
           "Store the circuit as a new version (changes against its ancestors). Returns a ReturnValueStr: value "
           "= the version id; ok False (message \"Error saving circuit state to the database\") when it could "
           "not be stored. TimeoutError, with nothing stored, when another process keeps the space's database "
           "locked beyond TARVIK_DB_BUSY_TIMEOUT seconds (10 by default); other processes may save into the "
           "same space at the same time.")
      .def("newGrid", &Session::newGrid, py::arg("author"), py::arg("uuid"), py::arg("name"),
           py::arg("time_steps"), py::arg("Sbase"), py::arg("frequency"),
           "Replace the session's circuit by an empty one: its uuid and name, time_steps steps, Sbase (MVA) and "
           "frequency (Hz). The next save starts a new line of versions.")
      .def(
          "import",
          [](Session& s, const PathArg& file_name, const std::string& user_id) { s.importFile(file_name, user_id); },
          py::arg("file_name"), py::arg("user_id"),
          "Replace the session's circuit by the grid file file_name (str or os.PathLike; any format openFile "
          "reads, one time step), user_id becoming the author of its next save. Also available as import_, "
          "since import is a Python keyword. FileNotFoundError for a missing file.");
  // `import` is a Python keyword: session.import_(...) is the same method under a callable name.
  cls.attr("import_") = cls.attr("import");
  // The default file name is stored as a Python str when the module loads and goes through the
  // same PathArg conversion as a caller's argument at each call.
  m.def(
      "getDefaultSession", [](const PathArg& config_file_name) { return getDefaultSession(config_file_name); },
      py::arg("config_file_name") = "configuration.json",
      "A Session of the configured database user (readTarvikConfigFile(config_file_name)) on the first space "
      "linked to that user. RuntimeError when the user is not registered or has no space.");
}

}  // namespace

// The translator is registered once but applies to every bound function, so a DatabaseBusy thrown
// while a Space is read becomes TimeoutError just as one from Session.save does. pybind11 tries
// the most recently registered translator first, so one added later that catches a base class of
// DatabaseBusy would take the exception before this one.
void registerSessionBindings(py::module_& m) {
  // A database that another process kept locked for the whole busy timeout.
  py::register_exception_translator([](std::exception_ptr error) {
    // Only DatabaseBusy is caught. Any other exception leaves the lambda again, which is how
    // pybind11 learns that it should try the next translator; a catch-all here would cut off the
    // standard mappings, such as std::runtime_error to RuntimeError.
    try {
      // Rethrowing is the way to recover the exception's type from an exception_ptr. The test is
      // needed because rethrowing a null pointer is undefined behaviour.
      if (error) std::rethrow_exception(error);
    } catch (const DatabaseBusy& e) {
      // Sets the Python error and returns normally, which tells pybind11 that the exception has
      // been handled.
      PyErr_SetString(PyExc_TimeoutError, e.what());
    }
  });
  // Comes before the session class, whose constructor takes a TarvikConfiguration.
  registerConfigurationBindings(m);
  registerSpaceBindings(m);  // before the database, whose getSpaceFromId returns a Space
  registerTarvikDataBaseBindings(m);
  // Has to precede the next call, because Session.save returns a ReturnValueStr and its signature
  // in help() would otherwise show the C++ type name.
  registerReturnValueStrBindings(m);
  // Last, as its signatures use classes from the configuration, space and return-value helpers
  // above.
  registerSessionClassBindings(m);
}

}  // namespace tarvik::bindings
