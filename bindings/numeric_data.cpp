// Python classes of the seven data blocks of a numeric circuit. Every array a member returns is a
// new copy; the per-element methods check their positions (IndexError) and every whole-column
// write needs one entry per element ("Tarvik assertion error").
#include <pybind11/stl.h>

#include "numeric/branch_data.h"
#include "numeric/bus_data.h"
#include "numeric/generator_data.h"
#include "numeric/hvdc_data.h"
#include "numeric/load_data.h"
#include "numeric/shunt_data.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// Bases come between the block and its holder; BatteryData passes GeneratorData there, which makes
// its Python class a subclass, and the other blocks pass none. The unique_ptr holder applies to
// blocks built from Python, which own their data. A block read from a circuit is a reference that
// leaves ownership with the circuit. The registrations below also pass py::module_local(), which
// keeps the type private to this extension module, so another extension can bind the same C++ type
// without a clash.
template <typename Block, typename... Bases>
using BlockClass = py::class_<Block, Bases..., std::unique_ptr<Block>>;

// The members every injection block shows alike: count, names, the active column and C.
template <typename Block, typename... Bases>
void defineInjectionCommon(BlockClass<Block, Bases...>& cls) {
  // Binds nelm, names and active; each caller binds C itself, with a docstring that names its own
  // elements. The load, shunt and generator blocks call this, and BatteryData gets the same
  // members by inheritance. The getter of active is a lambda because def_property takes functions,
  // not pointers to data members, and the setter goes through setActive so that the length check
  // runs before the column is replaced. Since names comes out as a new list, appending to it or
  // editing it in Python does not rename anything; setNameAt does.
  cls.def_readonly("nelm", &Block::nelm, "Number of elements in the block.")
      .def_readonly("names", &Block::names, "Element names in block order, a list of str (a copy).")
      .def_property("active", [](const Block& b) { return b.active; }, &Block::setActive,
                    "1 when the element is in service at the compiled step, 0 when not (uint64 array, one per "
                    "element, a copy). Assigning replaces the whole column and needs one entry per element "
                    "(RuntimeError otherwise).");
}

}  // namespace

// Adds BusData to module m. The other blocks refer to buses by position, so a bus's place in this
// block is the value found in a branch's F and T and the row or column that stands for it in the
// incidence matrices. Changing original_indices does not move a bus: it records where the bus sits
// in the larger circuit. For an island made of buses 4 and 7 of the whole circuit, positions 0 and
// 1 carry the original indices 4 and 7.
void registerBusDataBindings(py::module_& m) {
  // The per-bus setters are the way to change v0, types, names, installed_power and
  // original_indices, because those properties are read-only and return copies: writing b.v0[2] =
  // 1.02 in Python changes a temporary array, while b.setV0At(2, 1.02) changes the block. The
  // nominal voltage, the voltage limits and the area and zone positions have no setter here. The
  // value 2**64 - 1 in area_indices or zone_indices is the largest uint64 and not a position, so
  // test for it before using the entry as an index.
  BlockClass<BusData>(m, "BusData", py::module_local(),
                      "The bus block of a numeric circuit: one entry per bus (calculation node) of the compiled "
                      "step, in circuit order; a bus's position here is its index in every other block.\n"
                      "Get it as NumericCircuit.bus_data (changes through its methods change that circuit), or "
                      "build a block of defaults with BusData(nbus). Values are in the model's units; every "
                      "array property returns a new copy.")
      .def(py::init<uint64_t>(), py::arg("nbus"),
           "A block of nbus buses with the defaults: in service, PQ, v0 1 p.u., limits 0.9 to 1.1 p.u.")
      .def_readonly("nelm", &BusData::nelm, "Number of buses.")
      .def_readonly("names", &BusData::names, "Bus names in bus order, a list of str (a copy).")
      .def_property("active", [](const BusData& b) { return b.active; }, &BusData::setActive,
                    "1 when the bus is in service at the compiled step, 0 when not (uint64 array, one per bus, "
                    "a copy). Assigning replaces the whole column and needs one entry per bus (RuntimeError "
                    "otherwise).")
      .def_readonly("v0", &BusData::v0,
                    "Initial voltage of each bus, complex p.u. (complex128 array, one per bus); at a bus "
                    "whose voltage is controlled it is the set point.")
      .def_readonly("types", &BusData::types,
                    "Type of each bus, a list of BusType: PQ (load bus), PV (voltage controlled), VD (slack).")
      .def_readonly("installed_power", &BusData::installed_power,
                    "Sum of the nominal powers of the generators and batteries at each bus, in service or "
                    "not, MVA (array, one per bus).")
      .def_readonly("original_indices", &BusData::original_indices,
                    "Position of each bus in the full circuit this block was cut from (an island keeps its "
                    "buses' positions in the whole circuit), uint64 array.")
      .def_readonly("Vnom", &BusData::Vnom, "Nominal voltage of each bus, kV (array, one per bus).")
      .def_readonly("vm_max", &BusData::vm_max, "Upper voltage-magnitude limit of each bus, p.u.")
      .def_readonly("vm_min", &BusData::vm_min, "Lower voltage-magnitude limit of each bus, p.u.")
      .def_readonly("va_max", &BusData::va_max, "Upper voltage-angle limit of each bus, radians.")
      .def_readonly("va_min", &BusData::va_min, "Lower voltage-angle limit of each bus, radians.")
      .def_readonly("area_indices", &BusData::area_indices,
                    "Position of each bus's area in the circuit's area list (uint64 array); 2**64 - 1 when "
                    "the bus has no area.")
      .def_readonly("zone_indices", &BusData::zone_indices,
                    "Position of each bus's zone in the circuit's zone list (uint64 array); 2**64 - 1 when "
                    "the bus has no zone.")
      .def("getOriginalIdxAt", &BusData::getOriginalIdxAt, py::arg("t"),
           "The original index of bus t (see original_indices). Raises IndexError when t >= nelm.")
      .def("setOriginalIdxAt", &BusData::setOriginalIdxAt, py::arg("t"), py::arg("val"),
           "Set the original index of bus t to val. Raises IndexError when t >= nelm.")
      .def("getNamesAt", &BusData::getNamesAt, py::arg("t"),
           "The name of bus t. Raises IndexError when t >= nelm.")
      .def("setNamesAt", &BusData::setNamesAt, py::arg("t"), py::arg("val"),
           "Rename bus t to val. Raises IndexError when t >= nelm.")
      .def("getActiveAt", &BusData::getActiveAt, py::arg("t"),
           "1 when bus t is in service, 0 when not. Raises IndexError when t >= nelm.")
      .def("setActiveAt", &BusData::setActiveAt, py::arg("t"), py::arg("val"),
           "Set the in-service flag of bus t (1 in, 0 out). Raises IndexError when t >= nelm.")
      .def("getV0At", &BusData::getV0At, py::arg("t"),
           "The initial (set-point) voltage of bus t, complex p.u. Raises IndexError when t >= nelm.")
      .def("setV0At", &BusData::setV0At, py::arg("t"), py::arg("val"),
           "Set the initial voltage of bus t to the complex p.u. value val. Raises IndexError when t >= nelm.")
      .def("getTypesAt", &BusData::getTypesAt, py::arg("t"),
           "The BusType of bus t. Raises IndexError when t >= nelm.")
      .def("setTypesAt", &BusData::setTypesAt, py::arg("t"), py::arg("val"),
           "Set the BusType of bus t to val. Raises IndexError when t >= nelm.")
      .def("getInstalledPowerAt", &BusData::getInstalledPowerAt, py::arg("t"),
           "The installed generation and battery power at bus t, MVA. Raises IndexError when t >= nelm.")
      .def("setInstalledPowerAt", &BusData::setInstalledPowerAt, py::arg("t"), py::arg("val"),
           "Set the installed power at bus t to val MVA. Raises IndexError when t >= nelm.");
}

