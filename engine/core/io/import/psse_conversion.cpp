// PSS/E case -> grid model.
//
// Transformers. PSS/E: bus I --Ym-- [t1:1] -- Z -- [1:t2] -- bus J, tk the winding ratio in p.u.
// of the bus base (CW 1: WINDVk; CW 2: WINDVk/BASKVk; CW 3: WINDVk*NOMVk/BASKVk) and Ym the
// magnetising admittance, from the winding-1 bus to ground. Engine branch: yff = ys/(m vf)^2,
// yft = -ys/(m vf vt), ytt = ys/vt^2, with the virtual taps (vf, vt) of its winding voltages. The
// winding voltages are the buses' own base voltages, so vf = vt = 1 and the two describe the same
// two-port when
//   m = t1/t2   and   Z_engine = Z t2^2.
// The engine's branch splits its shunt admittance g + jb over both ends, so Ym is the branch's
// magnetising admittance instead, which sits wholly at its from (winding-1) bus: part of the
// branch, it is in and out of service with it on every path (states, grid changes, outages).
// Z is first brought to the system base (CZ 2: on the winding pair's MVA base and winding 1's
// voltage; CZ 3: load loss in W and |Z|), Ym likewise (CM 2: no-load loss in W and the exciting
// current on winding 1's MVA base and voltage). A three-winding transformer is a star of three
// such branches from its buses to a 1 kV star node (t2 = 1 there), each with the star impedance
// (Zij + Zki - Zjk)/2 of the pair impedances; Ym is at its winding-1 bus.
#include "io/import/psse_conversion.h"

#include "common/missing_key.h"
#include "io/error_text.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>

#include "common/assert.h"
#include "common/text.h"
#include "common/utils.h"
#include "io/import/psse_reader.h"
#include "model/ac_line.h"
#include "model/area.h"
#include "model/calculation_node.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/generator.h"
#include "model/hvdc_line.h"
#include "model/hybrid_circuit.h"
#include "model/load.h"
#include "model/transformer_2w_full.h"
#include "model/upfc.h"
#include "model/zone.h"

namespace tarvik {
namespace {

using NodePtr = std::shared_ptr<CalculationNode>;
using cx = std::complex<double>;

constexpr double kTiny = BranchDevice::kTinyImpedance;
constexpr double kNoRating = 9999.0;
constexpr double kTapLimit = BranchDevice::kTapLimit;

// A rating of 0 or below is "no rating".
double rating(double value) { return value > 0.0 ? value : kNoRating; }
double contingencyRating(double value, double normal) { return value > 0.0 ? value : normal; }

// True for a NaN as well: a value the file set to something other than 0.
bool nonZero(double value) { return !(value == 0.0); }
arma::uword status(std::int32_t value) { return value != 0 ? 1 : 0; }

// The leading arguments of a branch or an injection built from a record.
BranchArgs branchArgs(const std::string& id, const NodePtr& from, const NodePtr& to, uint64_t nt,
                      arma::uword active, double rate, double contingency_rate) {
  return BranchArgs{.secondary_id = id,
                    .name = id,
                    .calc_node_from = from,
                    .calc_node_to = to,
                    .time_steps = nt,
                    .active_default = active,
                    .rate = rate,
                    .contingency_rate = contingency_rate};
}
InjectionArgs injectionArgs(const std::string& secondary_id, const std::string& name,
                            const NodePtr& at, uint64_t nt, arma::uword active) {
  return InjectionArgs{.secondary_id = secondary_id,
                       .name = name,
                       .calc_node = at,
                       .time_steps = nt,
                       .active_default = active};
}

std::string text(std::int32_t number) { return std::to_string(number); }
// The first five names of a list for a message, and how many more there are.
std::string firstOf(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t k = 0; k < names.size() && k < 5; ++k) list += (k ? ", " : "") + names[k];
  if (names.size() > 5) list += " and " + std::to_string(names.size() - 5) + " more";
  return list;
}

// A value in a message, as short as it reads.
std::string num(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}
std::string ident(std::int32_t i, std::int32_t j, const std::string& ckt) {
  return text(i) + "_" + text(j) + "_" + ckt;
}

// One branch of PSS/E's transformer model between two nodes.
struct WindingBranch {
  std::string id;
  NodePtr from, to;
  double t_from = 1.0, t_to = 1.0;  // ratios at each end, p.u. of the end's bus base
  cx z;                             // series impedance, p.u. on the system base
  double angle = 0.0;               // phase shift at the from end, deg
  cx ym;                            // magnetising admittance at the from bus, p.u.
  double rate = kNoRating, contingency_rate = kNoRating;
  arma::uword active = 1;
};

std::shared_ptr<Transformer2WFull> makeWinding(const WindingBranch& w, uint64_t nt) {
  const double v_from = w.from->getNominalVoltage();
  const double v_to = w.to->getNominalVoltage();
  auto tr = std::make_shared<Transformer2WFull>(
      branchArgs(w.id, w.from, w.to, nt, w.active, w.rate, w.contingency_rate),
      Transformer2W::Voltages{.V_high = std::max(v_from, v_to), .V_low = std::min(v_from, v_to)},
      SeriesImpedances::uniform(kTiny), ShuntAdmittances::uniform(kTiny),
      TapLimits::symmetric(kTapLimit), Transformer2WFull::Values{});
  // Both 1 with the buses' own voltages as winding voltages; kept general all the same.
  const auto [vf, vt] = tr->getVirtualTaps(0);
  const double scale = (w.t_to / vt) * (w.t_to / vt);
  tr->setR(w.z.real() * scale);
  tr->setX(w.z.imag() * scale);
  // A RAW case holds no negative-sequence data: it equals the positive sequence, as is usual.
  tr->setR2(tr->getR());
  tr->setX2(tr->getX());
  tr->setAllTapModule((w.t_from / vf) / (w.t_to / vt));
  tr->setAllTapPhase(degToRad(w.angle));
  tr->setMagnetizingG(w.ym.real());
  tr->setMagnetizingB(w.ym.imag());
  return tr;
}

class PsseConverter {
 public:
  PsseConverter(PsseModel& model, uint64_t nt, HybridCircuit& circuit)
      : model_(model), nt_(nt), circuit_(circuit), sbase_(model.SBASE),
        newer_(model.revision() >= 34) {}

