/*
 * Exposes DcLine and its derived class AcLine to Python, and gives AcLine a method that computes
 * its per-unit parameters from physical design data. Each constructor lambda receives the shared
 * branch arguments already packed as BranchArgs, gathers the class's own numbers into its Values
 * struct and builds a shared_ptr. AcLine declares DcLine as its base and so inherits length, r,
 * r_base and alpha in Python without declaring them again. pybind11 therefore needs
 * registerDcLineBindings to run before registerAcLineBindings.
 */
#include <cmath>
#include <stdexcept>
#include <string>

#include "branch_bindings.h"
#include "model/ac_line.h"
#include "model/dc_line.h"
#include "registration.h"

namespace tarvik::bindings {

namespace {

// Fills an AC line from its design data: resistance and reactance in ohm per km, capacitance in
// nF per km, length in km, current limit in kA, frequency in Hz, base power in MVA. The base
// impedance comes from the higher nominal voltage of the end nodes at step 0; a line without a
// node at either end, without a positive nominal voltage, or given a negative length, a
// non-positive Sbase or a non-finite value is refused (ValueError naming it) before anything is
// stored.
void fillLineDesignProperties(AcLine& line, double r_ohm, double x_ohm, double c_nf,
                              double length, double Imax, double freq, double Sbase) {
  // The voltage serves twice below: squared for the base impedance, and once in the rate, where kV
  // times kA gives MVA. At 110 kV and an Imax of 0.5 kA the rate becomes about 95.26.
  const double v_nom = line.getMaxNominalVoltage();
  // Throws and so never returns, which lets the checks below stand as plain statements without a
  // return after each. pybind11 turns std::invalid_argument into ValueError.
  const auto refuse = [&line](const std::string& why) {
    throw std::invalid_argument("AC line " + line.getName() + " (" + line.getUuid() +
                                "): fill_design_properties " + why);
  };
  // This has to come before the range checks: a NaN length would pass the test length < 0.0,
  // because comparisons with NaN are false. Negative r_ohm, x_ohm, c_nf, Imax and freq are finite
  // and go through.
  for (const double value : {r_ohm, x_ohm, c_nf, length, Imax, freq, Sbase})
    if (!std::isfinite(value)) refuse("takes finite values only");
  // Written as !(v_nom > 0.0) so that NaN is refused along with zero and negative values; the
  // second test catches infinity.
  if (!(v_nom > 0.0) || !std::isfinite(v_nom))
    refuse("needs a positive nominal voltage at an end node, not " + std::to_string(v_nom));
  // Sbase divides the squared voltage below, so zero cannot be accepted.
  if (!(Sbase > 0.0)) refuse("needs a positive Sbase, not " + std::to_string(Sbase));
  // A length of exactly 0 is accepted and yields zero for r, x and b.
  if (length < 0.0) refuse("needs a length of at least 0, not " + std::to_string(length));
  // kV squared over MVA gives ohm directly, with no scale factor: 110 kV and 100 MVA give 12100 /
  // 100 = 121 ohm.
  const double z_base = v_nom * v_nom / Sbase;
  // Ohm per km times km gives the total resistance, then the base makes it per unit: 0.1 ohm/km
  // over 10 km is 1 ohm, or about 0.00826 p.u. on 121 ohm.
  line.setAllR(r_ohm * length / z_base);
  line.setX(x_ohm * length / z_base);
  // The susceptance is 2 pi f C, with 1e-9 turning nF into F, divided by the base admittance 1 /
  // z_base. For 50 Hz, 10 nF/km and 10 km that is about 3.14e-5 S, which on 121 ohm gives 0.0038
  // p.u.
  line.setB((freq * 6.283185307179586 * c_nf * 1e-9 * length) / (1.0 / z_base));
  // sqrt(3) to the 12 digits the rating convention uses
  line.setAllRates(v_nom * Imax * 1.73205080757);
  // The r, x and b stored above are totals that already contain this length, so code reading them
  // must not multiply by it again.
  line.setLength(length);
}

}  // namespace

void registerDcLineBindings(py::module_& m) {
  using C = DcLine;
  auto cls = modelClass<C, BranchDevice>(
      m, "DcLine",
      "A line of a DC grid between two DC calculation nodes: a series resistance per time step.");
  // The lambda's parameters after BranchArgs and the keywords after branchArgs() are matched by
  // position, so both lists must change together. The integer defaults 1 and 0 are converted to
  // double by pybind11 at the call.
  defInit(cls,
          branchInit([](BranchArgs branch, double length, double r, double alpha) {
            // The designated initialisers tie each number to its field by name; C++ requires them
            // in the order in which Values declares its fields.
            return std::make_shared<C>(std::move(branch),
                                       C::Values{.length = length, .r = r, .alpha = alpha});
          }),
          std::tuple_cat(branchArgs(), std::make_tuple(py::arg("length") = 1,
                                                       py::arg("r") = 1e-20,
                                                       py::arg("alpha") = 0)),
          "length: km. r: total series resistance (p.u. on the system base), at every step and "
          "as r_base. alpha: thermal factor (1/K).");
  cls.def_property("length", &C::getLength, &C::setLength, "Line length (km)");
  defSeries(cls, "r", "R", &C::getRProfile,
            {"Total series resistance (positive sequence) per time step (p.u. on the system "
             "base); the analyses read this value."});
  cls.def_property("r_base", &C::getRBase, &C::setRBase,
                   "Total series resistance at 20 ºC (p.u.), a reference for computing r; no "
                   "analysis reads it.");
  cls.def_property("alpha", &C::getAlpha, &C::setAlpha,
                   "Thermal factor of the resistance (1/K); no analysis reads it.");
}

void registerAcLineBindings(py::module_& m) {
  using C = AcLine;
  auto cls = modelClass<C, DcLine>(
      m, "AcLine",
      "An AC line: the pi model of series impedance r + jx and total shunt susceptance b per "
      "sequence (p.u. on the system base), r per time step. Build one with its nodes and add it "
      "with HybridCircuit.addAcLine.");
  // Eleven adjacent doubles follow BranchArgs, so a keyword out of step with the lambda compiles
  // and fills the wrong field. An omitted impedance or susceptance arrives as 1e-20, which a
  // comparison with exact zero does not match.
  defInit(cls,
          branchInit([](BranchArgs branch, double length, double r, double x, double b, double r0,
                        double x0, double b0, double r2, double x2, double b2, double alpha) {
            return std::make_shared<C>(std::move(branch),
                                       C::Values{.length = length,
                                                 .r = r,
                                                 .x = x,
                                                 .b = b,
                                                 .r0 = r0,
                                                 .x0 = x0,
                                                 .b0 = b0,
                                                 .r2 = r2,
                                                 .x2 = x2,
                                                 .b2 = b2,
                                                 .alpha = alpha});
          }),
          std::tuple_cat(branchArgs(),
                         std::make_tuple(py::arg("length") = 1, py::arg("r") = 1e-20,
                                         py::arg("x") = 1e-20, py::arg("b") = 1e-20,
                                         py::arg("r0") = 1e-20, py::arg("x0") = 1e-20,
                                         py::arg("b0") = 1e-20, py::arg("r2") = 1e-20,
                                         py::arg("x2") = 1e-20, py::arg("b2") = 1e-20,
                                         py::arg("alpha") = 0)),
          "length: km. r, x, b and their zero (0) and negative (2) sequence values: total series "
          "resistance, series reactance and shunt susceptance (p.u. on the system base). alpha: "
          "thermal factor (1/K).");
  // The reactances, susceptances and the zero and negative sequence values are scalars valid for
  // the whole horizon; the inherited positive sequence r is the one given per time step.
  cls.def_property("x", &C::getX, &C::setX, "Total series positive sequence reactance (p.u.)");
  cls.def_property("b", &C::getB, &C::setB, "Total shunt positive sequence susceptance (p.u.)");
  cls.def_property("r0", &C::getR0, &C::setR0, "Total series zero sequence resistance (p.u.)");
  cls.def_property("x0", &C::getX0, &C::setX0, "Total series zero sequence reactance (p.u.)");
  cls.def_property("b0", &C::getB0, &C::setB0, "Total shunt zero sequence susceptance (p.u.)");
  cls.def_property("r2", &C::getR2, &C::setR2,
                   "Total series negative sequence resistance (p.u.)");
  cls.def_property("x2", &C::getX2, &C::setX2, "Total series negative sequence reactance (p.u.)");
  cls.def_property("b2", &C::getB2, &C::setB2,
                   "Total shunt negative sequence susceptance (p.u.)");
  // This flag is not among the class's own constructor keywords, so Python code sets it after
  // building the line. With end nodes of 110 and 115 kV, False implies a ratio of about 0.957,
  // while True ignores the difference.
  cls.def_property("per_unit_pi", &C::getPerUnitPi, &C::setPerUnitPi,
                   "True for a per-unit pi without a ratio, as PSS/E defines its branches (set by "
                   "the RAW import): no virtual taps between nodes of different nominal voltages "
                   "and no conversion to a transformer. False (the default) takes the ratio "
                   "Vf/Vt of the end nodes. Saved with the line.");
  // A free function bound as a method: its AcLine& parameter becomes self, and the seven keywords
  // name the rest. None has a default, so a caller must give them all.
  cls.def("fill_design_properties", &fillLineDesignProperties, py::arg("r_ohm"),
          py::arg("x_ohm"), py::arg("c_nf"), py::arg("length"), py::arg("Imax"), py::arg("freq"),
          py::arg("Sbase"),
          "Set r, x, b, the rate and the length from design data: r_ohm and x_ohm in ohm/km, "
          "c_nf in nF/km, length in km, Imax in kA, freq in Hz, Sbase in MVA. The base "
          "impedance uses the higher nominal voltage of the end nodes at step 0; r and the rate "
          "(sqrt(3) x V x Imax, MW) are set at every step. ValueError, before anything changes, "
          "for a missing node or nominal voltage, a negative length, a non-positive Sbase or a "
          "non-finite value.");
}

}  // namespace tarvik::bindings