// Adds BranchData to module m in stages: first the constructor and the members that need their own
// binding, then the real columns and the real setters from two tables, and last the setters that
// take other arguments. The tables are local to this function and are read once, while the module
// loads; pybind11 keeps its own copies of the names and docstrings, so nothing refers to the
// tables afterwards.
void registerBranchDataBindings(py::module_& m) {
  // The class object has a name here, unlike for the bus block, because the loops further down add
  // members to it one at a time. A single chained expression could not contain them.
  BlockClass<BranchData> cls(m, "BranchData", py::module_local(),
                             "The branch block of a numeric circuit: one entry per two-ended element of the "
                             "admittance model (lines, transformers and their windings, series reactances, "
                             "converters, UPFCs; HVDC links have their own block), in circuit order.\n"
                             "Get it as NumericCircuit.branch_data (changes through its methods change that "
                             "circuit), or build a block of defaults with BranchData(nbr, nbus). Impedances "
                             "are in p.u. on the system base, ratings in MW, angles in radians; every array "
                             "property returns a new copy.");
  // The two sizes have the same type, so their order carries the meaning: branches first, then
  // buses. Negative numbers are refused by the conversion to uint64_t with a TypeError, before the
  // constructor runs. F and T go through lambdas without a declared return type, which return by
  // value, so Python receives the positions as they are at the time of the read and a later setFAt
  // or setTAt does not alter an array already fetched.
  cls.def(py::init<uint64_t, uint64_t>(), py::arg("nbr"), py::arg("nbus"),
          "A block of nbr branches between nbus buses with the defaults: in service, no impedance, taps "
          "1, no connections.")
      .def_readonly("nelm", &BranchData::nelm, "Number of branches.")
      .def_readonly("names", &BranchData::names, "Branch names in branch order, a list of str (a copy).")
      .def_property("active", [](const BranchData& b) { return b.active; }, &BranchData::setActive,
                    "1 when the branch is in service at the compiled step, 0 when not (uint64 array, one per "
                    "branch, a copy). Assigning replaces the whole column and needs one entry per branch "
                    "(RuntimeError otherwise).")
      .def_readonly("monitored", &BranchData::monitored,
                    "1 when the branch's loading is monitored, 0 when not (uint64 array, one per branch).")
      .def_readonly("contingency_enabled", &BranchData::contingency_enabled,
                    "1 when the branch's outage is a contingency of the contingency analysis (uint64 array).")
      .def_property_readonly("F", [](const BranchData& b) { return b.getF(); },
                             "Position of each branch's from bus (uint64 array, one per branch).")
      .def_property_readonly("T", [](const BranchData& b) { return b.getT(); },
                             "Position of each branch's to bus (uint64 array, one per branch).");
  // The real columns, in the order Python lists them, with their docstrings.
  struct RealColumn {
    // Python attribute name. It must be unique within the class: a second property with the same
    // name replaces the first without an error.
    const char* name;
    // Pointer to a column of doubles. The type limits the table to arma::vec members of
    // BranchData, so the uint64 columns and the lists of enum values are bound one by one outside
    // it.
    arma::vec BranchData::*column;
    // Docstring shown by Python's help, and the place where the unit of the column is stated. It
    // has the same C++ type as name, so the compiler does not notice when the two are exchanged.
    const char* doc;
  };
  // A suffix 0 marks the zero-sequence value and 2 the negative-sequence one; no suffix is the
  // positive sequence. Entries of g and b cover the whole pi model, so they must not be halved
  // when they are set. A line from a 132 kV bus to a 110 kV bus gets vtap_t = 132 / 110 = 1.2.
  // With G0sw = 0.01, alpha1 = 0.001, alpha2 = 0.01, alpha3 = 0.001 and If = 2, the converter
  // conductance is 0.01 + 0.004 + 0.02 + 0.001 = 0.035.
  const RealColumn real_columns[] = {
      {"rates", &BranchData::rates, "Rating of each branch, MW (array, one per branch)."},
      {"contingency_rates", &BranchData::contingency_rates,
       "Rating of each branch under a contingency, MW (array, one per branch)."},
      {"r", &BranchData::r, "Series resistance of each branch (positive sequence), p.u. on the system base."},
      {"x", &BranchData::x, "Series reactance of each branch (positive sequence), p.u. on the system base."},
      {"g", &BranchData::g, "Shunt conductance of each branch (positive sequence, whole pi model), p.u."},
      {"b", &BranchData::b, "Shunt (charging) susceptance of each branch (positive sequence, whole pi model), p.u."},
      {"r0", &BranchData::r0, "Zero-sequence series resistance of each branch, p.u."},
      {"x0", &BranchData::x0, "Zero-sequence series reactance of each branch, p.u."},
      {"g0", &BranchData::g0, "Zero-sequence shunt conductance of each branch, p.u."},
      {"b0", &BranchData::b0, "Zero-sequence shunt susceptance of each branch, p.u."},
      {"r2", &BranchData::r2, "Negative-sequence series resistance of each branch, p.u."},
      {"x2", &BranchData::x2, "Negative-sequence series reactance of each branch, p.u."},
      {"g2", &BranchData::g2, "Negative-sequence shunt conductance of each branch, p.u."},
      {"b2", &BranchData::b2, "Negative-sequence shunt susceptance of each branch, p.u."},
      {"tap_module", &BranchData::tap_module, "Off-nominal tap ratio of each branch, p.u. (1 for lines)."},
      {"tap_module_min", &BranchData::tap_module_min, "Lower limit of the tap ratio, p.u."},
      {"tap_module_max", &BranchData::tap_module_max, "Upper limit of the tap ratio, p.u."},
      {"tap_angle", &BranchData::tap_angle, "Phase-shift angle of each branch, radians."},
      {"tap_angle_min", &BranchData::tap_angle_min, "Lower limit of the phase-shift angle, radians."},
      {"tap_angle_max", &BranchData::tap_angle_max, "Upper limit of the phase-shift angle, radians."},
      {"k", &BranchData::k, "Converter modulation constant of each branch (1 for a branch that is no converter)."},
      {"beq", &BranchData::beq, "Equivalent susceptance of each converter or UPFC, p.u. (0 for other branches)."},
      {"beq_min", &BranchData::beq_min, "Lower limit of beq, p.u. (the compiler leaves it 0)."},
      {"beq_max", &BranchData::beq_max, "Upper limit of beq, p.u. (the compiler leaves it 0)."},
      {"G0sw", &BranchData::G0sw, "Switching-loss conductance of each converter, p.u. (0 for other branches)."},
      {"alpha1", &BranchData::alpha1,
       "Converter loss coefficient of the squared from-side current: the converter conductance is "
       "G0sw + alpha1 If^2 + alpha2 If + alpha3."},
      {"alpha2", &BranchData::alpha2, "Converter loss coefficient of the from-side current (see alpha1)."},
      {"alpha3", &BranchData::alpha3, "Constant converter loss term (see alpha1)."},
      {"vtap_f", &BranchData::vtap_f,
       "Virtual tap ratio of the from end, which corrects for nominal voltages that differ between the "
       "branch and its buses (1 when they match)."},
      {"vtap_t", &BranchData::vtap_t,
       "Virtual tap ratio of the to end (a line between buses of different nominal voltages gets "
       "Vnom_from / Vnom_to here; 1 when they match)."},
      {"Pfset", &BranchData::Pfset,
       "Active-power set point at the from end of a controlled branch, p.u. on the system base (0: none)."},
      {"Qfset", &BranchData::Qfset, "Reactive-power set point at the from end, p.u. (the compiler leaves it 0)."},
      {"Qtset", &BranchData::Qtset,
       "Reactive-power set point at the to end of a converter or UPFC, p.u. on the system base (0: none)."},
      {"Vmfset", &BranchData::Vmfset,
       "Voltage-magnitude set point of a controlled branch (from side; a converter's DC voltage), p.u."},
      {"Vmtset", &BranchData::Vmtset,
       "To-side voltage-magnitude set point of a controlled branch, p.u. (0: none)."},
  };
  // Registers one read-only property per row. The structured binding goes by position, so its
  // names must stay in the field order of RealColumn. A new real column needs just a row in the
  // table, but it stays read-only from Python until a setter is bound too; at present r, x, g, b,
  // the two taps, the two virtual taps and the two ratings have one, and the remaining rows do
  // not.
  for (const auto& [name, column, doc] : real_columns) cls.def_readonly(name, column, doc);
  // These members are enum lists, positions, sparse matrices and a cost column. In
  // getContingencyIndices, branches with contingency flags 1, 0, 1 give the positions [0, 2] and
  // the places [0, 0, 1]. The 0 of branch 0 is its real place and the 0 of branch 1 means that it
  // is not in the list, so check contingency_enabled before using a place. The incidences Cf and
  // Ct also hold branches out of service; for the ones in service use the circuit's
  // getConnectivity().
  cls.def_readonly("device_types", &BranchData::device_types,
                   "Kind of device behind each branch, a list of DeviceType.")
      .def_readonly("control_modes", &BranchData::control_modes,
                    "Control mode of each branch, a list of BranchControlModes (Fixed for uncontrolled ones).")
      .def_readonly("original_indices", &BranchData::original_indices,
                    "Position of each branch in the full circuit this block was cut from, uint64 array.")
      .def_readonly("connection_from", &BranchData::connection_from,
                    "Winding connection at the from end of each branch, a list of PhasesConnection.")
      .def_readonly("connection_to", &BranchData::connection_to,
                    "Winding connection at the to end of each branch, a list of PhasesConnection.")
      .def_readonly("overload_cost", &BranchData::overload_cost,
                    "Cost of overloading each branch, per MWh of overload, as the device gives it.")
      .def_property_readonly("Cf", [](const BranchData& b) { return b.getCf(); },
                             "From-end incidence, branches x buses: entry (i, F[i]) is 1 (scipy.sparse.csc_matrix "
                             "of uint64, out-of-service branches included).")
      .def_property_readonly("Ct", [](const BranchData& b) { return b.getCt(); },
                             "To-end incidence, branches x buses: entry (i, T[i]) is 1 (scipy.sparse.csc_matrix "
                             "of uint64, out-of-service branches included).")
      .def("getContingencyIndices", &BranchData::getContingencyIndices,
           "The branches whose outage is a contingency, as a tuple of two lists: their positions, ascending, "
           "and per branch its place in that list (0 for a branch not in it).")
      .def("setNameAt", &BranchData::setNameAt, py::arg("index"), py::arg("branch_name"),
           "Rename branch index. Raises IndexError when index >= nelm.")
      .def("setActiveAt", &BranchData::setActiveAt, py::arg("index"), py::arg("branch_active"),
           "Set the in-service flag of branch index (1 in, 0 out). Raises IndexError when index >= nelm.");
  // One row per setter that takes a branch position and one real value. Setters with other value
  // types, such as a bus position or a name, are bound outside this table.
  struct RealSetter {
    // Python method name. Unlike a property, a method name used twice does not replace the earlier
    // one: pybind11 chains the two as overloads and calls the first whose arguments fit.
    const char* name;
    // The shared signature: branch position, then value. If a setter were overloaded in
    // BranchData, this type would pick the overload with exactly these parameters. Python has to
    // give a non-negative whole number as the position; -1 is no shorthand for the last branch and
    // raises TypeError in the argument conversion.
    void (BranchData::*setter)(uint64_t, double);
    // Docstring with the unit of val and the error for a position out of range.
    const char* doc;
  };
  // Each setter writes a single entry of a column that the table above exposes as read-only:
  // setRAt writes r, setVirtualTapFAt writes vtap_f, setTapModuleAt writes tap_module. Values are
  // in the units of those columns, so an angle of 30 degrees must be passed to setTapAngleAt as
  // about 0.5236 radians. Matrices fetched before such a change have to be built again to reflect
  // it.
  const RealSetter real_setters[] = {
      {"setRAt", &BranchData::setRAt, "Set the series resistance of branch index to val p.u. Raises IndexError "
                                      "when index >= nelm."},
      {"setXAt", &BranchData::setXAt, "Set the series reactance of branch index to val p.u. Raises IndexError "
                                      "when index >= nelm."},
      {"setGAt", &BranchData::setGAt, "Set the shunt conductance of branch index to val p.u. Raises IndexError "
                                      "when index >= nelm."},
      {"setBAt", &BranchData::setBAt, "Set the shunt susceptance of branch index to val p.u. Raises IndexError "
                                      "when index >= nelm."},
      {"setVirtualTapFAt", &BranchData::setVirtualTapFAt,
       "Set the from-end virtual tap of branch index to val. Raises IndexError when index >= nelm."},
      {"setVirtualTapTAt", &BranchData::setVirtualTapTAt,
       "Set the to-end virtual tap of branch index to val. Raises IndexError when index >= nelm."},
      {"setTapModuleAt", &BranchData::setTapModuleAt,
       "Set the tap ratio of branch index to val p.u. Raises IndexError when index >= nelm."},
      {"setTapAngleAt", &BranchData::setTapAngleAt,
       "Set the phase-shift angle of branch index to val radians. Raises IndexError when index >= nelm."},
  };
  // All rows share the keyword names index and val, so setRAt(index=3, val=0.01) has the same form
  // for each of them. A setter whose Python callers rely on another keyword name cannot go into
  // the table without breaking those calls.
  for (const auto& [name, setter, doc] : real_setters) cls.def(name, setter, py::arg("index"), py::arg("val"), doc);
  // To move the from end of branch 3 from bus 5 to bus 8, call setCfValue(3, 5, 0) first and
  // setCfValue(3, 8, 1) second. Both calls set F[3] to their column, also the one that removes an
  // entry, so the reverse order would leave F[3] at 5 while Cf points to bus 8. The to end works
  // the same way with setCtValue and T. With setFAt or setTAt alone, the incidence keeps the old
  // bus, so the matching matrix has to be updated as well.
  cls.def("setFAt", &BranchData::setFAt, py::arg("index"), py::arg("val"),
          "Set the from-bus position of branch index to val; Cf is not changed (see setCfValue). Raises "
          "IndexError when index >= nelm or val >= the bus count.")
      .def("setTAt", &BranchData::setTAt, py::arg("index"), py::arg("val"),
           "Set the to-bus position of branch index to val; Ct is not changed (see setCtValue). Raises "
           "IndexError when index >= nelm or val >= the bus count.")
      .def("setRateAt", &BranchData::setRateAt, py::arg("index"), py::arg("val"),
           "Set the rating of branch index to val MW. Raises IndexError when index >= nelm.")
      .def("setContingencyRateAt", &BranchData::setContingencyRateAt, py::arg("index"), py::arg("val"),
           "Set the contingency rating of branch index to val MW. Raises IndexError when index >= nelm.")
      .def("setCfValue", &BranchData::setCfValue, py::arg("row"), py::arg("col"), py::arg("branch_bus_f"),
           "Set Cf[row, col] to branch_bus_f (0 removes the entry) and F[row] to col. Raises IndexError when "
           "row or col is out of range and ValueError when branch_bus_f is negative.")
      .def("setCtValue", &BranchData::setCtValue, py::arg("row"), py::arg("col"), py::arg("branch_bus_t"),
           "Set Ct[row, col] to branch_bus_t (0 removes the entry) and T[row] to col. Raises IndexError when "
           "row or col is out of range and ValueError when branch_bus_t is negative.");
}

