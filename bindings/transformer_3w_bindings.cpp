/*
 * Binds the three-winding transformer, which is represented by a star point and three two-winding
 * transformers leading to its terminals. The constructor sorts a flat Python argument list into
 * identity, voltage and delta blocks. Terminal members largely act on the underlying windings, so
 * an edit to a winding is also seen from the transformer. The delta values and terminal voltages
 * are different: after changing them, updateWindings has to be called to carry them over.
 */
#include <memory>
#include <string>
#include <utility>

#include "model/calculation_node.h"
#include "model/connectivity_node.h"
#include "model/transformer_3w.h"
#include "model_support.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

using C = Transformer3W;

// The members of one terminal k and of its winding: calc_node_k, cn_k and windingk.
template <int K>
void defTerminal(ModelClass<C, Device>& cls, void (C::*set_nodes)(const C::NodeProfile&),
                 const C::CnPtr& (C::*get_cn)() const, void (C::*set_cn)(const C::CnPtr&),
                 const C::WindingPtr& (C::*get_winding)() const,
                 void (C::*set_winding)(const C::WindingPtr&)) {
  // Python names count terminals from 1, while the winding array starts at 0: for K = 2 the
  // members are calc_node_2, cn_2 and winding2, and the winding is element 1.
  const std::string k = std::to_string(K);
  // The terminal's node profile is the winding's own: the view shares ownership of the winding,
  // so it stays valid after the transformer is given another winding.
  cls.def_property(
      ("calc_node_" + k).c_str(),
      [](C& self) {
        // Has to come before the lines below, which dereference the winding: a transformer can
        // have one missing.
        self.requireWinding(K);
        // Held by value, so this pointer counts as an owner of the winding while the result is
        // built.
        const C::WindingPtr winding = self.getWindings()[K - 1];
        // The aliasing constructor points at the profile but counts references to the winding. The
        // profile is a member and must not be freed by itself; releasing the last such pointer
        // frees the whole winding. A view taken earlier keeps showing the old winding after
        // windingk is replaced, so callers have to read calc_node_k again.
        return std::shared_ptr<C::NodeProfile>(winding, &winding->getCalcNodeToProfile());
      },
      setterRefusingNone(cls, set_nodes),
      ("CalculationNode at terminal " + k + " per time step: winding " + k +
       "'s own calc_node_to profile (writes through it change the winding); assigning takes a "
       "profile of time_steps values.")
          .c_str());
  // The composed name and docstring are temporaries, which is enough because pybind11 takes its
  // own copies during the call.
  cls.def_property(("cn_" + k).c_str(), get_cn, set_cn,
                   ("ConnectivityNode at terminal " + k + " (winding " + k + "'s cn_to), or None")
                       .c_str());
  cls.def_property(("winding" + k).c_str(), get_winding, set_winding,
                   ("The Transformer2WFull from the star point to terminal " + k +
                    "; a compiled circuit has it as a branch row.")
                       .c_str());
}

}  // namespace