  void run() {
    regions();
    buses();
    injections();
    for (const PsseTransformer& t : model_.transformers) transformer(t);
    for (const PsseBranch& b : model_.branches) branch(b);
    for (const PsseTwoTerminalDcLine& d : model_.two_terminal_dc_lines) twoTerminal(d);
    for (const PsseVscDcLine& d : model_.vsc_dc_lines) vsc(d);
    for (const PsseFactsDevice& f : model_.facts_devices) facts(f);
    remoteRegulation();
    swingBuses();
    unmodelled();
  }

 private:
  const NodePtr& node(std::int32_t bus, const char* kind, const std::string& id) const {
    const auto found = buses_.find(bus);
    if (found == buses_.end())
      throw MissingKeyError("bus", text(bus), std::string(MissingKeyError::kText) + ": " + kind + " " + id + ": bus " +
                                                  text(bus) + " not found");
    return found->second;
  }
  // The node of an injection record's bus; none (and a message) when the bus does not exist.
  const NodePtr* injectionNode(std::int32_t bus, const char* missing, const std::string& id) {
    const auto found = buses_.find(bus);
    if (found != buses_.end()) return &found->second;
    model_.warn(missing + id);
    return nullptr;
  }

  std::shared_ptr<Capacitor> shunt(const std::string& secondary_id, const std::string& name,
                                   const NodePtr& at, double G, double B, arma::uword active) {
    auto c = std::make_shared<Capacitor>(injectionArgs(secondary_id, name, at, nt_, active),
                                         0.0, 0.0, -9999.0, 9999.0);
    c->setAllG(G);
    c->setAllB(B);
    return c;
  }

  void regions() {
    for (const PsseArea& a : model_.areas) {
      auto area = std::make_shared<Area>("", text(a.I), a.ARNAME, nt_);
      areas_.emplace(a.I, area);
      circuit_.addArea(area);
    }
    for (const PsseZone& z : model_.zones) {
      auto zone = std::make_shared<Zone>("", text(z.I), z.NAME, nt_);
      zones_.emplace(z.I, zone);
      circuit_.addZone(zone);
    }
  }

  void buses() {
    for (const PsseBus& b : model_.buses) {
      auto n = std::make_shared<CalculationNode>("", text(b.I), trim(b.NAME), nt_, 1, b.BASKV,
                                                 /*dc=*/false, /*slack=*/b.IDE == 3, 0.9, 1.1,
                                                 -kTapLimit, kTapLimit, 0.0, 0.0, nullptr, nullptr);
      if (b.IDE == 4) n->setAllActive(0);
      if (b.IDE == 3) n->setVaSet(degToRad(b.VA));  // a swing bus holds its record's angle
      buses_.emplace(b.I, n);
      if (const auto z = zones_.find(b.ZONE); z != zones_.end()) n->setZone(z->second);
      if (const auto a = areas_.find(b.AREA); a != areas_.end()) n->setArea(a->second);
      circuit_.addCalculationNode(n);
      // The bus shunt of revision 30, in MW and MVAr at 1 p.u.
      if (nonZero(b.GL) || nonZero(b.BL)) {
        const std::string id = text(b.I) + "_1";
        circuit_.addCapacitor(shunt(id, id, n, b.GL, b.BL, 1));
      }
    }
  }

  void injections() {
    for (const PsseLoad& l : model_.loads) {
      const std::string id = text(l.I) + "_" + l.ID;
      const NodePtr* at = injectionNode(l.I, "Load bus is missing! ", id);
      if (at == nullptr) continue;
      auto load = std::make_shared<Load>(injectionArgs(id, id, *at, nt_, status(l.STATUS)), l.PL,
                                         l.QL, l.IP, 0.0, l.YP, 0.0);
      // PSS/E: IQ > 0 and YQ < 0 are inductive; with the engine's injection convention both
      // then consume reactive power.
      load->setAllIQ(-l.IQ);
      load->setAllYQ(l.YQ);
      circuit_.addLoad(load);
    }
    for (const PsseGenerator& g : model_.generators) {
      const std::string id = text(g.I) + "_" + g.ID;
      const NodePtr* at = injectionNode(g.I, "Generator bus is missing! ", id);
      if (at == nullptr) continue;
      // The source impedance serves the positive and the negative sequence; the record holds no
      // zero-sequence data.
      const cx zs = sourceImpedance(g, id);
      auto gen = std::make_shared<Generator>(
          injectionArgs(id, id, *at, nt_, status(g.STAT)),
          Generator::Values{.P = g.PG,
                            .Vset = g.VS,
                            .Pmin = g.PB,
                            .Pmax = g.PT,
                            .Qmin = g.QB,
                            .Qmax = g.QT,
                            .Q = g.QG},
          SeriesImpedances(zs.real(), zs.imag(), kTiny, kTiny, zs.real(), zs.imag()));
      gen->setNominalPower(g.MBASE);
      circuit_.addGenerator(gen);
    }
    for (const PsseFixedShunt& s : model_.fixed_shunts) {
      const std::string id = text(s.I) + "_" + s.ID;
      const NodePtr* at = injectionNode(s.I, "Shunt bus is missing! ", "Load" + id);
      if (at == nullptr) continue;
      circuit_.addCapacitor(shunt(id, "Load" + id, *at, s.GL, s.BL, status(s.STATUS)));
    }
    for (const PsseSwitchedShunt& s : model_.switched_shunts) switchedShunt(s);
  }

