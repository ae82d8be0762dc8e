/*
 * Binds the series reactance, the plain two-winding transformer and its three controlled kinds.
 * Python passes one flat argument list; the templates here gather its numbers into voltage,
 * impedance and admittance blocks and hand them to a small lambda that constructs the chosen kind.
 * The keyword tuples are joined separately, so their order must match the C++ parameters: branch,
 * transformer, then the kind's own. Bases have to be registered before derived classes:
 * SeriesReactance, then Transformer2W, then the controlled kinds.
 */
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "branch_bindings.h"
#include "model/series_reactance.h"
#include "model/transformer_2w.h"
#include "model/transformer_2w_full.h"
#include "model/transformer_2w_phase_shifter.h"
#include "model/transformer_2w_voltage_regulator.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// The impedance arguments every two-winding transformer takes after the branch ones.
constexpr const char* kTransformerArgsDoc =
    "Vhigh, Vlow: nominal voltage of the high and low voltage winding (kV). r, x, g, b and "
    "their zero (0) and negative (2) sequence values: series resistance and reactance, shunt "
    "conductance and susceptance (p.u. on the system base).";

// The winding voltages and sequence values of a two-winding transformer.
struct TransformerBlocks {
  // Nominal winding voltages in kV, while the two blocks below are in p.u. on the system base.
  Transformer2W::Voltages voltages;
  // Series r and x of the positive, zero and negative sequence, in that order.
  SeriesImpedances impedances;
  // Shunt g and b in the same sequence order as the impedances.
  ShuntAdmittances admittances;
};

// The Python constructor of a two-winding transformer kind: the branch arguments, Vhigh, Vlow,
// then r, x, g, b of the positive, zero and negative sequence, then the kind's own arguments.
// pack takes the BranchArgs, the TransformerBlocks and the kind's own arguments.
template <typename Signature>
struct TransformerInit;

// Matches the type of a lambda's const call operator and deduces Own from whatever follows the
// first two parameters. The match is exact: BranchArgs by value, the blocks by const reference,
// and no mutable or noexcept. Anything else falls to the primary template, which has no
// definition, and fails to compile. For singleTapInit, Own is three doubles.
template <typename Lambda, typename Result, typename... Own>
struct TransformerInit<Result (Lambda::*)(BranchArgs, const TransformerBlocks&, Own...) const> {
  template <typename Pack>
  static auto make(Pack pack) {
    // pack is captured by value because the bound constructor outlives this call; a reference
    // would dangle once registration returns. Own is spelled out after the fourteen transformer
    // doubles, which gives the wrapper a concrete signature instead of a generic one. With
    // singleTapInit that makes seventeen doubles after the branch arguments.
    return branchInit([pack](BranchArgs branch, double Vhigh, double Vlow, double r, double x,
                             double g, double b, double r0, double x0, double g0, double b0,
                             double r2, double x2, double g2, double b2, Own... own) {
      // Python lists the values by sequence (r, x, g, b, then r0, x0, g0, b0, then r2, x2, g2,
      // b2), while the blocks group them by quantity. They are all doubles, so a swapped pair
      // would still compile and only show up as wrong results. For example, the ninth and tenth
      // numbers, g0 and b0, become the third and fourth arguments of ShuntAdmittances.
      return pack(std::move(branch),
                  TransformerBlocks{{.V_high = Vhigh, .V_low = Vlow},
                                    SeriesImpedances(r, x, r0, x0, r2, x2),
                                    ShuntAdmittances(g, b, g0, b0, g2, b2)},
                  std::move(own)...);
    });
  }
};

template <typename Pack>
auto transformerInit(Pack pack) {
  // Taking the address of operator() works only if it is neither overloaded nor a template, so a
  // lambda with auto parameters cannot be passed here.
  return TransformerInit<decltype(&Pack::operator())>::make(std::move(pack));
}

// The keywords of Vhigh, Vlow and the sequence values of a two-winding transformer.
auto transformerArgs() {
  // These fourteen keywords must stay in the parameter order of TransformerInit::make, because
  // pybind11 pairs them by position. The tiny defaults are not zero: an impedance of 1e-20 +
  // j1e-20 still has a finite admittance, of magnitude about 7.1e19 p.u., where 0 would mean a
  // division by zero. Vhigh and Vlow default to a Python int, which is converted to double at the
  // call.
  return std::make_tuple(py::arg("Vhigh") = 10, py::arg("Vlow") = 10, py::arg("r") = 1e-20,
                         py::arg("x") = 1e-20, py::arg("g") = 1e-20, py::arg("b") = 1e-20,
                         py::arg("r0") = 1e-20, py::arg("x0") = 1e-20, py::arg("g0") = 1e-20,
                         py::arg("b0") = 1e-20, py::arg("r2") = 1e-20, py::arg("x2") = 1e-20,
                         py::arg("g2") = 1e-20, py::arg("b2") = 1e-20);
}