// Adds LoadData to module m. The block joins three kinds of element in one index range, so a
// position in it is not the position in the circuit's list of loads once that list is passed: with
// 4 loads, 1 external grid and 2 power-electronic injections, positions 0 to 3 are the loads, 4 is
// the external grid, and 5 and 6 are the injections.
void registerLoadDataBindings(py::module_& m) {
  // The three parts add up at the bus voltage: the power part stays fixed, the current part scales
  // with the voltage magnitude and the admittance part with its square. A load with 10 MW in each
  // part draws 30 MW at 1 p.u. and 10 + 9 + 8.1 = 27.1 MW at 0.9 p.u. The powers are divided by
  // the base power when the circuit builds its injections, so values set here must stay in MW and
  // MVAr.
  BlockClass<LoadData> cls(m, "LoadData", py::module_local(),
                           "The load block of a numeric circuit: one entry per load, then per external grid, "
                           "then per power-electronic injection, in circuit order, each as the three parts of "
                           "the ZIP model in MW and MVAr (consumption positive).\n"
                           "Get it as NumericCircuit.load_data (changes through its methods change that "
                           "circuit), or build a block of defaults with LoadData(nload, nbus). Every array "
                           "property returns a new copy.");
  // The element count comes first and the bus count second, as in the other injection blocks; both
  // are uint64_t, so swapped positional arguments are accepted and give a block of the wrong
  // shape. The new loads have no bus until setConnectivityValue connects them.
  cls.def(py::init<uint64_t, uint64_t>(), py::arg("nload"), py::arg("nbus"),
          "A block of nload loads on nbus buses, in service, with zero power and no connections.");
  // Adds nelm, names and the writable active column to this class. Members bound below must not
  // reuse those names, since a later property would replace the earlier one.
  defineInjectionCommon(cls);
  // Sbus changes sign and selection with its flag. For a bus with a load of 10 + 5j in service and
  // one of 4 + 1j out of service, Sbus(True) gives -10 - 5j and Sbus(False) gives 14 + 6j. The
  // flag has no keyword name and is passed by position. setP keeps the reactive parts and setQ the
  // active ones: setP([7]) turns 10 + 5j into 7 + 5j. In get_calc_node_indices a 0 can mean bus 0
  // or no bus at all, and the load's column of C tells which.
  cls.def_readonly("S", &LoadData::S,
                   "Constant-power part of each load, P + jQ in MW and MVAr, consumption positive (complex128 "
                   "array, one per load).")
      .def_readonly("I", &LoadData::I,
                    "Constant-current part of each load, IP + jIQ in MW and MVAr at 1 p.u. voltage.")
      .def_readonly("Y", &LoadData::Y,
                    "Constant-admittance part of each load, YP + jYQ in MW and MVAr at 1 p.u. voltage.")
      .def("Sbus", &LoadData::Sbus,  // positional only
           "Constant-power load summed per bus, MW and MVAr (complex128 array, one per bus). With True: the "
           "loads in service as bus injections (negated, as the solvers use them); with False: the "
           "consumption of every load, in service or not.")
      .def_readonly("C", &LoadData::C,
                    "Bus-load connection, buses x loads: entry (bus, load) is 1 (scipy.sparse.csc_matrix of "
                    "uint64).")
      .def("setP", &LoadData::setP, py::arg("val"),
           "Replace the active part of S of every load with val, MW (one entry per load; RuntimeError "
           "otherwise, S unchanged).")
      .def("setQ", &LoadData::setQ, py::arg("val"),
           "Replace the reactive part of S of every load with val, MVAr (one entry per load; RuntimeError "
           "otherwise, S unchanged).")
      .def("setNameAt", &LoadData::setNameAt, py::arg("index"), py::arg("load_name"),
           "Rename load index. Raises IndexError when index >= nelm.")
      .def("setActiveAt", &LoadData::setActiveAt, py::arg("index"), py::arg("load_active"),
           "Set the in-service flag of load index (1 in, 0 out). Raises IndexError when index >= nelm.")
      .def("setPAt", &LoadData::setPAt, py::arg("index"), py::arg("load_p"),
           "Set the constant active power of load index to load_p MW. Raises IndexError when index >= nelm.")
      .def("setQAt", &LoadData::setQAt, py::arg("index"), py::arg("load_q"),
           "Set the constant reactive power of load index to load_q MVAr. Raises IndexError when "
           "index >= nelm.")
      .def("setConnectivityValue", &LoadData::setConnectivityValue, py::arg("row"), py::arg("col"),
           py::arg("C_bus_load"),
           "Set C[row, col] (bus row, load col) to C_bus_load; 0 removes the entry. Raises IndexError when "
           "row or col is out of range.")
      .def("get_calc_node_indices", &LoadData::get_calc_node_indices,
           "The bus position of each load, read from C (uint64 array; 0 for a load with no bus).");
}