  // ZR + jZX from the machine base MBASE to the system base; the placeholders of a unit without
  // impedance when the record gives none (ZR = ZX = 0) or no usable base.
  cx sourceImpedance(const PsseGenerator& g, const std::string& id) {
    if (!nonZero(g.ZR) && !nonZero(g.ZX)) return {kTiny, kTiny};
    if (!(g.MBASE > 0.0) || !std::isfinite(g.MBASE)) {
      model_.warn("Generator " + id + ": MBASE " + std::to_string(g.MBASE) + " is not a machine base, ZR and ZX not used");
      return {kTiny, kTiny};
    }
    return cx(g.ZR, g.ZX) * (sbase_ / g.MBASE);
  }

  void switchedShunt(const PsseSwitchedShunt& s) {
    const std::string name = "CapacitorBank_" + text(s.I);
    const NodePtr* at = injectionNode(s.I, "Switched shunt bus is missing! ", name);
    if (at == nullptr) return;
    // BINIT is the susceptance in service; RMPCT is a share of remote regulation, not a scale.
    auto bank = std::make_shared<CapacitorBank>(
        injectionArgs(text(s.I), name, *at, nt_, status(s.STAT)), s.BINIT);
    bank->setVHigh(s.VSWHI);
    bank->setVLow(s.VSWLO);
    const std::int32_t st[] = {s.S1, s.S2, s.S3, s.S4, s.S5, s.S6, s.S7, s.S8};
    const std::int32_t n[] = {s.N1, s.N2, s.N3, s.N4, s.N5, s.N6, s.N7, s.N8};
    const double b[] = {s.B1, s.B2, s.B3, s.B4, s.B5, s.B6, s.B7, s.B8};
    for (int k = 0; k < 8; ++k) {
      if (newer_ && st[k] == 0) continue;  // a block out of service
      if (nonZero(b[k])) bank->addAdmittanceBlock(n[k], b[k]);
    }
    circuit_.addCapacitorBank(bank);
  }

  void branch(const PsseBranch& record) {
    // A negative J marks J as the metered end; the branch is the same.
    PsseBranch b = record;
    b.J = std::abs(b.J);
    const std::string id = ident(b.I, b.J, b.CKT);
    if (b.I < 1 || b.J < 1) {
      model_.warn("Invalid branch " + id);
      return;
    }
    // PSS/E refuses such a record: it carries no flow, only its charging would remain.
    if (b.I == b.J) {
      model_.warn("Branch " + id + " joins bus " + text(b.I) + " to itself: skipped");
      return;
    }
    const NodePtr& from = node(b.I, "Branch", id);
    const NodePtr& to = node(b.J, "Branch", id);
    const double rate = rating(b.RATEA);
    // Negative sequence as the positive one; the zero sequence is not in a RAW file.
    auto line = std::make_shared<AcLine>(
        branchArgs(id, from, to, nt_, status(b.ST), rate, contingencyRating(b.RATEB, rate)),
        AcLine::Values{.length = b.LEN, .r = b.R, .x = b.X, .b = b.B, .r0 = kTiny, .x0 = kTiny,
                       .b0 = kTiny, .r2 = b.R, .x2 = b.X, .b2 = b.B, .alpha = 0.0});
    line->setRBase(b.R);
    line->setPerUnitPi(true);  // a PSS/E branch has no ratio, whatever its buses' base voltages
    circuit_.addAcLine(line);
    // Branch-end shunts are p.u. of the system base; capacitors hold MW and MVAr at 1 p.u.
    if (nonZero(b.GI) || nonZero(b.BI))
      circuit_.addCapacitor(shunt(text(b.I) + "_1", id, from, b.GI * sbase_, b.BI * sbase_, 1));
    if (nonZero(b.GJ) || nonZero(b.BJ))
      circuit_.addCapacitor(shunt(text(b.J) + "_1", id, to, b.GJ * sbase_, b.BJ * sbase_, 1));
  }

  // A code outside its range reads as 1, with a message.
  std::int32_t code(std::int32_t value, std::int32_t last, const char* field,
                    const std::string& id) {
    if (value >= 1 && value <= last) return value;
    model_.warn("Transformer " + id + ": " + field + " " + text(value) + " read as 1");
    return 1;
  }

  // Winding k's ratio in p.u. of its bus base. A winding voltage of 0 (MATPOWER writes one for a
  // ratio it leaves at its default) is no ratio: it reads as 1.0 p.u., with a message.
  double ratio(std::int32_t cw, double windv, double nomv, const NodePtr& bus,
               std::int32_t number, const std::string& id) {
    if (windv == 0.0) {
      model_.warn("Transformer " + id + ": winding voltage 0 at bus " + text(number) +
                  " read as a ratio of 1.0");
      return 1.0;
    }
    if (cw == 1) return windv;
    const double base = bus->getNominalVoltage();
    if (!(base > 0.0))
      throw std::runtime_error("Transformer " + id + ": bus " + text(number) +
                               " has no base voltage for winding data code " + text(cw));
    if (cw == 2) return windv / base;
    return windv * (nomv != 0.0 ? nomv : base) / base;
  }