// Constructor of a controlled transformer: the branch and transformer arguments, then the taps
// and their limits (keywords own_args). The control mode starts Fixed, the set points at their
// defaults; both phase connections are GroundedStar.
template <typename T, typename Init, typename... OwnArgs>
void defControlledInit(ModelClass<T, Transformer2W>& cls, Init&& init,
                       const std::tuple<OwnArgs...>& own_args, const char* own_doc) {
  // own_args goes last, just as Own does in the lambda. The joined docstring is a temporary that
  // lives until the end of this statement, which is enough because pybind11 copies the text when
  // it registers a function.
  defInit(cls, std::forward<Init>(init), std::tuple_cat(branchArgs(), transformerArgs(), own_args),
          (std::string(kTransformerArgsDoc) + " " + own_doc +
           " The control mode starts Fixed; both windings are GroundedStar.")
              .c_str());
}

// The constructor of a transformer with one controlled tap: the tap and its limits.
template <typename T>
auto singleTapInit() {
  // Serves both single-control kinds, so T::Values needs members tap, tap_min and tap_max,
  // declared in that order as designated initialisers demand. What they mean depends on T and on
  // the keywords passed next to it: for the phase shifter, phase=0.1 arrives as tap = 0.1 and is
  // an angle in rad, whereas for the regulator tap is a p.u. module.
  return transformerInit([](BranchArgs branch, const TransformerBlocks& blocks, double tap,
                            double tap_min, double tap_max) {
    return std::make_shared<T>(
        std::move(branch), blocks.voltages, blocks.impedances, blocks.admittances,
        typename T::Values{.tap = tap, .tap_min = tap_min, .tap_max = tap_max});
  });
}

// The control-mode profile with its per-step members. Reading gives the device's own profile or a
// copy, as `read` says.
template <typename T>
void defControlMode(ModelClass<T, Transformer2W>& cls, ProfileRead read) {
  // With ProfileRead::View, a change made to the returned profile reaches the device. With
  // ProfileRead::Copy it stays in the copy, so the same Python code can behave differently from
  // one kind to another.
  defProfile(cls, "control_mode", &T::getControlModeProfile,
             "What the transformer controls per time step (BranchControlModes; Fixed for none)",
             read);
  defSeriesAt(cls, "ControlMode", &T::getControlModeProfile, {}, "control_mode");
}

}  // namespace

void registerSeriesReactanceBindings(py::module_& m) {
  using C = SeriesReactance;
  auto cls = modelClass<C, BranchDevice>(
      m, "SeriesReactance",
      "A series impedance between two nodes (no shunt part), per sequence in p.u. on the system "
      "base; the base of the two-winding transformers.");
  // With no shunt values in between, the six numbers go to SeriesImpedances in the order Python
  // gives them, so no regrouping is needed as for transformers.
  defInit(cls,
          branchInit([](BranchArgs branch, double r, double x, double r0, double x0, double r2,
                        double x2) {
            return std::make_shared<C>(std::move(branch), SeriesImpedances(r, x, r0, x0, r2, x2));
          }),
          std::tuple_cat(branchArgs(),
                         std::make_tuple(py::arg("r") = 1e-20, py::arg("x") = 1e-20,
                                         py::arg("r0") = 1e-20, py::arg("x0") = 1e-20,
                                         py::arg("r2") = 1e-20, py::arg("x2") = 1e-20)),
          "r, x and their zero (0) and negative (2) sequence values: series resistance and "
          "reactance (p.u. on the system base).");
  // Transformer2W names this class as its base and adds only the admittances itself.
  defSequenceImpedances(cls);
}