// Adds ShuntData to module m. Capacitors and capacitor banks share one index range, the banks
// after the capacitors: with 3 capacitors and 2 banks, the first bank is at position 3.
void registerShuntDataBindings(py::module_& m) {
  // S holds an admittance written as power at 1 p.u. voltage, not a fixed power. A shunt of 50
  // MVAr gives 50 x 0.81 = 40.5 MVAr at 0.9 p.u., and on a base power of 100 MVA its susceptance
  // is 0.5 p.u.
  BlockClass<ShuntData> cls(m, "ShuntData", py::module_local(),
                            "The shunt block of a numeric circuit: one entry per capacitor, then per capacitor "
                            "bank, in circuit order, each a shunt admittance G + jB given as MW and MVAr at "
                            "1 p.u. voltage.\n"
                            "Get it as NumericCircuit.shunt_data (changes through its methods change that "
                            "circuit), or build a block of defaults with ShuntData(nshunt, nbus). Every array "
                            "property returns a new copy.");
  // Takes the shunt count, then the bus count. A new shunt is in service but has neither an
  // admittance nor a bus, so it adds nothing to Sbus until setYshAt and setConnectivityValue have
  // both been called for it.
  cls.def(py::init<uint64_t, uint64_t>(), py::arg("nshunt"), py::arg("nbus"),
          "A block of nshunt shunts on nbus buses, in service, with zero admittance and no connections.");
  // Gives the shunts the same nelm, names and active members as the loads and generators. Taking a
  // shunt out through active also removes it from the Sbus sum, while its entries in S and C stay.
  defineInjectionCommon(cls);
  // The Python property Sbus is served by the C++ method getYbus, and its values are admittances.
  // It is read without parentheses, whereas Sbus of the load block is a method with a flag; each
  // read computes the sum again, so keep the result in a variable when it is used repeatedly.
  // setYshAt replaces G and B together, while setP and setQ change one part for the whole column
  // and leave the other. To move a shunt, clear its old entry in C and then set the new one; with
  // both present it would be connected to two buses.
  cls.def_readonly("S", &ShuntData::S,
                   "Admittance of each shunt, G + jB as MW and MVAr at 1 p.u. voltage (complex128 array, one "
                   "per shunt); a bank has G = 0.")
      .def_readonly("C", &ShuntData::C,
                    "Bus-shunt connection, buses x shunts: entry (bus, shunt) is 1 (scipy.sparse.csc_matrix of "
                    "uint64).")
      .def_property_readonly("Sbus", &ShuntData::getYbus,
                             "Admittance of the shunts in service summed per bus, G + jB as MW and MVAr at 1 p.u. "
                             "(complex128 array, one per bus; divide by the base power for p.u.).")
      .def("setP", &ShuntData::setP, py::arg("val"),
           "Replace the conductance G of every shunt with val, MW at 1 p.u. (one entry per shunt; "
           "RuntimeError otherwise, S unchanged).")
      .def("setQ", &ShuntData::setQ, py::arg("val"),
           "Replace the susceptance B of every shunt with val, MVAr at 1 p.u. (one entry per shunt; "
           "RuntimeError otherwise, S unchanged).")
      .def("setNameAt", &ShuntData::setNameAt, py::arg("index"), py::arg("name"),
           "Rename shunt index. Raises IndexError when index >= nelm.")
      .def("setActiveAt", &ShuntData::setActiveAt, py::arg("index"), py::arg("active"),
           "Set the in-service flag of shunt index (1 in, 0 out). Raises IndexError when index >= nelm.")
      .def("setYshAt", &ShuntData::setYshAt, py::arg("index"), py::arg("admittance"),
           "Set the admittance of shunt index to the complex value G + jB, MW and MVAr at 1 p.u. Raises "
           "IndexError when index >= nelm.")
      .def("setConnectivityValue", &ShuntData::setConnectivityValue, py::arg("row"), py::arg("col"),
           py::arg("C_bus_shunt"),
           "Set C[row, col] (bus row, shunt col) to C_bus_shunt; 0 removes the entry. Raises IndexError when "
           "row or col is out of range.")
      .def("get_calc_node_indices", &ShuntData::get_calc_node_indices,
           "The bus position of each shunt, read from C (uint64 array; 0 for a shunt with no bus).");
}