  // A winding pair's impedance on the system base.
  cx pairImpedance(std::int32_t cz, double R, double X, double pair_base, double nomv,
                   const NodePtr& bus) const {
    if (cz == 1) return {R, X};
    const double base_mva = pair_base > 0.0 ? pair_base : sbase_;
    double r = R, x = X;
    if (cz == 3) {  // R: load loss in W; X: |Z|, both on the pair's base
      r = R / (1e6 * base_mva);
      x = std::sqrt(std::max(0.0, X * X - r * r));
    }
    double factor = sbase_ / base_mva;
    const double base_kv = bus->getNominalVoltage();
    if (nomv != 0.0 && base_kv > 0.0) factor *= (nomv / base_kv) * (nomv / base_kv);
    return {r * factor, x * factor};
  }

  // The magnetising admittance, p.u. on the system base at the winding-1 bus.
  cx magnetizing(const PsseTransformer& t, std::int32_t cm, const NodePtr& bus) const {
    if (cm == 1) return {t.MAG1, t.MAG2};
    // CM 2: no-load loss in W and the exciting current, both on SBASE1_2 and NOMV1.
    const double base_mva = t.SBASE1_2 > 0.0 ? t.SBASE1_2 : sbase_;
    const double g = t.MAG1 / (1e6 * base_mva);
    const double b = -std::sqrt(std::max(0.0, t.MAG2 * t.MAG2 - g * g));
    double factor = base_mva / sbase_;
    const double base_kv = bus->getNominalVoltage();
    if (t.NOMV1 != 0.0 && base_kv > 0.0) factor *= (base_kv / t.NOMV1) * (base_kv / t.NOMV1);
    return {g * factor, b * factor};
  }

  // The magnetising admittance as a shunt at the winding-1 bus, when there is one.

  void transformer(const PsseTransformer& t) {
    if (t.windings == 3) return threeWinding(t);
    const std::string id = ident(t.I, t.J, t.CKT);
    if (t.I < 1 || t.J < 1) {
      model_.warn("Invalid transformer " + id);
      return;
    }
    const std::int32_t cw = code(t.CW, 3, "CW", id);
    const std::int32_t cz = code(t.CZ, 3, "CZ", id);
    const std::int32_t cm = code(t.CM, 2, "CM", id);
    WindingBranch w;
    w.id = id;
    w.from = node(t.I, "Transformer", id);
    w.to = node(t.J, "Transformer", id);
    w.t_from = ratio(cw, t.WINDV1, t.NOMV1, w.from, t.I, id);
    w.t_to = ratio(cw, t.WINDV2, t.NOMV2, w.to, t.J, id);
    w.z = pairImpedance(cz, t.R1_2, t.X1_2, t.SBASE1_2, t.NOMV1, w.from);
    w.angle = t.ANG1;
    w.rate = rating(newer_ ? t.RATE1_1 : t.RATA1);
    w.contingency_rate = contingencyRating(newer_ ? t.RATE1_2 : t.RATB1, w.rate);
    w.active = (t.STAT == 1 || t.STAT == 3) ? 1 : 0;
    w.ym = magnetizing(t, cm, w.from);
    circuit_.addTransformers2wFul(makeWinding(w, nt_));
  }

  void threeWinding(const PsseTransformer& t) {
    const std::string id = text(t.I) + "_" + text(t.J) + "_" + text(t.K) + "_" + t.CKT;
    if (t.I < 1 || t.J < 1 || t.K < 1) {
      model_.warn("Invalid transformer " + id);
      return;
    }
    const std::int32_t cw = code(t.CW, 3, "CW", id);
    const std::int32_t cz = code(t.CZ, 3, "CZ", id);
    const std::int32_t cm = code(t.CM, 2, "CM", id);
    const NodePtr bus[3] = {node(t.I, "Transformer", id), node(t.J, "Transformer", id),
                            node(t.K, "Transformer", id)};
    const std::int32_t number[3] = {t.I, t.J, t.K};
    const cx z12 = pairImpedance(cz, t.R1_2, t.X1_2, t.SBASE1_2, t.NOMV1, bus[0]);
    const cx z23 = pairImpedance(cz, t.R2_3, t.X2_3, t.SBASE2_3, t.NOMV2, bus[1]);
    const cx z31 = pairImpedance(cz, t.R3_1, t.X3_1, t.SBASE3_1, t.NOMV3, bus[2]);
    const cx star[3] = {(z12 + z31 - z23) / 2.0, (z12 + z23 - z31) / 2.0,
                        (z23 + z31 - z12) / 2.0};
    const double windv[3] = {t.WINDV1, t.WINDV2, t.WINDV3};
    const double nomv[3] = {t.NOMV1, t.NOMV2, t.NOMV3};
    const double angle[3] = {t.ANG1, t.ANG2, t.ANG3};
    const double rate_a[3] = {newer_ ? t.RATE1_1 : t.RATA1, newer_ ? t.RATE2_1 : t.RATA2,
                              newer_ ? t.RATE3_1 : t.RATA3};
    const double rate_b[3] = {newer_ ? t.RATE1_2 : t.RATB1, newer_ ? t.RATE2_2 : t.RATB2,
                              newer_ ? t.RATE3_2 : t.RATB3};
    // STAT: 0 all out, 1 all in, 2/3/4 winding 2/3/1 out.
    const int out = t.STAT == 2 ? 1 : t.STAT == 3 ? 2 : t.STAT == 4 ? 0 : -1;
    const bool all_out = t.STAT == 0;

    auto star_node = std::make_shared<CalculationNode>(
        "", id, id, nt_, all_out ? 0 : 1, 1.0, /*dc=*/false, /*slack=*/false, 0.9, 1.1, -kTapLimit,
        kTapLimit, 0.0, 0.0, nullptr, nullptr);
    circuit_.addCalculationNode(star_node);
    for (int k = 0; k < 3; ++k) {
      WindingBranch w;
      w.id = id + "_" + std::to_string(k + 1);
      w.from = bus[k];
      w.to = star_node;
      w.t_from = ratio(cw, windv[k], nomv[k], bus[k], number[k], id);
      w.t_to = 1.0;
      w.z = star[k];
      w.angle = angle[k];
      w.rate = rating(rate_a[k]);
      w.contingency_rate = contingencyRating(rate_b[k], w.rate);
      w.active = (all_out || out == k) ? 0 : 1;
      if (k == 0) w.ym = magnetizing(t, cm, bus[0]);
      circuit_.addTransformers2wFul(makeWinding(w, nt_));
    }
  }

