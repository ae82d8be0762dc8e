#pragma once

#include <armadillo>

namespace tarvik {

class HybridCircuit;
class NumericCircuit;

// The constant-power bus injections S0 of every time step, per unit: one row per time step, one
// column per calculation node.
arma::cx_mat getSbus(const HybridCircuit& circuit);

// The polar AC Jacobian of the whole circuit (not split into islands) at its start voltages, with
// the buses classified by its own injections.
arma::sp_mat getJacobian(NumericCircuit& nc);

}  // namespace tarvik
