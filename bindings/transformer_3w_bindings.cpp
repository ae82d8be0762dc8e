#include <memory>
#include <string>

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
  const std::string k = std::to_string(K);
  // The terminal's node profile is the winding's own: the view shares ownership of the winding,
  // so it stays valid after the transformer is given another winding.
  cls.def_property(
      ("calc_node_" + k).c_str(),
      [](C& self) {
        self.requireWinding(K);
        const C::WindingPtr winding = self.getWindings()[K - 1];
        return std::shared_ptr<C::NodeProfile>(winding, &winding->getCalcNodeToProfile());
      },
      setterRefusingNone(cls, set_nodes), ("Calculation node at the terminal " + k).c_str());
  cls.def_property(("cn_" + k).c_str(), get_cn, set_cn,
                   ("Connectivity node at the terminal " + k).c_str());
  cls.def_property(("winding" + k).c_str(), get_winding, set_winding,
                   ("Transformer2WFull connected from the center node to the terminal " + k)
                       .c_str());
}

}  // namespace

void registerTransformer3WBindings(py::module_& m) {
  auto cls = modelClass<C, Device>(m, "Transformer3W");
  using NodePtr = C::NodePtr;
  using CnPtr = C::CnPtr;
  cls.def(py::init<std::string, std::string, std::string, uint64_t, arma::uword, const NodePtr&,
                   const NodePtr&, const NodePtr&, const CnPtr&, const CnPtr&, const CnPtr&,
                   double, double, double, double, double, double, double, double, double,
                   double, double, double, double, double, double, double, arma::uword,
                   arma::uword>(),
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
          py::arg("monitor_contingency_default") = 1);
  defSeries(cls, "active", "Active", &C::getActiveProfile, {"Array of all windings status"});
  cls.def("updateWindings", &C::updateWindings, "Update internal winding objects");
  cls.def_property("central_node", &C::getCentralNode, &C::setCentralNode,
                   "Calculation node at the center terminal");
  cls.def_property("central_node_cn", &C::getCentralNodeCn, &C::setCentralNodeCn,
                   "Connectivity node at the center terminal");
  defTerminal<1>(cls, &C::setCalcNode1, &C::getCn1, &C::setCn1, &C::getWinding1,
                 &C::setWinding1);
  defTerminal<2>(cls, &C::setCalcNode2, &C::getCn2, &C::setCn2, &C::getWinding2,
                 &C::setWinding2);
  defTerminal<3>(cls, &C::setCalcNode3, &C::getCn3, &C::setCn3, &C::getWinding3,
                 &C::setWinding3);
  cls.def_property("V1", &C::getV1, &C::setV1, "Nominal voltage at the terminal 1 (kV)");
  cls.def_property("V2", &C::getV2, &C::setV2, "Nominal voltage at the terminal 2 (kV)");
  cls.def_property("V3", &C::getV3, &C::setV3, "Nominal voltage at the terminal 3 (kV)");
  cls.def_property("Vcenter", &C::getVcenter, &C::setVcenter,
                   "Nominal voltage at the center terminal (kV), 1 kV by default");
  // The delta data, measured from terminal i to terminal j.
  struct Delta {
    const char* name;
    double (C::*get)() const;
    void (C::*set)(double);
  };
  const Delta deltas[] = {{"r12", &C::getR12, &C::setR12}, {"x12", &C::getX12, &C::setX12},
                          {"r23", &C::getR23, &C::setR23}, {"x23", &C::getX23, &C::setX23},
                          {"r31", &C::getR31, &C::setR31}, {"x31", &C::getX31, &C::setX31}};
  for (const Delta& d : deltas) {
    const std::string quantity = d.name[0] == 'r' ? "resistance" : "reactance";
    const std::string doc = "Total positive sequence " + quantity +
                            " measured in delta from the terminal " + d.name[1] +
                            " to the terminal " + d.name[2];
    cls.def_property(d.name, d.get, d.set, doc.c_str());
  }
}

}  // namespace tarvik::bindings