  // A link of fixed active power P (MW) without resistance, both voltage set points at 1 p.u.
  std::shared_ptr<HvdcLine> hvdc(const std::string& id, const NodePtr& from, const NodePtr& to,
                                 arma::uword active, double rate, double P) const {
    return std::make_shared<HvdcLine>(branchArgs(id, from, to, nt_, active, rate, kNoRating),
                                      HvdcLine::Values{.Pset = P, .r = 0.0});
  }

  // The voltage magnitude that a bus record gives (p.u.), 1.0 for a bus without a record.
  double recordVoltage(std::int32_t number) const {
    for (const PsseBus& b : model_.buses)
      if (b.I == number) return b.VM > 0.0 ? b.VM : 1.0;
    return 1.0;
  }

  // One converter of a two-terminal DC line, as its record gives it.
  struct LineCommutatedConverter {
    const char* end;  // "rectifier" or "inverter"
    std::int32_t bus;
    int NB;       // bridges in series
    double EBAS;  // base AC voltage, kV
    double TR;    // transformer ratio
    double TAP;   // transformer tap
  };

  // The reactive power (MVAr, consumed) of a line-commutated converter that carries P (MW) at
  // the DC voltage Vd (kV): cos phi = Vd / Vd0, with Vd0 = NB 3 sqrt(2) / pi E the no-load DC
  // voltage of its NB bridges fed with E = V EBAS TR / TAP (kV) at the bus voltage V of the bus
  // record.
  double commutationQ(const std::string& id, const LineCommutatedConverter& c, double P,
                      double Vd) {
    const char* end = c.end;
    const double E = recordVoltage(c.bus) * c.EBAS * c.TR / c.TAP;
    const double Vd0 = c.NB * 3.0 * std::sqrt(2.0) / std::numbers::pi * E;
    if (!(Vd0 > 0.0) || !std::isfinite(Vd0)) {
      model_.warn("DC line " + id + ": the " + end +
                  " has no bridges or no AC voltage (NB, EBAS, TR, TAP); its reactive power is 0");
      return 0.0;
    }
    const double cos_phi = Vd / Vd0;
    if (!(cos_phi > 0.0 && cos_phi <= 1.0)) {
      model_.warn("DC line " + id + ": the " + end + " cannot make " + std::to_string(Vd) +
                  " kV DC from " + std::to_string(Vd0) + " kV no-load; its reactive power is 0");
      return 0.0;
    }
    return std::abs(P) * std::sqrt(1.0 - cos_phi * cos_phi) / cos_phi;
  }

  // A two-terminal (line-commutated) DC line holds no AC voltage: each converter is the active
  // power that the control mode sets at its bus with the reactive power it draws, as a load.
  void twoTerminal(const PsseTwoTerminalDcLine& d) {
    if (d.IPR < 1 || d.IPI < 1) {
      model_.warn("DC line " + d.NAME + ": converter bus " + text(d.IPR < 1 ? d.IPR : d.IPI) +
                  " is not a bus number; skipped");
      return;
    }
    const std::string id = text(d.IPR) + "_" + text(d.IPI) + "_1";
    const NodePtr& from = node(d.IPR, "DC line", id);
    const NodePtr& to = node(d.IPI, "DC line", id);
    arma::uword active = 1;
    if (d.MDC != 1 && d.MDC != 2) active = 0;  // blocked
    if (d.MDC != 0 && d.MDC != 1 && d.MDC != 2)
      model_.warn("DC line " + id + ": control mode MDC " + text(d.MDC) + " read as blocked");
    // DC current Id (kA) and voltages (kV). VSCHD is scheduled RCOMP ohm into the line from the
    // inverter: Vdi = VSCHD - RCOMP Id, Vdr = Vdi + RDC Id. With MDC 1 a positive SETVL is the
    // rectifier's power (MW), a negative one the inverter's; with MDC 2 SETVL is Id in A.
    const double V = d.VSCHD;
    double Id = 0.0;
    if (d.MDC == 2) {
      Id = std::abs(d.SETVL) / 1000.0;
    } else if (d.SETVL != 0.0) {
      const double P = std::abs(d.SETVL);
      // a Id^2 + V Id - P = 0
      const double a = d.SETVL > 0.0 ? d.RDC - d.RCOMP : -d.RCOMP;
      Id = std::abs(a) < 1e-12 ? P / V : (-V + std::sqrt(V * V + 4.0 * a * P)) / (2.0 * a);
    }
    if (!(Id >= 0.0) || !std::isfinite(Id) || !(V > 0.0)) {
      const std::string what = "DC line " + id + ": no DC current meets SETVL " +
                               std::to_string(d.SETVL) + " at VSCHD " + std::to_string(d.VSCHD) +
                               " kV";
      if (active != 0) throw std::invalid_argument(what);
      Id = 0.0;
    }
    const double Vdi = V - d.RCOMP * Id, Vdr = Vdi + d.RDC * Id;
    const double Pr = Vdr * Id, Pi = Vdi * Id;  // MW
    const LineCommutatedConverter rectifier{
        .end = "rectifier", .bus = d.IPR, .NB = d.NBR, .EBAS = d.EBASR, .TR = d.TRR, .TAP = d.TAPR};
    const LineCommutatedConverter inverter{
        .end = "inverter", .bus = d.IPI, .NB = d.NBI, .EBAS = d.EBASI, .TR = d.TRI, .TAP = d.TAPI};
    const double Qr = active ? commutationQ(id, rectifier, Pr, Vdr) : 0.0;
    const double Qi = active ? commutationQ(id, inverter, Pi, Vdi) : 0.0;
    const std::string rid = id + "_rectifier", iid = id + "_inverter";
    circuit_.addLoad(std::make_shared<Load>(injectionArgs(rid, rid, from, nt_, active), Pr, Qr,
                                            0.0, 0.0, 0.0, 0.0));
    circuit_.addLoad(std::make_shared<Load>(injectionArgs(iid, iid, to, nt_, active), -Pi, Qi,
                                            0.0, 0.0, 0.0, 0.0));
  }