void registerTransformer2WBindings(py::module_& m) {
  using C = Transformer2W;
  auto cls = modelClass<C, SeriesReactance>(
      m, "Transformer2W",
      "A two-winding transformer without control: series impedance and magnetising shunt per "
      "sequence (p.u. on the system base). The ratio of its end nodes' nominal voltages acts as "
      "a fixed tap. Its controlled kinds are Transformer2WVoltageRegulator, "
      "Transformer2WPhaseShifter and Transformer2WFull.");
  // Only this kind takes the winding connections as arguments. By default it is Delta to
  // GroundedStar, while the controlled kinds start GroundedStar at both ends, so exchanging one
  // kind for another also changes the connections unless they are set. The enum defaults become
  // Python objects while the keywords are built, so PhasesConnection has to be registered before
  // this runs.
  defInit(cls,
          transformerInit([](BranchArgs branch, const TransformerBlocks& blocks,
                             PhasesConnection wcf, PhasesConnection wct) {
            // The connections travel inside the branch arguments, so both must be written before
            // branch is moved into the constructor.
            branch.phase_connection_from = wcf;
            branch.phase_connection_to = wct;
            return std::make_shared<C>(std::move(branch), blocks.voltages, blocks.impedances,
                                       blocks.admittances);
          }),
          std::tuple_cat(branchArgs(), transformerArgs(),
                         std::make_tuple(required("wcf") = PhasesConnection::Delta,
                                         required("wct") = PhasesConnection::GroundedStar)),
          (std::string(kTransformerArgsDoc) +
           " wcf, wct: winding connection at the from and to end (PhasesConnection).")
              .c_str());
  cls.def_property("Vhigh", &C::getVHigh, &C::setVHigh, "Transformer nominal high voltage (kV)");
  cls.def_property("Vlow", &C::getVLow, &C::setVLow, "Transformer nominal low voltage (kV)");
  cls.def_property("magnetizing_g", &C::getMagnetizingG, &C::setMagnetizingG,
                   "Magnetising conductance wholly at the from node, outside the ratio (p.u. on "
                   "the system base; positive and negative sequence), in and out of service with "
                   "the transformer. The RAW import puts PSS/E's MAG1 here. 0 by default; `g` is "
                   "split over both ends instead.");
  cls.def_property("magnetizing_b", &C::getMagnetizingB, &C::setMagnetizingB,
                   "Magnetising susceptance at the from node, as `magnetizing_g` (p.u.).");
  defSequenceAdmittances(cls);
  // The step 0 rating and both winding voltages feed the calculation, so they have to be set
  // before the call. The default GR_hv1 of 0.5 puts half of the impedance on each side. The five
  // test values have no default and must be passed.
  cls.def("fill_design_properties", &C::fillDesignProperties, py::arg("Pcu"), py::arg("Pfe"),
          py::arg("I0"), py::arg("Vsc"), py::arg("Sbase"), py::arg("GR_hv1") = 0.5,
          "Set r, x, g and b from test data: copper losses Pcu (kW), iron losses Pfe (kW), "
          "no-load current I0 (%), short-circuit voltage Vsc (%), system base Sbase (MVA). The "
          "rating at step 0 is the machine base (MVA); GR_hv1 is the share of the impedance on "
          "the high voltage side. ValueError, before anything changes, for a non-positive rate, "
          "Sbase or winding voltage, or a non-finite value.");
}

void registerTransformer2WVoltageRegulatorBindings(py::module_& m) {
  using C = Transformer2WVoltageRegulator;
  auto cls = modelClass<C, Transformer2W>(
      m, "Transformer2WVoltageRegulator",
      "A two-winding transformer whose tap module can hold a voltage (control_mode, Vmfset).");
  // The tap module defaults to 1: a module of 1e-20 would put 1e40 into the admittances.
  defControlledInit(
      cls, singleTapInit<C>(),
      std::make_tuple(py::arg("tap") = 1.0, py::arg("tap_min") = 1e-20,
                      py::arg("tap_max") = 1e-20),
      "tap: tap module at every step (p.u.); tap_min, tap_max: its range. Vmfset starts at 1 "
      "p.u.");
  // The constructor keyword and the property are both called tap, but the limits differ: the
  // keywords tap_min and tap_max correspond to the properties tap_module_min and tap_module_max.
  defSeries(cls, "tap", "TapModule", &C::getTapModuleProfile,
            {"Tap module (off-nominal ratio) per time step (p.u.)"});
  cls.def_property("tap_module_max", &C::getTapModuleMax, &C::setTapModuleMax,
                   "Maximum tap module (p.u.)");
  cls.def_property("tap_module_min", &C::getTapModuleMin, &C::setTapModuleMin,
                   "Minimum tap module (p.u.)");
  // Having a set point does not switch control on. The mode starts Fixed, so control_mode has to
  // be changed for the steps where this voltage is to be held.
  defSeries(cls, "Vmfset", "Vmfset", &C::getVmfsetProfile,
            {"Voltage magnitude set point per time step (p.u.), held while control_mode says "
             "so"});
  defControlMode(cls, ProfileRead::View);
}

