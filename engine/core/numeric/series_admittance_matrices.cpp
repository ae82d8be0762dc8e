// The bus admittance matrix split into its series and shunt parts, per unit. With ys = 1 / (r + j x)
// and tap = m e^(j theta) at the from end, the virtual taps vf, vt and the charging yc = g + j b:
//   yff = ys / (|tap|^2 vf^2), yft = -ys / (conj(tap) vf vt), ytf = -ys / (tap vf vt), ytt = ys / vt^2
//   Yseries = Cf' (diag(yff) Cf + diag(yft) Ct) + Ct' (diag(ytf) Cf + diag(ytt) Ct)
//   Yshunt  = Ysh_devices / Sbase + Cf' (yc / 2 / (|tap|^2 vf^2)) + Ct' (yc / 2 / vt^2)
// so that Yseries + diag(Yshunt) is Ybus (up to its 1e-20 reactance guard) for every branch without
// converter terms (k = 1, no beq, no switching conductance). The device shunts are MW and MVAr at
// 1 p.u. voltage, hence the division by Sbase.
#include "numeric/series_admittance_matrices.h"

#include <complex>

#include "numeric/admittance_matrices.h"
#include "numeric/branch_data.h"
#include "numeric/shunt_data.h"

namespace tarvik {

SeriesAdmittanceMatrices buildSeriesAdmittanceMatrices(const ConnectivityMatrices& conn, const BranchData& branches,
                                                       const ShuntData& shunts, double Sbase) {
  using cx = std::complex<double>;
  const arma::uword nbr = branches.nelm;
  arma::cx_vec yff(nbr), yft(nbr), ytf(nbr), ytt(nbr), ysh_f(nbr), ysh_t(nbr);
  for (arma::uword i = 0; i < nbr; ++i) {
    const cx ys = 1.0 / cx(branches.r[i], branches.x[i]);
    const cx tap = branches.tap_module[i] * std::polar(1.0, branches.tap_angle[i]);
    // The virtual taps (winding voltages against the buses' nominal voltages) scale the branch as
    // in the bus admittance matrix, so that Yseries + diag(Yshunt) is Ybus for every plain branch.
    const double vf = branches.vtap_f[i];
    const double vt = branches.vtap_t[i];
    yff[i] = ys / (tap * std::conj(tap) * vf * vf);
    yft[i] = -ys / (std::conj(tap) * vf * vt);
    ytf[i] = -ys / (tap * vt * vf);
    ytt[i] = ys / (vt * vt);
    const cx charging = cx(branches.g[i], branches.b[i]) / 2.0;
    // The magnetising admittance sits at the from bus, outside the taps.
    ysh_f[i] = charging / (std::norm(tap) * vf * vf) + cx(branches.gm[i], branches.bm[i]);
    ysh_t[i] = charging / (vt * vt);
  }
  const arma::cx_vec shunt_admittance = shunts.getYbus() / cx(Sbase, 0.0);
  SeriesAdmittanceMatrices out;
  // No bus shunt here: the series matrix holds the series elements only.
  out.Yseries = assembleAdmittances(conn.Cf, conn.Ct, yff, yft, ytf, ytt,
                                    arma::cx_vec(conn.Cf.n_cols, arma::fill::zeros))
                    .Ybus;
  out.Yshunt = shunt_admittance + multiplyTransposed(conn.Cf, ysh_f) + multiplyTransposed(conn.Ct, ysh_t);
  return out;
}

}  // namespace tarvik