  // A VSC converter's losses in MW at the DC current I (A): ALOSS + BLOSS I kW, at least MINLOSS.
  static double converterLoss(const PsseVscConverter& c, double I) {
    return std::max(c.ALOSS + c.BLOSS * std::abs(I), c.MINLOSS) / 1000.0;
  }

  // A VSC converter as a unit of no active power at its bus: it holds the bus voltage at ACSET
  // (MODE 1) within MINQ and MAXQ. The link's own converter ends add +-1 MVAr each to their
  // bus's reactive range, which the unit's limits leave out, so that the bus's range is the
  // record's.
  void vscConverter(const PsseVscConverter& c, const std::string& id, const NodePtr& at,
                    arma::uword active) {
    constexpr double kLinkRange = 1.0;  // MVAr, a link end's own reactive range
    double qmin = c.MINQ + kLinkRange, qmax = c.MAXQ - kLinkRange;
    if (!(qmin <= qmax)) {
      model_.warn("VSC converter " + id + ": reactive range " + std::to_string(c.MINQ) + " to " +
                  std::to_string(c.MAXQ) + " MVAr is narrower than the link's own +-1 MVAr");
      qmin = qmax = 0.5 * (c.MINQ + c.MAXQ);
    }
    if (c.MODE != 1)
      model_.warn("VSC converter " + id + ": AC control mode " + text(c.MODE) +
                  " (power factor) is taken as voltage control at 1.0 p.u.");
    const double vset = c.MODE == 1 ? c.ACSET : 1.0;
    auto unit = std::make_shared<Generator>(
        injectionArgs(id, id, at, nt_, active),
        Generator::Values{.P = 0.0,
                          .Vset = vset,
                          .Pmin = 0.0,
                          .Pmax = 0.0,
                          .Qmin = qmin,
                          .Qmax = qmax,
                          .dispatchable_default = 0},
        SeriesImpedances::uniform(kTiny));
    circuit_.addGenerator(unit);
  }