void registerTransformer2WPhaseShifterBindings(py::module_& m) {
  using C = Transformer2WPhaseShifter;
  auto cls = modelClass<C, Transformer2W>(
      m, "Transformer2WPhaseShifter",
      "A two-winding transformer whose phase shift can hold an active power flow (control_mode, "
      "Pfset).");
  defControlledInit(
      cls, singleTapInit<C>(),
      std::make_tuple(py::arg("phase") = 0, py::arg("phase_min") = 1e-20,
                      py::arg("phase_max") = 1e-20),
      "phase: phase shift at every step (rad); phase_min, phase_max: its range. Pfset starts "
      "at 0 MW.");
  // The keyword phase fills this profile, giving every step the same angle; phase_min and
  // phase_max correspond to tap_phase_min and tap_phase_max. An angle of 30 degrees is entered as
  // 0.5236.
  defSeries(cls, "tap_phase", "TapPhase", &C::getTapPhaseProfile,
            {"Phase shift of the tap per time step (rad)"});
  cls.def_property("tap_phase_max", &C::getTapPhaseMax, &C::setTapPhaseMax,
                   "Maximum phase shift (rad)");
  cls.def_property("tap_phase_min", &C::getTapPhaseMin, &C::setTapPhaseMin,
                   "Minimum phase shift (rad)");
  // In MW, unlike the p.u. quantities around it, and measured at the from end, so swapping the end
  // nodes changes which side the set point refers to.
  defSeries(cls, "Pfset", "Pfset", &C::getPfsetProfile,
            {"Active power set point at the from end per time step (MW), held while "
             "control_mode says so"});
  defControlMode(cls, ProfileRead::View);
}

void registerTransformer2WFullBindings(py::module_& m) {
  using C = Transformer2WFull;
  auto cls = modelClass<C, Transformer2W>(
      m, "Transformer2WFull",
      "A two-winding transformer with both a tap module and a phase shift, able to hold a "
      "voltage or a power flow (control_mode, Vmfset, Pfset). The windings of a Transformer3W "
      "are of this kind.");
  // Two controlled quantities do not fit singleTapInit, so this kind has its own lambda with six
  // doubles: phase and its range, then tap and its range. The keywords below follow the same
  // order.
  defControlledInit(
      cls,
      transformerInit([](BranchArgs branch, const TransformerBlocks& blocks, double phase,
                         double phase_min, double phase_max, double tap, double tap_min,
                         double tap_max) {
        // The limits and the starting values go into separate objects. With phase=0.1,
        // phase_min=-0.5, phase_max=0.5, tap=1.02, tap_min=0.9 and tap_max=1.1, the limits are
        // built from (-0.5, 0.5, 0.9, 1.1) and the values are 0.1 rad and 1.02 p.u.
        return std::make_shared<C>(std::move(branch), blocks.voltages, blocks.impedances,
                                   blocks.admittances,
                                   TapLimits(phase_min, phase_max, tap_min, tap_max),
                                   C::Values{.tap_phase = phase, .tap_module = tap});
      }),
      std::make_tuple(py::arg("phase") = 0, py::arg("phase_min") = 1e-20,
                      py::arg("phase_max") = 1e-20, py::arg("tap") = 1.0,
                      py::arg("tap_min") = 1e-20, py::arg("tap_max") = 1e-20),
      "phase: phase shift at every step (rad); tap: tap module at every step (p.u.); the "
      "_min and _max arguments give their ranges. Pfset starts at 0 MW, Vmfset at 1 p.u.");
  defPhaseAndTapModule(cls);
  // The property is Vmfset as on the regulator, but the second name and the getter here use Vfset,
  // so code shared between the two kinds cannot assume the same C++ getter name.
  defSeries(cls, "Vmfset", "Vfset", &C::getVfsetProfile,
            {"Voltage magnitude set point per time step (p.u.), held while control_mode says "
             "so"});
  defSeries(cls, "Pfset", "Pfset", &C::getPfsetProfile,
            {"Active power set point at the from end per time step (MW), held while "
             "control_mode says so"});
  // Unlike the two single-control kinds, reading the modes gives a copy.
  defControlMode(cls, ProfileRead::Copy);
}

}  // namespace tarvik::bindings
