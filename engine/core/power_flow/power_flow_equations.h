#pragma once

#include <armadillo>

namespace tarvik {

struct BranchData;
struct SimulationIndices;

// Kernels of the power-flow equations, per unit, on one island. Bus voltages V = Vm * e^(j Va),
// injections positive into the grid. The mismatch is calculated minus specified power.

// Y * x in place on out (sized here), column by column in storage order.
void multiplyInto(const arma::sp_cx_mat& Y, const arma::cx_vec& x, arma::cx_vec& out);
arma::cx_vec multiply(const arma::sp_cx_mat& Y, const arma::cx_vec& x);

// Complex power injected at each bus: V .* conj(Y * V).
arma::cx_vec calcPower(const arma::sp_cx_mat& Y, const arma::cx_vec& V);

// Specified injections of the ZIP model at the given magnitudes:
// S0 + conj(I0) .* Vm + conj(Y0) .* Vm^2.
arma::cx_vec calcZipModel(const arma::cx_vec& S0, const arma::cx_vec& I0, const arma::cx_vec& Y0,
                          const arma::vec& Vm);

// Mismatch vector: real part of Scalc - Sbus at pvpq, then imaginary part at pq.
arma::vec calcFx(const arma::cx_vec& Scalc, const arma::cx_vec& Sbus, const arma::uvec& pvpq,
                 const arma::uvec& pq);

// The same three into columns the caller keeps (sized here when their size differs), for
// iterations that allocate nothing: the power with I as the bus currents Y * V, the ZIP
// injections in S, the mismatch in f. Bit for bit the values of the functions above.
void calcPowerInto(const arma::sp_cx_mat& Y, const arma::cx_vec& V, arma::cx_vec& I, arma::cx_vec& S);
void calcZipModelInto(const arma::cx_vec& S0, const arma::cx_vec& I0, const arma::cx_vec& Y0, const arma::vec& Vm,
                      arma::cx_vec& S);
void calcFxInto(const arma::cx_vec& Scalc, const arma::cx_vec& Sbus, const arma::uvec& pvpq, const arma::uvec& pq,
                arma::vec& f);

// Infinity norm of a mismatch vector; 0 for an empty one.
double calcFxError(const arma::vec& f);

// Mismatch of the AC/DC formulation (calculated minus specified), in this order: Re at pvpq,
// Im at pq, i_vf_beq and i_vt_m; Qf - Qfset at k_qf_m; Qf at k_zero_beq; Qt - Qtset at k_qt_m;
// Pf - Pfset at k_pf_tau; (Vm[F] - Vmfset) Kdp + Pfset - Pf at k_pf_dp, with the set points
// Pfset, Qfset, Qtset, Vmfset and the droop Kdp (k_droop) of `branches`. Sf and St are the powers
// entering each branch at its from and to end.
arma::vec calcFxAcDc(const arma::vec& Vm, const arma::cx_vec& Sbus, const arma::cx_vec& Scalc, const arma::cx_vec& Sf,
                     const arma::cx_vec& St, const BranchData& branches, const arma::uvec& F,
                     const SimulationIndices& indices);

// Splits an AC/DC step laid out as the unknowns of calcFxAcDc's Jacobian: dVa at pvpq, dVm at pq,
// dBeq at k_zero_beq then k_vf_beq, dm at k_qf_m, k_qt_m, k_vt_m, dtau at k_pf_tau, k_pf_dp.
// Entries no block names keep their values.
void unpackAcDcStep(const arma::vec& dx, const SimulationIndices& indices, arma::vec& dVa,
                    arma::vec& dVm, arma::vec& dBeq, arma::vec& dtau, arma::vec& dm);

// Converter switching conductance per branch, nonzero only at the converters i_vsc.
arma::vec calcGsw(const arma::vec& Vm, const arma::cx_vec& It, const arma::uvec& F,
                  const arma::vec& alpha1, const arma::vec& alpha2, const arma::vec& alpha3,
                  const arma::uvec& i_vsc);

// Splits a polar step: dVa[pvpq[k]] = dx[k], dVm[pq[k]] = dx[|pvpq| + k]; other entries kept.
void unpackStep(const arma::vec& dx, arma::vec& dVa, arma::vec& dVm, const arma::uvec& pq,
                const arma::uvec& pvpq);

// Splits a step whose index columns use another numbering:
// first[map[A[k]]] = dx[k], second[map[B[k]]] = dx[|A| + k].
void unpackMappedStep(const arma::vec& dx, arma::vec& first, arma::vec& second,
                      const arma::uvec& B, const arma::uvec& A, const arma::uvec& map);

// The rows of M in the order listed (a row listed twice lands at its later position).
arma::sp_cx_mat extractRows(const arma::sp_cx_mat& M, const arma::uvec& rows);

// target[indices[k]] = values[k]; std::runtime_error when the lengths differ.
void assignAt(arma::cx_vec& target, const arma::uvec& indices, const arma::cx_vec& values);
void assignAt(arma::vec& target, const arma::uvec& indices, const arma::vec& values);

}  // namespace tarvik