// Adds GeneratorData to module m. This must run before registerBatteryDataBindings, because
// pybind11 looks up a base class when the derived class is created and the import fails if the
// base is not yet known. Whatever is bound here also appears on BatteryData, so the docstrings
// speak of units and not of generators.
void registerGeneratorDataBindings(py::module_& m) {
  // The controllable flag decides which column counts at a unit in service: with 1 the unit holds
  // its bus at vset, with 0 it injects its Q. The other column keeps its value, so switching the
  // flag with setControllableAt brings back whatever was stored there before. P, Q and vset can be
  // replaced as whole columns or changed one unit at a time.
  BlockClass<GeneratorData> cls(m, "GeneratorData", py::module_local(),
                                "The generator block of a numeric circuit: one entry per generator, in circuit "
                                "order; powers in MW and MVAr, impedances in p.u. on the system base.\n"
                                "Get it as NumericCircuit.generator_data (changes through its methods and "
                                "settable properties change that circuit), or build a block of defaults with "
                                "GeneratorData(ngen, nbus). Every array property returns a new copy.");
  // Takes the unit count, then the bus count. A new unit is in service but has no bus, so it does
  // not count in the sums per bus until setConnectivityValue connects it.
  cls.def(py::init<uint64_t, uint64_t>(), py::arg("ngen"), py::arg("nbus"),
          "A block of ngen generators on nbus buses with the defaults: in service, not voltage controlling, "
          "0 MW, vset 1 p.u., no connections.");
  // Binds nelm, names and active for generators, and through the Python base class for batteries
  // as well.
  defineInjectionCommon(cls);
  // P and Q are the stored columns, whatever the state of the unit, while S, Sbus, Qmax_bus and
  // Qmin_bus are computed on each read and count the units in service. Two units of 50 and 30 MW
  // on one bus, the second out of service, give P = [50, 30] but 50 MW in Sbus. With cost_a =
  // 0.01, cost_b = 20 and cost_c = 100, a unit at 50 MW costs 25 + 1000 + 100 = 1125 per hour. The
  // keyword names pf and double are part of the Python interface, so renaming them would break
  // callers that use them.
  cls.def_readonly("original_idx", &GeneratorData::original_idx,
                   "Position of each unit in the full circuit this block was cut from, uint64 array.")
      .def_property("P", [](const GeneratorData& g) { return g.P; }, &GeneratorData::setP,
                    "Active power of each unit, MW (array, one per unit). Assigning replaces the whole column "
                    "and needs one entry per unit (RuntimeError otherwise).")
      .def_property("Q", [](const GeneratorData& g) { return g.Q; }, &GeneratorData::setQ,
                    "Reactive power of each unit, MVAr (the injection of a unit that does not control its "
                    "voltage). Assigning replaces the whole column and needs one entry per unit.")
      .def_readonly("Pmax", &GeneratorData::Pmax, "Upper active-power limit of each unit, MW.")
      .def_readonly("Pmin", &GeneratorData::Pmin, "Lower active-power limit of each unit, MW.")
      .def_property_readonly("S", &GeneratorData::S,
                             "P + jQ of each unit in service, 0 for units out of service, MW and MVAr "
                             "(complex128 array, one per unit).")
      .def_property_readonly("Sbus", &GeneratorData::Sbus,
                             "S summed per bus, MW and MVAr (complex128 array, one per bus).")
      .def_property("vset", [](const GeneratorData& g) { return g.vset; }, &GeneratorData::setVset,
                    "Voltage set point of each unit, p.u. Assigning replaces the whole column and needs one "
                    "entry per unit (RuntimeError otherwise).")
      .def_readonly("Qmax", &GeneratorData::Qmax, "Upper reactive-power limit of each unit, MVAr.")
      .def_readonly("Qmin", &GeneratorData::Qmin, "Lower reactive-power limit of each unit, MVAr.")
      .def_property_readonly("Qmax_bus", &GeneratorData::Qmax_bus,
                             "Qmax of the units in service summed per bus, MVAr (array, one per bus).")
      .def_property_readonly("Qmin_bus", &GeneratorData::Qmin_bus,
                             "Qmin of the units in service summed per bus, MVAr (array, one per bus).")
      .def_readonly("controllable", &GeneratorData::controllable,
                    "1 when the unit controls its bus voltage at vset, 0 when it injects Q (uint64 array).")
      .def_readonly("C", &GeneratorData::C,
                    "Bus-unit connection, buses x units: entry (bus, unit) is 1 (scipy.sparse.csc_matrix of "
                    "uint64).")
      .def_readonly("r", &GeneratorData::r, "Positive-sequence resistance of each unit, p.u.")
      .def_readonly("x", &GeneratorData::x, "Positive-sequence reactance of each unit, p.u.")
      .def_readonly("r0", &GeneratorData::r0, "Zero-sequence resistance of each unit, p.u.")
      .def_readonly("x0", &GeneratorData::x0, "Zero-sequence reactance of each unit, p.u.")
      .def_readonly("r2", &GeneratorData::r2, "Negative-sequence resistance of each unit, p.u.")
      .def_readonly("x2", &GeneratorData::x2, "Negative-sequence reactance of each unit, p.u.")
      .def_readonly("cost_a", &GeneratorData::cost_a,
                    "Quadratic cost coefficient of each unit, currency per MW^2 h (the cost is "
                    "a P^2 + b P + c with P in MW).")
      .def_readonly("cost_b", &GeneratorData::cost_b, "Linear cost coefficient of each unit, currency per MWh.")
      .def_readonly("cost_c", &GeneratorData::cost_c, "Constant cost of each unit, currency per hour.")
      .def("setNameAt", &GeneratorData::setNameAt, py::arg("index"), py::arg("name"),
           "Rename unit index. Raises IndexError when index >= nelm.")
      .def("setActiveAt", &GeneratorData::setActiveAt, py::arg("index"), py::arg("active"),
           "Set the in-service flag of unit index (1 in, 0 out). Raises IndexError when index >= nelm.")
      .def("setControllableAt", &GeneratorData::setControllableAt, py::arg("index"), py::arg("controllable"),
           "Set whether unit index controls its bus voltage (1) or not (0). Raises IndexError when "
           "index >= nelm.")
      .def("setPAt", &GeneratorData::setPAt, py::arg("index"), py::arg("p"),
           "Set the active power of unit index to p MW. Raises IndexError when index >= nelm.")
      .def("setQAt", &GeneratorData::setQAt, py::arg("index"), py::arg("pf"),
           "Set the reactive power of unit index to pf MVAr (pf is the reactive power itself, not a power "
           "factor). Raises IndexError when index >= nelm.")
      .def("setVsetAt", &GeneratorData::setVsetAt, py::arg("index"), py::arg("double"),
           "Set the voltage set point of unit index to the given p.u. value (the argument named double). "
           "Raises IndexError when index >= nelm.")
      .def("setPminAt", &GeneratorData::setPminAt, py::arg("index"), py::arg("val"),
           "Set the lower active-power limit of unit index to val MW. Raises IndexError when index >= nelm.")
      .def("setPmaxAt", &GeneratorData::setPmaxAt, py::arg("index"), py::arg("val"),
           "Set the upper active-power limit of unit index to val MW. Raises IndexError when index >= nelm.")
      .def("setQminAt", &GeneratorData::setQminAt, py::arg("index"), py::arg("qmin"),
           "Set the lower reactive-power limit of unit index to qmin MVAr. Raises IndexError when "
           "index >= nelm.")
      .def("setQmaxAt", &GeneratorData::setQmaxAt, py::arg("index"), py::arg("qmax"),
           "Set the upper reactive-power limit of unit index to qmax MVAr. Raises IndexError when "
           "index >= nelm.")
      .def("setConnectivityValue", &GeneratorData::setConnectivityValue, py::arg("row"), py::arg("col"),
           py::arg("C_bus_gen"),
           "Set C[row, col] (bus row, unit col) to C_bus_gen; 0 removes the entry. Raises IndexError when "
           "row or col is out of range.")
      .def("get_calc_node_indices", &GeneratorData::get_calc_node_indices,
           "The bus position of each unit, read from C (uint64 array; 0 for a unit with no bus).");
}