void registerTransformer3WBindings(py::module_& m) {
  auto cls = modelClass<C, Device>(
      m, "Transformer3W",
      "A three-winding transformer, modelled as three Transformer2WFull windings from a star "
      "point (central_node) to its three terminals. The delta values r12 .. x31 and the rates "
      "are turned into the windings' star values when it is built; add it with "
      "HybridCircuit.addTransformers3w, which adds the star point too.");
  using NodePtr = C::NodePtr;
  using CnPtr = C::CnPtr;
  // pybind11 pairs the 29 parameters with the 29 keywords by position, so both lists must change
  // together. Python gives r and x in turn for each pair of terminals, whereas DeltaValues groups
  // by quantity, with index 0 for terminals 1-2, 1 for 2-3 and 2 for 3-1. For example, r31 and x31
  // arrive as neighbours and land in .r[2] and .x[2]. A node left as None arrives as an empty
  // pointer.
  cls.def(py::init([](std::string uuid, std::string secondary_id, std::string name,
                       uint64_t time_steps, arma::uword active_default,
                       const NodePtr& calc_node_1, const NodePtr& calc_node_2,
                       const NodePtr& calc_node_3, const CnPtr& cn_1, const CnPtr& cn_2,
                       const CnPtr& cn_3, double V1, double V2, double V3, double Vcenter,
                       double r12, double x12, double r23, double x23, double r31, double x31,
                       double rate12, double rate23, double rate31, double contingency_rate12,
                       double contingency_rate23, double contingency_rate31,
                       arma::uword monitor_loading_default,
                       arma::uword monitor_contingency_default) {
            return std::make_shared<C>(
                Transformer3WArgs{.uuid = std::move(uuid),
                                  .secondary_id = std::move(secondary_id),
                                  .name = std::move(name),
                                  .calc_nodes = {calc_node_1, calc_node_2, calc_node_3},
                                  .cns = {cn_1, cn_2, cn_3},
                                  .time_steps = time_steps,
                                  .active_default = active_default,
                                  .monitor_loading_default = monitor_loading_default,
                                  .monitor_contingency_default = monitor_contingency_default},
                C::Voltages{.V1 = V1, .V2 = V2, .V3 = V3, .Vcenter = Vcenter},
                C::DeltaValues{.r = {r12, r23, r31},
                               .x = {x12, x23, x31},
                               .rate = {rate12, rate23, rate31},
                               .contingency_rate = {contingency_rate12, contingency_rate23,
                                                    contingency_rate31}});
          }),
          py::arg("uuid") = "", py::arg("secondary_id") = "", py::arg("name") = "",
          py::arg("time_steps") = 1, py::arg("active_default") = 1,
          py::arg("calc_node_1") = py::none(), py::arg("calc_node_2") = py::none(),
          py::arg("calc_node_3") = py::none(), py::arg("cn_1") = py::none(),
          py::arg("cn_2") = py::none(), py::arg("cn_3") = py::none(), py::arg("V1") = 10.0,
          py::arg("V2") = 10.0, py::arg("V3") = 10.0, py::arg("Vcenter") = 1.0,
          py::arg("r12") = 1e-20, py::arg("x12") = 1e-20, py::arg("r23") = 1e-20,
          py::arg("x23") = 1e-20, py::arg("r31") = 1e-20, py::arg("x31") = 1e-20,
          py::arg("rate12") = 9999, py::arg("rate23") = 9999, py::arg("rate31") = 9999,
          py::arg("contingency_rate12") = 9999, py::arg("contingency_rate23") = 9999,
          py::arg("contingency_rate31") = 9999, py::arg("monitor_loading_default") = 1,
          py::arg("monitor_contingency_default") = 1,
          "uuid, secondary_id, name, time_steps: identity and steps. active_default: in-service "
          "state of the transformer and of each winding at every step. calc_node_k, cn_k: the "
          "nodes of terminal k (or None). V1, V2, V3, Vcenter: nominal voltage of each terminal "
          "and of the star point (kV). r12 .. x31: resistance and reactance measured between "
          "two terminals (p.u. on the system base). rate12 .. contingency_rate31: ratings "
          "between two terminals (MW). monitor_loading_default, monitor_contingency_default: "
          "the windings' monitoring flags (1 or 0).");
  // The constructor gives active_default to the transformer and to its windings, so the two agree
  // only until one is changed. Taking the unit out of service for an analysis means setting active
  // on all three windings.
  defSeries(cls, "active", "Active", &C::getActiveProfile,
            {"In-service state per time step as stored and saved with the transformer (1 or 0). "
             "The analyses read each winding's own `active` (winding1.active ..), which this "
             "property does not change."});
  // Several delta values or voltages can be changed first and carried over with one call. The
  // ratings are not among the values recomputed, so they are changed on the windings.
  cls.def("updateWindings", &C::updateWindings,
          "Recompute the windings' r, x and Vhigh from r12 .. x31 and V1 .. V3 (changing those "
          "properties alone does not change the windings). RuntimeError when a winding is "
          "missing.");
  // All three windings share this node as their from end, so one assignment rewires them together
  // and keeps the star connected.
  cls.def_property("central_node", &C::getCentralNode, &C::setCentralNode,
                   "The CalculationNode of the star point (the windings' from end); setting it "
                   "sets every winding's calc_node_from at every step.");
  cls.def_property("central_node_cn", &C::getCentralNodeCn, &C::setCentralNodeCn,
                   "The ConnectivityNode of the star point; setting it sets every winding's "
                   "cn_from.");
  // The number and the methods must name the same terminal. The setters and getters of the three
  // terminals have identical types, so passing getWinding3 to defTerminal<2> would compile and
  // bind the wrong winding.
  defTerminal<1>(cls, &C::setCalcNode1, &C::getCn1, &C::setCn1, &C::getWinding1,
                 &C::setWinding1);
  defTerminal<2>(cls, &C::setCalcNode2, &C::getCn2, &C::setCn2, &C::getWinding2,
                 &C::setWinding2);
  defTerminal<3>(cls, &C::setCalcNode3, &C::getCn3, &C::setCn3, &C::getWinding3,
                 &C::setWinding3);
  // A new terminal voltage reaches Vhigh of the windings only through updateWindings.
  cls.def_property("V1", &C::getV1, &C::setV1, "Nominal voltage at the terminal 1 (kV)");
  cls.def_property("V2", &C::getV2, &C::setV2, "Nominal voltage at the terminal 2 (kV)");
  cls.def_property("V3", &C::getV3, &C::setV3, "Nominal voltage at the terminal 3 (kV)");
  cls.def_property("Vcenter", &C::getVcenter, &C::setVcenter,
                   "Nominal voltage at the center terminal (kV), 1 kV by default");
  // The delta data, measured from terminal i to terminal j.
  struct Delta {
    // Also read by the loop below as a pattern: one letter for the quantity, then the two terminal
    // digits. A name of another shape would produce a wrong docstring.
    const char* name;
    double (C::*get)() const;
    void (C::*set)(double);
  };
  // Each row pairs a name with its own getter and setter. All rows have the same types, so a
  // mismatched pair would not be caught by the compiler.
  const Delta deltas[] = {{"r12", &C::getR12, &C::setR12}, {"x12", &C::getX12, &C::setX12},
                          {"r23", &C::getR23, &C::setR23}, {"x23", &C::getX23, &C::setX23},
                          {"r31", &C::getR31, &C::setR31}, {"x31", &C::getX31, &C::setX31}};
  for (const Delta& d : deltas) {
    // Any first letter other than r is described as a reactance, which holds for the six names in
    // the table.
    const std::string quantity = d.name[0] == 'r' ? "resistance" : "reactance";
    // For "x23" this reads "Total positive sequence reactance measured in delta from the terminal
    // 2 to the terminal 3". d.name[1] is a single char, appended as the digit itself because the
    // left operand is already a std::string.
    const std::string doc = "Total positive sequence " + quantity +
                            " measured in delta from the terminal " + d.name[1] +
                            " to the terminal " + d.name[2] +
                            " (p.u. on the system base); updateWindings carries it to the "
                            "windings";
    // doc ends with this pass of the loop; the property keeps the copy pybind11 makes.
    cls.def_property(d.name, d.get, d.set, doc.c_str());
  }
}

}  // namespace tarvik::bindings