  void vsc(const PsseVscDcLine& d) {
    const PsseVscConverter& c1 = d.converter1;
    const PsseVscConverter& c2 = d.converter2;
    if (c1.IBUS < 1 || c2.IBUS < 1) {
      model_.warn("VSC DC line " + d.NAME + ": converter bus " +
                  text(c1.IBUS < 1 ? c1.IBUS : c2.IBUS) + " is not a bus number; skipped");
      return;
    }
    const std::string id = text(c1.IBUS) + "_" + text(c2.IBUS) + "_1";
    const NodePtr& from = node(c1.IBUS, "DC line", id);
    const NodePtr& to = node(c2.IBUS, "DC line", id);
    bool blocked = d.MDC == 0 || (c1.TYPE == 0 && c2.TYPE == 0);
    // The converter with TYPE 2 holds its AC power: DCSET > 0 feeds its AC bus, DCSET < 0 takes
    // power from it. The one with TYPE 1 holds the DC voltage DCSET (kV) at its terminal.
    const PsseVscConverter* power = c1.TYPE == 2 ? &c1 : (c2.TYPE == 2 ? &c2 : nullptr);
    const PsseVscConverter* voltage = c1.TYPE == 1 ? &c1 : (c2.TYPE == 1 ? &c2 : nullptr);
    if (power == nullptr && !blocked)
      model_.warn("VSC DC line " + id + ": no converter sets the power (TYPE 2), 0 MW");
    const double P = power != nullptr ? -power->DCSET : 0.0;  // MW, taken from the AC side
    const bool sends = P > 0.0;  // the power-holding converter is the sending end
    const PsseVscConverter* other = power == &c1 ? &c2 : &c1;
    // DC current I (A). The DC power at the power-holding converter is its AC power less its
    // losses A + B I kW (sending) or plus them (receiving); the line carries RDC I^2 between it
    // and the TYPE 1 converter, which holds the DC voltage. In kW, with q = RDC / 1000:
    //   sending:   q I^2 + (Vdc + B) I - (1000 |P| - A) = 0
    //   receiving: q I^2 - (Vdc - B) I + (1000 |P| + A) = 0, the smaller root.
    // MINLOSS replaces A + B I where that is smaller.
    double I = 0.0, line_loss = 0.0;  // A, MW
    const double Vdc = voltage != nullptr ? voltage->DCSET : 0.0;  // kV
    if (P != 0.0 && power != nullptr) {
      if (Vdc > 0.0 && std::isfinite(Vdc)) {
        const double q = d.RDC / 1000.0;
        const auto current = [&](double A, double B) {
          const double b = sends ? Vdc + B : -(Vdc - B);
          const double c0 = sends ? -(1000.0 * std::abs(P) - A) : 1000.0 * std::abs(P) + A;
          if (q == 0.0) return -c0 / b;
          const double root = std::sqrt(b * b - 4.0 * q * c0);
          return sends ? (-b + root) / (2.0 * q) : (-b - root) / (2.0 * q);
        };
        I = current(power->ALOSS, power->BLOSS);
        if (power->ALOSS + power->BLOSS * I < power->MINLOSS) I = current(power->MINLOSS, 0.0);
        if (!std::isfinite(I) || I < 0.0) {
          // A schedule the line cannot carry: the record is kept, out of service.
          if (!blocked)
            model_.warn("VSC DC line " + id + ": no DC current carries " + num(std::abs(P)) +
                        " MW at " + num(Vdc) + " kV over RDC " + num(d.RDC) +
                        " ohm; imported out of service");
          blocked = true;
          I = 0.0;
        }
        line_loss = d.RDC * I * I * 1e-6;
      } else if (!blocked && (c1.BLOSS != 0.0 || c2.BLOSS != 0.0 || d.RDC != 0.0)) {
        model_.warn("VSC DC line " + id + ": no DC voltage (TYPE 1 DCSET) to reckon the current; "
                    "losses taken at 0 A");
      }
    }
    const arma::uword active = blocked ? 0 : 1;
    const double losses = converterLoss(c1, I) + converterLoss(c2, I) + line_loss;  // MW
    // The link carries the transfer without losses of its own, from the sending converter to the
    // receiving one; the losses are a load at the sending converter's bus.
    const PsseVscConverter* sender = sends ? power : other;
    const double transfer = power == nullptr ? 0.0 : (sends ? std::abs(P) - losses : std::abs(P));
    const double Pset = sender == &c1 ? transfer : -transfer;
    auto link = hvdc(id, from, to, active, rating(std::max(c1.SMAX, c2.SMAX)), Pset);
    link->setAllVf(c1.MODE == 1 ? c1.ACSET : 1.0);
    link->setAllVt(c2.MODE == 1 ? c2.ACSET : 1.0);
    circuit_.addHvdcLine(link);
    vscConverter(c1, id + "_" + text(c1.IBUS), from, active);
    vscConverter(c2, id + "_" + text(c2.IBUS), to, active);
    if (power != nullptr && losses != 0.0) {
      const std::string lid = id + "_losses";
      circuit_.addLoad(std::make_shared<Load>(
          injectionArgs(lid, lid, sender == &c1 ? from : to, nt_, active), losses, 0.0, 0.0, 0.0,
          0.0, 0.0));
    }
  }

  // The shunt link of a FACTS device: a unit of no active power at its bus that holds VSET within
  // +-SHMX (MVA at 1 p.u.).
  void factsShunt(const PsseFactsDevice& f, const std::string& id, const NodePtr& at) {
    const double q = std::abs(f.SHMX);
    auto unit = std::make_shared<Generator>(
        injectionArgs(id + "_shunt", id + "_shunt", at, nt_, 1),
        Generator::Values{.P = 0.0,
                          .Vset = f.VSET,
                          .Pmin = 0.0,
                          .Pmax = 0.0,
                          .Qmin = -q,
                          .Qmax = q,
                          .dispatchable_default = 0},
        SeriesImpedances::uniform(kTiny));
    circuit_.addGenerator(unit);
  }

  // PSS/E's FACTS modes, as the grid model has them:
  //   shunt device (J = 0), MODE 1: a unit holding VSET at bus I within +-SHMX (a STATCOM);
  //   series device, MODE 1: its scheduled flow PDES + jQDES from I to J as two injections, and
  //     the shunt link as above (PSS/E holds both while they are within their limits);
  //   MODE 2 (series link bypassed): a line of the dummy series reactance LINX, and the shunt link;
  //   MODE 3 (constant series impedance): a UPFC of impedance SET1 + j(SET2 + LINX);
  //   MODE 0 is out of service; MODE 4 (series voltage) and 5 to 8 (interline controllers) have no
  //   counterpart: the record is skipped with a message.
  void facts(const PsseFactsDevice& f) {
    const bool series = f.J != 0;
    const std::string id =
        text(f.I) + "_" + text(std::abs(f.J)) + "_" + (f.NAME.empty() ? std::string("1") : f.NAME);
    const std::string what = "FACTS device " + id + " (MODE " + text(f.MODE) + ")";
    if (f.I < 1) {
      model_.warn(what + ": sending bus " + text(f.I) + " is not a bus number; skipped");
      return;
    }
    const NodePtr& from = node(f.I, "FACTS device", id);
    if (f.MODE == 0) {
      model_.warn(what + ": out of service; not imported");
      return;
    }
    if (!series) {
      if (f.MODE != 1) {
        model_.warn(what + ": a shunt device has modes 0 and 1 only; skipped");
        return;
      }
      factsShunt(f, id, from);
      return;
    }
    const NodePtr& to = node(std::abs(f.J), "FACTS device", id);
    switch (f.MODE) {
      case 1: {
        const std::string fid = id + "_flow";
        circuit_.addLoad(std::make_shared<Load>(
            injectionArgs(fid + "_from", fid + "_from", from, nt_, 1), f.PDES, f.QDES, 0.0, 0.0,
            0.0, 0.0));
        circuit_.addLoad(std::make_shared<Load>(injectionArgs(fid + "_to", fid + "_to", to, nt_, 1),
                                                -f.PDES, -f.QDES, 0.0, 0.0, 0.0, 0.0));
        factsShunt(f, id, from);
        model_.warn(what + ": held as its scheduled flow " + num(f.PDES) + " MW + j" +
                    num(f.QDES) + " MVAr from bus " + text(f.I) + " to bus " +
                    text(std::abs(f.J)) + " (two injections) and a unit holding bus " + text(f.I) +
                    " at " + num(f.VSET) + " p.u.");
        return;
      }
      case 2: {
        const double x = f.LINX != 0.0 ? f.LINX : 0.05;  // PSS/E's default dummy reactance
        auto line = std::make_shared<AcLine>(
            branchArgs(id, from, to, nt_, 1, kNoRating, kNoRating),
            AcLine::Values{.length = 0.0, .r = kTiny, .x = x, .b = 0.0, .r0 = kTiny, .x0 = kTiny,
                           .b0 = kTiny, .r2 = kTiny, .x2 = x, .b2 = 0.0, .alpha = 0.0});
        line->setPerUnitPi(true);
        circuit_.addAcLine(line);
        factsShunt(f, id, from);
        return;
      }
      case 3: {
        auto upfc = std::make_shared<Upfc>(
            branchArgs(id, from, to, nt_, 1, rating(f.IMX), kNoRating),
            SeriesImpedances(f.SET1 + kTiny, f.SET2 + f.LINX + kTiny, kTiny, kTiny, kTiny, kTiny),
            TapLimits::symmetric(kTapLimit),
            Upfc::Values{.Vfset = f.VSET, .Ptset = f.PDES, .Qtset = f.QDES});
        circuit_.addUpfc(upfc);
        return;
      }
      default:
        model_.warn(what + ": a series voltage or interline mode, which the grid model cannot "
                           "express; skipped");
    }
  }