// Adds BatteryData to module m and needs GeneratorData to be registered already, since it is named
// as the base. It does not call defineInjectionCommon: nelm, names, active, C and the setters
// arrive through inheritance, and binding them again would just hide the inherited ones.
void registerBatteryDataBindings(py::module_& m) {
  // As a subclass, a battery block is accepted by any bound function that takes a GeneratorData
  // reference. The energy limits are stored as energies and not as fractions: a battery of 20 MWh
  // with a state of charge between 0.1 and 0.9 has Emin = 2 and Emax = 18. The efficiencies apply
  // in different directions: at a charge efficiency of 0.9, 10 MWh drawn from the grid store 9
  // MWh, and at a discharge efficiency of 0.9, 9 MWh taken from storage deliver 8.1 MWh. These
  // four columns are read-only and have no setter here.
  BlockClass<BatteryData, GeneratorData>(m, "BatteryData", py::module_local(),
                                         "The battery block of a numeric circuit: a GeneratorData block (one "
                                         "entry per battery, in circuit order, same members and units) with the "
                                         "stored-energy columns.\n"
                                         "Get it as NumericCircuit.battery_data, or build a block of defaults "
                                         "with BatteryData(nbatt, nbus).")
      .def(py::init<uint64_t, uint64_t>(), py::arg("nbatt"), py::arg("nbus"),
           "A block of nbatt batteries on nbus buses with the generator defaults and no stored energy.")
      .def_readonly("Emax", &BatteryData::Emax,
                    "Upper energy limit of each battery: maximum state of charge times nominal energy, MWh.")
      .def_readonly("Emin", &BatteryData::Emin,
                    "Lower energy limit of each battery: minimum state of charge times nominal energy, MWh.")
      .def_readonly("efficiency", &BatteryData::efficiency,
                    "Discharge efficiency of each battery (energy delivered per unit taken from storage).")
      .def_readonly("charge_efficiency", &BatteryData::charge_efficiency,
                    "Charge efficiency of each battery (energy stored per unit drawn from the grid).");
}

