// The documents of the branch devices, the transformers and the converters.
#include "io/codec/document_classes.h"
#include "io/codec/member_macros.h"
#include "model/ac_dc_converter.h"
#include "model/ac_line.h"
#include "model/calculation_node.h"
#include "model/circuit_breaker.h"
#include "model/connectivity_node.h"
#include "model/dc_line.h"
#include "model/hvdc_line.h"
#include "model/series_reactance.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "model/transformer_3w.h"
#include "model/upfc.h"

namespace tarvik {
namespace {

// [{"latitude":..,"longitude":..,"altitude":..}, ...]; a missing member reads as 0.
DocumentMember<BranchDevice> locationsMember() {
  using C = BranchDevice;
  // The reader below captures this string by copy, because the returned member outlives this
  // function and a reference to the local would dangle. The same text serves as the member's key
  // and as the name in its errors.
  const std::string key = "locations";
  return {key,
          [](JsonWriter& w, const C& o) {
            w.startArray();
            for (const auto& point : o.getLocations()) {
              w.startObject();
              w.writeDouble("latitude", point->getLatitude());
              w.writeDouble("longitude", point->getLongitude());
              w.writeDouble("altitude", point->getAltitude());
              w.endObject();
            }
            w.endArray();
          },
          [key](const rapidjson::Value& v, C& o, const ModelLoadContext&) {
            if (!v.IsArray()) throw DocumentMemberError(key, "not an array");
            // The points are gathered in a local vector and reach the device only when the whole
            // array has been read. An error at the third of five locations therefore leaves the
            // device's previous list as it was, not half replaced.
            std::vector<Location> points;
            points.reserve(v.Size());
            for (const auto& element : v.GetArray()) {
              // A null or a bare number among the elements stops the read; only a missing
              // coordinate inside an object is tolerated.
              if (!element.IsObject()) throw DocumentMemberError(key, "a location is not an object");
              // Captures by reference, which holds because it is called only within this
              // iteration, while element is alive. The element {"latitude":40.5} becomes the point
              // (40.5, 0, 0). A coordinate that is present goes through readNumberMember under the
              // key of the whole list, not under its own name.
              auto coordinate = [&](const char* name) {
                auto it = element.FindMember(name);
                return it == element.MemberEnd() ? 0.0 : readNumberMember(it->value, key);
              };
              points.emplace_back(coordinate("latitude"), coordinate("longitude"),
                                  coordinate("altitude"));
            }
            // Replaces the list as a whole; an empty array in the document sets an empty list.
            o.setLocations(points);
          }};
}

// The writing half of the two phase connection members, paired there with
// stringToPhasesConnection. The two functions must agree on the text of a connection, or a saved
// value does not come back as the same one.
std::string phaseText(PhasesConnection connection) { return phasesConnectionToString(connection); }

}  // namespace

DocumentMembers<BranchDevice> DocumentClass<BranchDevice>::own() {
  using C = BranchDevice;
  using M = ModelLoadContext;
  // The connectivity nodes are references looked up among the context's connectivity_nodes, so
  // those nodes have to be in the context before a branch is read. The subclasses' lists below do
  // not repeat these keys.
  return {
      referenceMember<C>("cn_from", &C::getCnFrom, &C::setCnFrom, &M::connectivity_nodes),
      referenceMember<C>("cn_to", &C::getCnTo, &C::setCnTo, &M::connectivity_nodes),
      TARVIK_PROFILE("calc_node_from", NodeProfilePtr, CalcNodeFrom),
      TARVIK_PROFILE("calc_node_to", NodeProfilePtr, CalcNodeTo),
      TARVIK_UNSIGNEDS("active", Active),
      TARVIK_DOUBLES("rates", Rates),
      TARVIK_DOUBLES("contingency_rates", Contingencyrates),
      TARVIK_UNSIGNEDS("monitor_loading", Monitorloading),
      TARVIK_UNSIGNEDS("contingency_enabled", Contingencyenabled),
      enumMember<C>("phase_connection_from", &C::getPhaseConnectionFrom,
                    &C::setPhaseConnectionFrom, &phaseText, &stringToPhasesConnection),
      enumMember<C>("phase_connection_to", &C::getPhaseConnectionTo, &C::setPhaseConnectionTo,
                    &phaseText, &stringToPhasesConnection),
      TARVIK_DOUBLES("overload_cost", OverloadCost),
      locationsMember(),
  };
}

// An empty list, as a breaker adds no key of its own.
DocumentMembers<CircuitBreaker> DocumentClass<CircuitBreaker>::own() { return {}; }

DocumentMembers<DcLine> DocumentClass<DcLine>::own() {
  using C = DcLine;
  // The key and the accessor are separate arguments and need not match: thermal_constant is held
  // by Alpha. Renaming an accessor leaves the format alone, while changing a key cuts the link to
  // values already saved under it.
  return {
      TARVIK_DOUBLES("r", R),
      TARVIK_NUMBER("r_base", RBase),
      TARVIK_NUMBER("thermal_constant", Alpha),
      TARVIK_NUMBER("length", Length),
  };
}

DocumentMembers<AcLine> DocumentClass<AcLine>::own() {
  using C = AcLine;
  // The values with suffix 0 and 2 have keys of their own and are not derived from x and b here,
  // so a changed x in a document leaves x0 and x2 as they are.
  return {TARVIK_NUMBER("x", X),   TARVIK_NUMBER("b", B),   TARVIK_NUMBER("r0", R0),
          TARVIK_NUMBER("x0", X0), TARVIK_NUMBER("b0", B0), TARVIK_NUMBER("r2", R2),
          TARVIK_NUMBER("x2", X2), TARVIK_NUMBER("b2", B2),
          // Files before it have lines that take their nodes' ratio (false).
          boolMember<C>("per_unit_pi", &C::getPerUnitPi, &C::setPerUnitPi)};
}

DocumentMembers<HvdcLine> DocumentClass<HvdcLine>::own() {
  using C = HvdcLine;
  // The key is control_modes here, but control_mode in the transformer, converter and Upfc lists,
  // and its values are HvdcControlMode instead of BranchControlModes. Code that handles both kinds
  // of device cannot share one key.
  return {
      TARVIK_DOUBLES("Pset", Pset),
      TARVIK_DOUBLES("Vf", Vf),
      TARVIK_DOUBLES("Vt", Vt),
      TARVIK_DOUBLES("r", R),
      TARVIK_DOUBLES("angle_droop", AngleDroop),
      TARVIK_NUMBER("length", Length),
      TARVIK_NUMBER("min_firing_angle_f", MinFiringAngleF),
      TARVIK_NUMBER("max_firing_angle_f", MaxFiringAngleF),
      TARVIK_NUMBER("min_firing_angle_t", MinFiringAngleT),
      TARVIK_NUMBER("max_firing_angle_t", MaxFiringAngleT),
      TARVIK_PROFILE("control_modes", HvdcControlMode, ControlMode),
      // Kept so that a reopened link keeps its dispatch state; older files lack it (1).
      TARVIK_UNSIGNEDS("dispatchable", Dispatchable),
  };
}

DocumentMembers<SeriesReactance> DocumentClass<SeriesReactance>::own() {
  using C = SeriesReactance;
  // Here r is a single number, while DcLine and HvdcLine store the same key through
  // TARVIK_DOUBLES. The form of a value depends on the class, not on its key alone.
  return {TARVIK_NUMBER("r", R),   TARVIK_NUMBER("r0", R0), TARVIK_NUMBER("r2", R2),
          TARVIK_NUMBER("x", X),   TARVIK_NUMBER("x0", X0), TARVIK_NUMBER("x2", X2)};
}

DocumentMembers<Transformer2W> DocumentClass<Transformer2W>::own() {
  using C = Transformer2W;
  // The magnetizing pair is stored beside g and b, not added to them, so the two pairs stay apart
  // through a save and a load.
  return {TARVIK_NUMBER("V_high", VHigh), TARVIK_NUMBER("V_low", VLow), TARVIK_NUMBER("g", G),
          TARVIK_NUMBER("g0", G0),        TARVIK_NUMBER("g2", G2),      TARVIK_NUMBER("b", B),
          TARVIK_NUMBER("b0", B0),        TARVIK_NUMBER("b2", B2),
          // Files before it have none (0).
          TARVIK_NUMBER("magnetizing_g", MagnetizingG), TARVIK_NUMBER("magnetizing_b", MagnetizingB)};
}

DocumentMembers<Transformer2WFull> DocumentClass<Transformer2WFull>::own() {
  using C = Transformer2WFull;
  // These five keys are the union of the next two lists: the phase shifter has three, the voltage
  // regulator three, and control_mode is common to both (3 + 3 - 1 = 5). A change to the form of a
  // shared key has to be made in each list that holds it.
  return {
      TARVIK_LIMITED_DOUBLES("tap_phase", TapPhase),
      TARVIK_LIMITED_DOUBLES("tap_module", TapModule),
      TARVIK_DOUBLES("Vfset", Vfset),
      TARVIK_DOUBLES("Pfset", Pfset),
      TARVIK_PROFILE("control_mode", BranchControlModes, ControlMode),
  };
}

DocumentMembers<Transformer2WPhaseShifter> DocumentClass<Transformer2WPhaseShifter>::own() {
  using C = Transformer2WPhaseShifter;
  // The phase half of the full transformer's list: the tap angle and the power set point, with
  // neither tap_module nor Vfset.
  return {
      TARVIK_LIMITED_DOUBLES("tap_phase", TapPhase),
      TARVIK_DOUBLES("Pfset", Pfset),
      TARVIK_PROFILE("control_mode", BranchControlModes, ControlMode),
  };
}

DocumentMembers<Transformer2WVoltageRegulator>
DocumentClass<Transformer2WVoltageRegulator>::own() {
  using C = Transformer2WVoltageRegulator;
  // The module half of that list. The key Vfset is the full transformer's, but the accessors
  // behind it are named Vmfset in this class, so the key must not be changed to follow them.
  return {
      TARVIK_LIMITED_DOUBLES("tap_module", TapModule),
      TARVIK_DOUBLES("Vfset", Vmfset),
      TARVIK_PROFILE("control_mode", BranchControlModes, ControlMode),
  };
}

DocumentMembers<AcDcConverter> DocumentClass<AcDcConverter>::own() {
  using C = AcDcConverter;
  // The set points have an underscore in their keys (Pdc_set, Vac_set), unlike Vfset and Pfset in
  // the transformer lists. The taps and beq use the limited form, the set points the plain one.
  return {
      TARVIK_SEQUENCE_RX,
      TARVIK_NUMBER("g", G),
      TARVIK_NUMBER("b", B),
      TARVIK_NUMBER("g0", G0),
      TARVIK_NUMBER("b0", B0),
      TARVIK_NUMBER("g2", G2),
      TARVIK_NUMBER("b2", B2),
      TARVIK_LIMITED_DOUBLES("beq", Beq),
      TARVIK_NUMBER("alpha1", Alpha1),
      TARVIK_NUMBER("alpha2", Alpha2),
      TARVIK_NUMBER("alpha3", Alpha3),
      TARVIK_NUMBER("g0sw", G0sw),
      TARVIK_NUMBER("k", K),
      TARVIK_NUMBER("k_droop", KDroop),
      TARVIK_DOUBLES("Pdc_set", PdcSet),
      TARVIK_DOUBLES("Qac_set", QacSet),
      TARVIK_DOUBLES("Vac_set", VacSet),
      TARVIK_DOUBLES("Vdc_set", VdcSet),
      TARVIK_LIMITED_DOUBLES("tap_phase", TapPhase),
      TARVIK_LIMITED_DOUBLES("tap_module", TapModule),
      TARVIK_PROFILE("control_mode", BranchControlModes, ControlMode),
  };
}

DocumentMembers<Upfc> DocumentClass<Upfc>::own() {
  using C = Upfc;
  // The bounds vf_min and vf_max are single numbers and separate members; they are not stored with
  // Vfset, which uses the plain form without limits.
  return {
      TARVIK_NUMBER("r", R),
      TARVIK_NUMBER("x", X),
      TARVIK_NUMBER("g", G),
      TARVIK_NUMBER("b", B),
      TARVIK_NUMBER("r0", R0),
      TARVIK_NUMBER("x0", X0),
      TARVIK_NUMBER("g0", G0),
      TARVIK_NUMBER("b0", B0),
      TARVIK_NUMBER("r2", R2),
      TARVIK_NUMBER("x2", X2),
      TARVIK_NUMBER("g2", G2),
      TARVIK_NUMBER("b2", B2),
      TARVIK_NUMBER("bridge_max_power_transfer", BridgeMaxPowerTransfer),
      TARVIK_LIMITED_DOUBLES("tap_phase", TapPhase),
      TARVIK_LIMITED_DOUBLES("tap_module", TapModule),
      TARVIK_DOUBLES("Vfset", Vfset),
      TARVIK_NUMBER("vf_min", VfMin),
      TARVIK_NUMBER("vf_max", VfMax),
      TARVIK_LIMITED_DOUBLES("beq", Beq),
      TARVIK_DOUBLES("Ptset", Ptset),
      TARVIK_DOUBLES("Qtset", Qtset),
      TARVIK_PROFILE("control_mode", BranchControlModes, ControlMode),
  };
}

DocumentMembers<Transformer3W> DocumentClass<Transformer3W>::own() {
  using C = Transformer3W;
  using M = ModelLoadContext;
  using NodeProfile = Profile<NodeProfilePtr>;
  // The star point is two references into different collections of the context: central_node among
  // the calculation nodes, central_node_cn among the connectivity nodes. The windings have no key
  // here; rebuildTransformer3WWindings makes them from these values after the read. The getters of
  // the calc_node members return references, so the accessors they call must not return
  // temporaries.
  return {
      referenceMember<C>("central_node", &C::getCentralNode, &C::setCentralNode,
                         &M::calculation_nodes),
      referenceMember<C>("central_node_cn", &C::getCentralNodeCn, &C::setCentralNodeCn,
                         &M::connectivity_nodes),
      TARVIK_UNSIGNEDS("active", Active),
      TARVIK_NUMBER("V1", V1),
      TARVIK_NUMBER("V2", V2),
      TARVIK_NUMBER("V3", V3),
      TARVIK_NUMBER("Vcenter", Vcenter),
      TARVIK_NUMBER("r12", R12),
      TARVIK_NUMBER("r23", R23),
      TARVIK_NUMBER("r31", R31),
      TARVIK_NUMBER("x12", X12),
      TARVIK_NUMBER("x23", X23),
      TARVIK_NUMBER("x31", X31),
      TARVIK_NUMBER("rate12", Rate12),
      TARVIK_NUMBER("rate23", Rate23),
      TARVIK_NUMBER("rate31", Rate31),
      TARVIK_NUMBER("contingency_rate12", ContingencyRate12),
      TARVIK_NUMBER("contingency_rate23", ContingencyRate23),
      TARVIK_NUMBER("contingency_rate31", ContingencyRate31),
      // The terminals: the to sides of the windings.
      referenceMember<C>("cn_1", &C::getCn1, &C::setCn1, &M::connectivity_nodes),
      referenceMember<C>("cn_2", &C::getCn2, &C::setCn2, &M::connectivity_nodes),
      referenceMember<C>("cn_3", &C::getCn3, &C::setCn3, &M::connectivity_nodes),
      profileMember<C, NodeProfilePtr>(
          "calc_node_1", [](const C& o) -> const NodeProfile& { return o.getCalcNode1(); },
          [](C& o, const NodeProfile& p) { o.setCalcNode1(p); }),
      profileMember<C, NodeProfilePtr>(
          "calc_node_2", [](const C& o) -> const NodeProfile& { return o.getCalcNode2(); },
          [](C& o, const NodeProfile& p) { o.setCalcNode2(p); }),
      profileMember<C, NodeProfilePtr>(
          "calc_node_3", [](const C& o) -> const NodeProfile& { return o.getCalcNode3(); },
          [](C& o, const NodeProfile& p) { o.setCalcNode3(p); }),
  };
}

// Gives a transformer that has just been read its three windings, by constructing a second
// transformer from the same values and taking over the windings of that one. The terminals, time
// steps, voltages and impedances must all have been read before, since the construction uses them.
void rebuildTransformer3WWindings(Transformer3W& transformer) {
  const Transformer3W& t = transformer;
  // The full construction from the read values: star impedances and ratings, the terminals' and
  // the star point's voltages; then the read star point, terminals and state.
  Transformer3W built(Transformer3WArgs{.cns = {t.getCn1(), t.getCn2(), t.getCn3()},
                                        .time_steps = t.getTimeSteps()},
                      t.getVoltages(), t.getDeltaValues());
  // The order matters: index 0 belongs to terminal 1, index 1 to terminal 2 and index 2 to
  // terminal 3, here and in the setters below.
  const std::vector<Transformer3W::WindingPtr> windings = built.getWindings();
  // The construction was given connectivity nodes only, so the calculation node profiles have to
  // be carried over to the to sides separately.
  windings[0]->setCalcNodeTo(t.getCalcNode1());
  windings[1]->setCalcNodeTo(t.getCalcNode2());
  windings[2]->setCalcNodeTo(t.getCalcNode3());
  // One profile for all three: the windings follow the state of the transformer as a whole.
  for (const auto& winding : windings) winding->setActive(t.getActiveProfile());
  transformer.setWinding1(windings[0]);
  transformer.setWinding2(windings[1]);
  transformer.setWinding3(windings[2]);
  // The transformer has these nodes already, but they are set again after the windings, so that
  // the setters run with the new windings in place. The temporary pointer keeps the setter from
  // receiving a reference to the very member it replaces.
  transformer.setCentralNode(Transformer3W::NodePtr(t.getCentralNode()));
  transformer.setCentralNodeCn(Transformer3W::CnPtr(t.getCentralNodeCn()));
}

}  // namespace tarvik