  // Records read but not modelled, named so that nothing is left out in silence.
  void unmodelled() {
    if (!model_.induction_machines.empty())
      model_.warn("skipped " + std::to_string(model_.induction_machines.size()) +
                  " records of induction machine: the grid model has no induction machines");
    std::vector<std::string> corrected;
    for (const PsseTransformer& t : model_.transformers)
      if (t.TAB1 != 0 || t.TAB2 != 0 || (t.windings == 3 && t.TAB3 != 0))
        corrected.push_back(text(t.I) + "_" + text(t.J) + (t.windings == 3 ? "_" + text(t.K) : "") +
                            "_" + t.CKT);
    if (corrected.empty()) return;
    model_.warn(std::to_string(corrected.size()) +
                " transformers name an impedance correction table (TAB), which is not applied: "
                "their impedances are those at the nominal ratio and angle: " + firstOf(corrected));
  }

  // The power flow holds no remote bus: a unit whose IREG names another bus holds its own at VS.
  void remoteRegulation() {
    std::vector<std::string> units;
    for (const PsseGenerator& g : model_.generators)
      if (g.IREG != 0 && g.IREG != g.I)
        units.push_back(text(g.I) + "_" + g.ID + " (bus " + text(g.IREG) + ")");
    if (units.empty()) return;
    const std::string list = firstOf(units);
    model_.warn(std::to_string(units.size()) + (units.size() == 1 ? " unit regulates" : " units regulate") +
                " a remote bus (IREG), which the power flow does not model; each holds its own "
                "bus at VS instead: " + list);
  }

  // A swing bus whose island has no unit in service at it would float at 1.0 p.u.: it gets a unit
  // of its own that holds the record's VM.
  void swingBuses() {
    std::map<std::int32_t, bool> served;
    for (const PsseGenerator& g : model_.generators)
      if (g.STAT != 0) served[g.I] = true;
    for (const PsseBus& b : model_.buses) {
      if (b.IDE != 3 || served.count(b.I) != 0) continue;
      const double vm = b.VM > 0.0 ? b.VM : 1.0;
      const std::string id = text(b.I) + "_swing";
      auto unit = std::make_shared<Generator>(
          injectionArgs(id, id, buses_.at(b.I), nt_, 1),
          Generator::Values{.P = 0.0,
                            .Vset = vm,
                            .Pmin = -9999.0,
                            .Pmax = 9999.0,
                            .Qmin = -9999.0,
                            .Qmax = 9999.0,
                            .dispatchable_default = 0},
          SeriesImpedances::uniform(kTiny));
      circuit_.addGenerator(unit);
      model_.warn("Swing bus " + text(b.I) + " has no unit in service: held at its VM " + num(vm) +
                  " p.u. and its VA " + num(b.VA) + " deg by the unit " + id);
    }
  }

  PsseModel& model_;
  uint64_t nt_;
  HybridCircuit& circuit_;
  double sbase_;
  bool newer_;  // revisions 34 and 35
  std::map<std::int32_t, std::shared_ptr<Area>> areas_;
  std::map<std::int32_t, std::shared_ptr<Zone>> zones_;
  std::map<std::int32_t, NodePtr> buses_;  // the reader refuses repeated numbers
};

}  // namespace

HybridCircuit convertPsseToCircuit(PsseModel& model, uint64_t nt, const std::string& name) {
  assertTrue(nt != 0, "nt must be greater than zero");
  const double fbase = model.BASFRQ > 0.0 ? model.BASFRQ : 50.0;
  HybridCircuit circuit("", name, nt, model.SBASE, fbase);
  PsseConverter(model, nt, circuit).run();
  for (const std::string& message : model.messages) circuit.addLogLine(message);
  return circuit;
}

HybridCircuit readPsseRaw(const std::string& path, uint64_t nt) {
  try {
    PsseModel model = readPsseModel(path);
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return convertPsseToCircuit(model, nt == 0 ? 1 : nt, name);
  } catch (...) {
    // The line (or record) in the message says where; the file says in what.
    rethrowInFile(path);
  }
}

}  // namespace tarvik