// Adds HvdcData to module m. It binds nelm, names and active itself, because a link has two ends
// and so uses Cf and Ct in place of a single C, and because active is read-only here: there is no
// assignment of the whole column, and setActiveAt changes one link at a time. The incidences are
// links x buses, the transpose of the layout that the injection blocks use for C.
void registerHvdcDataBindings(py::module_& m) {
  // Take a link with Pset 100 MW, angle_droop 5 MW per degree and rates 120 MW. An angle
  // difference of 10 degrees asks for 100 + 5 x 10 = 150 MW, which is cut to 120. For the losses,
  // 100 MW sent at vset 1 and 200 kV is 0.5 kA, and 4 ohm lose 4 x 0.25 = 1 MW. On a base of 100
  // MVA, Pbus then holds -1 at the sending bus and 0.99 at the receiving one. Pbus takes its
  // angles in radians although the droop is per degree. F and T have no setter here, and edits of
  // Cf and Ct leave them unchanged.
  BlockClass<HvdcData>(m, "HvdcData", py::module_local(),
                       "The HVDC-link block of a numeric circuit: one entry per HVDC line, in circuit order. "
                       "Links are not in the admittance matrices; they act as active-power injections at their "
                       "two end buses. Set points and ratings in MW, voltages in p.u. and kV.\n"
                       "Get it as NumericCircuit.hvdc_data (changes through its methods change that circuit), "
                       "or build a block of defaults with HvdcData(nhvdc, nbus). Every array property returns a "
                       "new copy.")
      .def(py::init<uint64_t, uint64_t>(), py::arg("nhvdc"), py::arg("nbus"),
           "A block of nhvdc links between nbus buses, in service, with zero power and no connections.")
      .def_readonly("nelm", &HvdcData::nelm, "Number of HVDC links.")
      .def_readonly("names", &HvdcData::names, "Link names in link order, a list of str (a copy).")
      .def_readonly("active", &HvdcData::active,
                    "1 when the link is in service at the compiled step, 0 when not (uint64 array, one per link).")
      .def_readonly("rates", &HvdcData::rates, "Rating of each link, MW; bounds an angle-droop transfer.")
      .def_readonly("Pset", &HvdcData::Pset,
                    "Active-power set point of each link, MW, positive from the F end to the T end.")
      .def_readonly("control_mode", &HvdcData::control_mode,
                    "Control mode of each link, a list of HvdcControlMode: HvdcControlPfix sends Pset, "
                    "HvdcControlAngleDroop sends Pset + angle_droop x (angle difference in degrees), within "
                    "+-rates; a link with mode 0 sends nothing.")
      .def_readonly("vset_f", &HvdcData::vset_f, "Voltage set point of the from-end converter, p.u.")
      .def_readonly("vset_t", &HvdcData::vset_t, "Voltage set point of the to-end converter, p.u.")
      .def_readonly("r", &HvdcData::r,
                    "Resistance of each link, ohm; the losses are r I^2 with I = P / (vset x Vnom) at the "
                    "sending end (MW, kV, kA).")
      .def_readonly("angle_droop", &HvdcData::angle_droop,
                    "Angle-droop constant of each link, MW per degree of from-to angle difference.")
      .def_readonly("F", &HvdcData::F, "Position of each link's from bus (uint64 array, one per link).")
      .def_readonly("T", &HvdcData::T, "Position of each link's to bus (uint64 array, one per link).")
      .def_readonly("Vnf", &HvdcData::Vnf, "Nominal voltage of each link's from bus, kV.")
      .def_readonly("Vnt", &HvdcData::Vnt, "Nominal voltage of each link's to bus, kV.")
      .def_readonly("Qmin_f", &HvdcData::Qmin_f, "Lower reactive-power limit of the from end, MVAr (compiled as -1).")
      .def_readonly("Qmax_f", &HvdcData::Qmax_f, "Upper reactive-power limit of the from end, MVAr (compiled as 1).")
      .def_readonly("Qmin_t", &HvdcData::Qmin_t, "Lower reactive-power limit of the to end, MVAr (compiled as -1).")
      .def_readonly("Qmax_t", &HvdcData::Qmax_t, "Upper reactive-power limit of the to end, MVAr (compiled as 1).")
      .def_property_readonly("Qmax_bus_f", &HvdcData::Qmax_bus_f,
                             "Qmax_f of the links in service summed per from bus, MVAr (array, one per bus).")
      .def_property_readonly("Qmax_bus_t", &HvdcData::Qmax_bus_t,
                             "Qmax_t of the links in service summed per to bus, MVAr (array, one per bus).")
      .def_property_readonly("Qmin_bus_f", &HvdcData::Qmin_bus_f,
                             "Qmin_f of the links in service summed per from bus, MVAr (array, one per bus).")
      .def_property_readonly("Qmin_bus_t", &HvdcData::Qmin_bus_t,
                             "Qmin_t of the links in service summed per to bus, MVAr (array, one per bus).")
      .def("Pbus", &HvdcData::Pbus,  // positional only
           "Pbus(Sbase, angles): the active power the links in service inject into each bus, p.u. on Sbase "
           "(MVA), for the bus voltage angles in radians (one per bus); complex128 array with zero imaginary "
           "parts, one per bus. The receiving end bears the losses. Raises IndexError when a link's bus lies "
           "beyond the angles.")
      .def_readonly("Cf", &HvdcData::Cf,
                    "From-end incidence, links x buses: entry (i, F[i]) is 1 (scipy.sparse.csc_matrix of uint64).")
      .def_readonly("Ct", &HvdcData::Ct,
                    "To-end incidence, links x buses: entry (i, T[i]) is 1 (scipy.sparse.csc_matrix of uint64).")
      .def("setNameAt", &HvdcData::setNameAt, py::arg("index"), py::arg("val"),
           "Rename link index. Raises IndexError when index >= nelm.")
      .def("setActiveAt", &HvdcData::setActiveAt, py::arg("index"), py::arg("val"),
           "Set the in-service flag of link index (1 in, 0 out). Raises IndexError when index >= nelm.")
      .def("setRateAt", &HvdcData::setRateAt, py::arg("index"), py::arg("val"),
           "Set the rating of link index to val MW. Raises IndexError when index >= nelm.")
      .def("setVsetFAt", &HvdcData::setVsetFAt, py::arg("index"), py::arg("val"),
           "Set the from-end voltage set point of link index to val p.u. Raises IndexError when index >= nelm.")
      .def("setVsetTAt", &HvdcData::setVsetTAt, py::arg("index"), py::arg("val"),
           "Set the to-end voltage set point of link index to val p.u. Raises IndexError when index >= nelm.")
      .def("setQminFAt", &HvdcData::setQminFAt, py::arg("index"), py::arg("val"),
           "Set the from-end lower reactive limit of link index to val MVAr. Raises IndexError when "
           "index >= nelm.")
      .def("setQmaxFAt", &HvdcData::setQmaxFAt, py::arg("index"), py::arg("val"),
           "Set the from-end upper reactive limit of link index to val MVAr. Raises IndexError when "
           "index >= nelm.")
      .def("setQminTAt", &HvdcData::setQminTAt, py::arg("index"), py::arg("val"),
           "Set the to-end lower reactive limit of link index to val MVAr. Raises IndexError when "
           "index >= nelm.")
      .def("setQmaxTAt", &HvdcData::setQmaxTAt, py::arg("index"), py::arg("val"),
           "Set the to-end upper reactive limit of link index to val MVAr. Raises IndexError when "
           "index >= nelm.")
      .def("setCfValue", &HvdcData::setCfValue, py::arg("row"), py::arg("col"), py::arg("val"),
           "Set Cf[row, col] to val (0 removes the entry); F is not changed. Raises IndexError when row or "
           "col is out of range.")
      .def("setCtValue", &HvdcData::setCtValue, py::arg("row"), py::arg("col"), py::arg("val"),
           "Set Ct[row, col] to val (0 removes the entry); T is not changed. Raises IndexError when row or "
           "col is out of range and ValueError when val is negative.");
}

}  // namespace tarvik::bindings
