/*
 * Feeds small PSS/E RAW cases, written as strings, through the parser and the converter, and
 * compares the resulting circuit with figures worked out by hand or by a second calculation. Cases
 * are put together by rawCase and run by convert, which also holds the printed output against the
 * model's message list. Transformers are compared as admittance two-ports, so a different but
 * equivalent split of tap and impedance still passes. The other tests look at buses, injections,
 * shunts, DC links and FACTS devices, and at which bad records raise an exception and which are
 * skipped with a message. Time series are mostly read at their last step, to show that the value
 * fills the whole series.
 */
#include <numbers>
#include <cmath>
#include <complex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/missing_key.h"
#include "io/import/psse_conversion.h"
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

using cx = std::complex<double>;

// A revision-33 case of the given sections, each introduced by its marker, ended as a file is.
std::string rawCase(const std::string& sections, const std::string& case_line = "0, 100, 33") {
  // The text after the two title lines is taken as bus data, so sections must start with bus
  // records. The closing 0 ends whichever section comes last, so callers leave their last section
  // open.
  return case_line + "\nT1\nT2\n" + sections + "0\nQ\n";
}

// Buses 1 (220 kV), 2 (110 kV), 3 (20 kV); no swing bus, which would get a unit of its own.
const std::string kBuses = "1,'A',220,2\n2,'B',110\n3,'C',20\n";

// Converts a case; what it prints must be its messages, each after "Warning: ".
HybridCircuit convert(const std::string& text, uint64_t nt = 1,
                      std::vector<std::string>* messages = nullptr) {
  // Not const: the messages are read back from this same object after the conversion.
  PsseModel model = parsePsseText(text);
  // Lets the circuit be built inside the try block and still be there after it.
  std::optional<HybridCircuit> circuit;
  ::testing::internal::CaptureStdout();
  // The capture has to be ended on the throwing path too, since GoogleTest allows one stdout
  // capture at a time and the next convert would otherwise abort. The exception then goes on to
  // tests that expect it.
  try {
    circuit.emplace(convertPsseToCircuit(model, nt, "case.raw"));
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Order and number count as well as wording. With no messages the expected text is empty, so a
  // stray print fails whichever test made the call.
  std::string expected;
  for (const auto& m : model.messages) expected += "Warning: " + m + "\n";
  EXPECT_EQ(printed, expected);
  // Replaces what the caller's vector held, so one vector can serve several conversions.
  if (messages != nullptr) *messages = model.messages;
  // The move is spelled out because *circuit is not a plain local variable, and returning it would
  // otherwise ask for a copy.
  return std::move(*circuit);
}

// The two-port of a converted winding in the engine's branch model.
struct TwoPort {
  // The two self-admittances and the from-to transfer term. A phase shift shows in yft alone, as
  // the self terms use only the ratio's modulus.
  cx yff, yft, ytt;
};

// Tap module, phase and virtual taps are taken at step 0. The tap and vf act on the from side, vt
// on the to side; the phase goes to std::polar and so must be in radians.
TwoPort enginePort(const Transformer2WFull& t) {
  const auto [vf, vt] = t.getVirtualTaps(0);
  const cx ys = 1.0 / cx(t.getR(), t.getX());
  const cx tap = t.getTapModuleAt(0) * std::polar(1.0, t.getTapPhaseAt(0));
  const double mp = t.getTapModuleAt(0);
  return {ys / (mp * mp * vf * vf), -ys / (std::conj(tap) * vf * vt), ys / (vt * vt)};
}

// PSS/E's: ratio t1 (and a phase shift in degrees) at the from bus, the series impedance z, ratio
// t2 at the to bus.
TwoPort psseePort(double t1, double t2, cx z, double angle = 0.0) {
  // PSS/E has a ratio at both ends, the engine one tap. Both give the same port when the tap is
  // t1/t2 and the engine's impedance is z t2^2: with t1 1.05, t2 0.98 and R 0.01, the tap is
  // 1.0714 and R 0.009604.
  const cx y = 1.0 / z;
  const cx shift = std::polar(1.0, angle / 57.29577951308232);
  return {y / (t1 * t1), -y / (std::conj(t1 * shift) * t2), y / (t2 * t2)};
}

// b must be the expected port: the tolerance is relative to its entries.
void expectPort(const TwoPort& a, const TwoPort& b) {
  EXPECT_NEAR(std::abs(a.yff - b.yff), 0.0, 1e-9 * std::abs(b.yff));
  EXPECT_NEAR(std::abs(a.yft - b.yft), 0.0, 1e-9 * std::abs(b.yft));
  EXPECT_NEAR(std::abs(a.ytt - b.ytt), 0.0, 1e-9 * std::abs(b.ytt));
}

// Runs one transformer through the winding codes (CW) and impedance codes (CZ) and checks that its
// two-port is the one PSS/E's ratios and impedance describe.
TEST(PsseConversion, TwoWindingTransformersKeepPsseRatiosAndImpedance) {
  struct Case {
    const char* what;
    const char* record;  // the four lines, from bus 1 (220 kV) to bus 2 (110 kV)
    double t1, t2;       // expected ratios, p.u. of the bus bases
    cx z;                // expected impedance on the 100 MVA system base
  };
  // In CW 2 the ratio is kV over the bus base, 231/220 = 1.05, and NOMV does not enter. In CW 3 it
  // is a ratio of NOMV, so 0.95 * 121/110 = 1.045. CZ 2 moves 0.1 from 50 to 100 MVA (times 2) and
  // from 231 to 220 kV (times 1.1025), giving 0.2205. CZ 3 gives the impedance's magnitude, so X
  // is the root of 0.1^2 - 0.002^2.
  const Case cases[] = {
      {"CW 1", "1,2,0,'1',1,1,1\n0.01,0.1,100\n1.05\n0.98\n", 1.05, 0.98, {0.01, 0.1}},
      {"CW 2 in kV", "1,2,0,'1',2,1,1\n0.01,0.1,100\n231\n110\n", 1.05, 1.0, {0.01, 0.1}},
      {"CW 2 with NOMV", "1,2,0,'1',2,1,1\n0.01,0.1,100\n231,230\n115.5,115\n", 1.05, 1.05,
       {0.01, 0.1}},
      {"CW 3 with NOMV", "1,2,0,'1',3,1,1\n0.01,0.1,100\n1.0,231\n0.95,121\n", 1.05,
       0.95 * 121 / 110, {0.01, 0.1}},
      {"CW 3 without NOMV", "1,2,0,'1',3,1,1\n0.01,0.1,100\n1.02\n1.0\n", 1.02, 1.0,
       {0.01, 0.1}},
      {"CZ 2 on 50 MVA and NOMV 231", "1,2,0,'1',1,2,1\n0.01,0.1,50\n1.0,231\n1.0\n", 1.0, 1.0,
       cx(0.01, 0.1) * 2.0 * (231.0 / 220) * (231.0 / 220)},
      {"CZ 3: 100 kW load loss on 50 MVA", "1,2,0,'1',1,3,1\n100000,0.1,50\n1.0\n1.0\n", 1.0,
       1.0, cx(0.002, std::sqrt(0.01 - 0.002 * 0.002)) * 2.0},
      {"winding voltages swapped", "2,1,0,'1',1,1,1\n0.01,0.1,100\n1.0,100\n1.0,200\n", 1.0, 1.0,
       {0.01, 0.1}},
      // A winding voltage far from its bus's base (34.5 kV on the 110 kV bus) changes nothing.
      {"1:1 with NOMV far from the base", "1,2,0,'1',1,1,1\n0.01,0.1,100\n1.0,13.8\n1.0,34.5\n",
       1.0, 1.0, {0.01, 0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HybridCircuit circuit =
        convert(rawCase(kBuses + "0 / BEGIN TRANSFORMER DATA\n" + c.record));
    // Stops the test here if the count is off, before element 0 is read.
    ASSERT_EQ(circuit.getTransformers2wFull().size(), 1u);
    const Transformer2WFull& t = *circuit.getTransformers2wFull()[0];
    // The buses' own voltages are the winding voltages: no virtual taps, and the tap module
    // is the ratio of the two windings' ratios.
    EXPECT_EQ(t.getVHigh(), 220.0);
    // Holds for the swapped record as well, whose winding 1 is on the 110 kV bus: high and low go
    // by voltage, not by winding number.
    EXPECT_EQ(t.getVLow(), 110.0);
    EXPECT_EQ(t.getVirtualTaps(0), (std::pair<double, double>{1.0, 1.0}));
    EXPECT_NEAR(t.getTapModuleAt(0), c.t1 / c.t2, 1e-15);
    expectPort(enginePort(t), psseePort(c.t1, c.t2, c.z));
  }
  // CZ 3 above: R = 1e5 W / 50 MVA = 0.002 p.u. on 50 MVA, so on 100 MVA 0.004.
}

// Four parallel transformers differ in one respect each: T has codes of 0 and STAT 2, U has STAT 0
// and a negative MAG2 under CM 1, V runs from bus 2 to bus 1, and W has no magnetising data.
TEST(PsseConversion, TransformerFieldsAndCodes) {
  std::vector<std::string> messages;
  const HybridCircuit circuit = convert(
      rawCase(kBuses +
              "0 / BEGIN TRANSFORMER DATA\n"
              "1,2,0,'T',0,0,2,1000,0.02,0,'',2\n0.0,0.1,40\n1,0,30,100,150\n1\n"
              "1,2,0,'U',1,1,1,0.001,-0.02,0,'',0\n0.0,0.1\n1,0,0,0,0\n1\n"
              "2,1,0,'V',1,1,2,1000,0.02,0,'',1\n0.0,0.1,40\n1,121\n1\n"
              "1,2,0,'W',1,1,1,0,0,0,'',1\n0.0,0.1\n1\n1\n"),
      3, &messages);
  // The full list is compared, so the out-of-service states, the zero ratings and the records of
  // U, V and W must pass without a message.
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Transformer 1_2_T: CW 0 read as 1",
                                      "Transformer 1_2_T: CZ 0 read as 1"}));
  const auto& t = *circuit.getTransformers2wFull()[0];
  EXPECT_EQ(t.getName(), "1_2_T");
  EXPECT_EQ(t.getSecondaryId(), "1_2_T");
  // The record gives degrees and the circuit holds radians. Index 2 is the last of the three
  // steps.
  EXPECT_NEAR(t.getTapPhaseAt(2), 30 / 57.29577951308232, 1e-15);
  EXPECT_EQ(t.getRatesAt(2), 100.0);
  EXPECT_EQ(t.getContingencyratesAt(2), 150.0);
  EXPECT_EQ(t.getActiveAt(2), 0u);  // STAT 2: inactive
  const auto& u = *circuit.getTransformers2wFull()[1];
  // A rating of 0 means no limit and becomes 9999; a literal 0 would make every flow an overload.
  EXPECT_EQ(u.getRatesAt(0), 9999.0);
  EXPECT_EQ(u.getContingencyratesAt(0), 9999.0);
  EXPECT_EQ(u.getActiveAt(0), 0u);  // STAT 0

  // The magnetising admittance: the branch's own, wholly at its winding-1 (from) bus, p.u. on the
  // system base; its split shunt g + jb stays empty. W has none at all.
  for (const auto& winding : circuit.getTransformers2wFull()) {
    // Empty here is exactly 1e-20, not 0, and that goes for the transformers with magnetising data
    // too.
    EXPECT_EQ(winding->getG(), 1e-20);
    EXPECT_EQ(winding->getB(), 1e-20);
  }
  // A separate shunt device beside the branch's own admittance would count it twice.
  EXPECT_TRUE(circuit.getCapacitors().empty());
  struct Expected {
    const char* name;
    const char* bus;
    double G, B;
    arma::uword active;
  };
  // CM 2: no-load loss 1000 W and 2% exciting current on 40 MVA, at NOMV1 (V: 121 kV on the
  // 110 kV bus, so the admittance on the bus's base is (110/121)^2 of it).
  const double g40 = 1000 / 40e6;
  // With g40 = 2.5e-5 this is about -0.02 p.u. on 40 MVA, so about -0.8 MVAr after the factor 40
  // below. V's factor of 0.826 brings that to about -0.66 MVAr.
  const double b40 = -std::sqrt(0.02 * 0.02 - g40 * g40);
  const double v = (110.0 / 121) * (110.0 / 121);
  // U uses CM 1, where the record is already in p.u. on the 100 MVA base: 0.001 gives 0.1 MW and
  // -0.02 gives -2 MVAr. Its sign is kept.
  const Expected expected[] = {{"1_2_T", "1", 1000 / 1e6, b40 * 40, 0},
                               {"1_2_U", "1", 0.1, -2.0, 0},
                               {"2_1_V", "2", 1000 / 1e6 * v, b40 * 40 * v, 1}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const Transformer2WFull* t = nullptr;
    // Looked up by name, so this part does not rest on the order of the transformers.
    for (const auto& winding : circuit.getTransformers2wFull())
      if (winding->getName() == e.name) t = winding.get();
    ASSERT_NE(t, nullptr);
    // For V this is bus 2: the from end follows winding 1 even where that is the low-voltage side.
    EXPECT_EQ(t->getCalcNodeFromAt(0)->getSecondaryId(), e.bus);
    EXPECT_NEAR(t->getMagnetizingG() * 100.0, e.G, 1e-15);  // MW at 1 p.u. on 100 MVA
    EXPECT_NEAR(t->getMagnetizingB() * 100.0, e.B, 1e-13);
    EXPECT_EQ(t->getActiveAt(2), e.active);
  }

  // Ratios in kV need the bus base.
  try {
    // Bus 1 has BASKV 0, and CW 2 would have to divide the winding voltage by it. The conversion
    // must stop with an error that names the bus.
    convert(rawCase("1,'A',0\n2,'B',110\n0 / BEGIN TRANSFORMER DATA\n1,2,0,'1',2\n0.0,0.1\n1\n1\n"));
    // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW so that
    // the text can be checked as well.
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Transformer 1_2_1: bus 1 has no base voltage for winding data code 2");
  }
}

// The case line overrides the default to select revision 35. The first two rating fields, 80 and
// 90, must become the normal and the contingency rate, as they do in revision 33.
TEST(PsseConversion, RevisionThirtyFiveTransformersReadTheirRatingSets) {
  const HybridCircuit circuit = convert(rawCase(
      "1,'A',220,3\n2,'B',110\n0 / BEGIN TRANSFORMER DATA\n1,2,0,'1'\n0.0,0.1\n1,0,0,80,90\n1\n",
      "0, 100, 35"));
  const auto& t = *circuit.getTransformers2wFull()[0];
  EXPECT_EQ(t.getRatesAt(0), 80.0);
  EXPECT_EQ(t.getContingencyratesAt(0), 90.0);
}

// A three-winding record becomes one extra node and three two-winding transformers that meet
// there. A star impedance is half the sum of the two pairs that touch the winding less the third:
// winding 1 gets (0.3 + 0.4 - 0.5) / 2 = 0.1.
TEST(PsseConversion, ThreeWindingTransformersBecomeAStarOfWindings) {
  // Pair impedances 0.3j, 0.5j, 0.4j: star 0.1j, 0.2j, 0.3j (CZ 1); winding 2 CW 1 ratio 1.02.
  const std::string record =
      "1,2,3,'7',1,1,1,0,0,0,'',%d\n0.0,0.3,100,0,0.5,100,0,0.4,100,1.0,0\n"
      "1.05,0,10,50,60\n1.02,0,0,70\n1.0,0,-30,0,0\n";
  struct Case {
    int stat;
    std::vector<arma::uword> active;
    arma::uword star_active;
  };
  // STAT 2, 3 and 4 take out winding 2, 3 and 1 in that order. The star node stays in service for
  // the two windings left and goes out only with STAT 0.
  for (const Case& c : {Case{1, {1, 1, 1}, 1}, Case{0, {0, 0, 0}, 0}, Case{2, {1, 0, 1}, 1},
                        Case{3, {1, 1, 0}, 1}, Case{4, {0, 1, 1}, 1}}) {
    SCOPED_TRACE(c.stat);
    char text[256];
    // The record serves as the format string, so %d must stay its only conversion. snprintf cuts
    // off text beyond the buffer without an error, so a longer record needs a larger one.
    std::snprintf(text, sizeof text, record.c_str(), c.stat);
    const HybridCircuit circuit = convert(rawCase(kBuses + "0 / BEGIN TRANSFORMER DATA\n" + text));
    // The star node comes after the three buses, hence index 3 below.
    ASSERT_EQ(circuit.getCalculationNodes().size(), 4u);
    const auto& star = circuit.getCalculationNodes()[3];
    EXPECT_EQ(star->getName(), "1_2_3_7");
    EXPECT_EQ(star->getSecondaryId(), "1_2_3_7");
    EXPECT_EQ(star->getNominalVoltage(), 1.0);
    EXPECT_EQ(star->getActiveAt(0), c.star_active);
    const auto& windings = circuit.getTransformers2wFull();
    ASSERT_EQ(windings.size(), 3u);
    const double t[] = {1.05, 1.02, 1.0};
    const double x[] = {0.1, 0.2, 0.3};
    const double angle[] = {10, 0, -30};
    const double rates[] = {50, 70, 9999};
    // Pairing winding k with node k works because the record names buses 1, 2, 3 in the order
    // kBuses lists them.
    for (int k = 0; k < 3; ++k) {
      const Transformer2WFull& w = *windings[k];
      EXPECT_EQ(w.getName(), "1_2_3_7_" + std::to_string(k + 1));
      // The star is the to end in all three, so each winding's ratio and angle sit at its bus.
      EXPECT_EQ(w.getCalcNodeToAt(0), star);
      EXPECT_EQ(w.getCalcNodeFromAt(0), circuit.getCalculationNodes()[k]);
      EXPECT_EQ(w.getActiveAt(0), c.active[k]);
      EXPECT_EQ(w.getRatesAt(0), rates[k]);
      EXPECT_NEAR(w.getTapPhaseAt(0), angle[k] / 57.29577951308232, 1e-15);
      // The star side has ratio 1, so the impedance is not rescaled, not even for the 1.05 and
      // 1.02 windings.
      expectPort(enginePort(w), psseePort(t[k], 1.0, cx(0.0, x[k]), angle[k]));
    }
    EXPECT_EQ(windings[0]->getContingencyratesAt(0), 60.0);
  }
}

// A nonzero bus number that does not exist raises MissingKeyError in records that join two or more
// buses. The missing bus takes a different place from case to case, such as a branch's to end or a
// transformer's third winding.
TEST(PsseConversion, MissingBusesNameTheRecord) {
  struct Case {
    const char* section;
    const char* bus;
    const char* message;
  };
  const Case cases[] = {
      {"0 / BEGIN BRANCH DATA\n1,99,'1',0,0.1\n", "99",
       "invalid map<K, T> key: Branch 1_99_1: bus 99 not found"},
      {"0 / BEGIN TRANSFORMER DATA\n98,1,0,'2'\n0.0,0.1\n1\n1\n",
       "98", "invalid map<K, T> key: Transformer 98_1_2: bus 98 not found"},
      {"0 / BEGIN TRANSFORMER DATA\n1,2,97,'1'\n0.0,0.1,100,0,0.1,100,0,0.1,100\n1\n1\n1\n",
       "97", "invalid map<K, T> key: Transformer 1_2_97_1: bus 97 not found"},
      {"0 / BEGIN TWO-TERMINAL DC DATA\n'a',1,1,100,500\n1\n96\n", "96",
       "invalid map<K, T> key: DC line 1_96_1: bus 96 not found"},
      {"0 / BEGIN VSC DC LINE DATA\n'v',1,1\n95,1,1\n1,2,1\n", "95",
       "invalid map<K, T> key: DC line 95_1_1: bus 95 not found"},
      {"0 / BEGIN FACTS DEVICE DATA\n'f',1,94,3\n", "94",
       "invalid map<K, T> key: FACTS device 1_94_f: bus 94 not found"},
  };
  for (const Case& c : cases) {
    try {
      convert(rawCase(kBuses + c.section));
      // Prints the expected message, since this loop has no SCOPED_TRACE to tell which case
      // failed.
      ADD_FAILURE() << c.message;
    } catch (const MissingKeyError& e) {
      EXPECT_STREQ(e.what(), c.message);
      // Kind and key are also checked apart from the text, so that callers need not parse it.
      EXPECT_EQ(e.kind(), "bus");
      EXPECT_EQ(e.key(), c.bus);
    }
  }
}

// Counterpart of the test above: an injection on an unknown bus, or a branch or transformer whose
// far bus is 0, costs only its own record, and the conversion goes on.
TEST(PsseConversion, RecordsThatCannotBePlacedAreSkippedWithAMessage) {
  std::vector<std::string> messages;
  const HybridCircuit circuit = convert(
      rawCase(kBuses +
              "0 / BEGIN LOAD DATA\n7,'1',1,1,1,10\n0 / BEGIN FIXED SHUNT DATA\n12,'A',1,0,5\n"
              "0 / BEGIN GENERATOR DATA\n8,'G'\n0 / BEGIN BRANCH DATA\n1,0,'1',0,0.1\n"
              "0 / BEGIN TRANSFORMER DATA\n1,0,0,'1'\n0.0,0.1\n1\n1\n"
              "0 / BEGIN FACTS DEVICE DATA\n'f',1,0,3\n"
              "0 / BEGIN SWITCHED SHUNT DATA\n12,1,0,1,1.1,0.9,0,100,'',10\n"),
      1, &messages);
  // This is the order of conversion, not of the file: generators come before shunts, switched
  // shunts follow the fixed ones, and transformers precede branches.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Load bus is missing! 7_1", "Generator bus is missing! 8_G",
                          "Shunt bus is missing! Load12_A",
                          "Switched shunt bus is missing! CapacitorBank_12",
                          "Invalid transformer 1_0_1", "Invalid branch 1_0_1",
                          "FACTS device 1_0_f (MODE 3): a shunt device has modes 0 and 1 only; skipped"}));
  EXPECT_EQ(circuit.getCalculationNodes().size(), 3u);
  // The sizes are unsigned, so a sum of 0 means that each list is empty.
  EXPECT_EQ(circuit.getLoads().size() + circuit.getCapacitors().size() +
                circuit.getAcLines().size() + circuit.getTransformers2wFull().size(),
            0u);
}

// The system base is 200 MVA instead of the usual 100, so a value that is scaled by a fixed 100
// shows up.
TEST(PsseConversion, CaseBasesBusesRegionsAndInjections) {
  const HybridCircuit circuit = convert(
      rawCase("1,' North ',138,3,5,9\n2,'B',138,4,6,9\n"
              "0 / BEGIN LOAD DATA\n2,'1',0,1,1,10,5,1,2,3,-4\n"
              "0 / BEGIN FIXED SHUNT DATA\n2,'S',1,1.5,19\n"
              "0 / BEGIN GENERATOR DATA\n1,'G',50,7,30,-20,1.04,0,250,0,0,0,0,1,1,100,90,10\n"
              "0 / BEGIN BRANCH DATA\n1,2,'1',0.01,0.1,0.02,0,0,0,0.001,0.05,0,-0.03,1,1,5\n"
              "0 / BEGIN AREA DATA\n5,0,0,0,'EAST'\n"
              "0 / BEGIN ZONE DATA\n9,'Z9'\n",
              "0, 200, 33, 0, 0, 60"),
      4);
  EXPECT_EQ(circuit.getName(), "case.raw");
  EXPECT_EQ(circuit.getSbase(), 200.0);
  EXPECT_EQ(circuit.getFbase(), 60.0);
  EXPECT_EQ(circuit.getTimeSteps(), 4u);
  const auto& nodes = circuit.getCalculationNodes();
  ASSERT_EQ(nodes.size(), 2u);
  // The blanks inside the quotes are trimmed.
  EXPECT_EQ(nodes[0]->getName(), "North");
  EXPECT_TRUE(nodes[0]->getSlack());
  EXPECT_EQ(nodes[0]->getArea(), circuit.getAreas()[0]);
  EXPECT_EQ(nodes[0]->getZone(), circuit.getZones()[0]);
  EXPECT_EQ(nodes[1]->getActiveAt(3), 0u);  // IDE 4
  // Bus 2 names area 6, which has no record. That leaves the area null and is not an error.
  EXPECT_EQ(nodes[1]->getArea(), nullptr);

  // IQ reversed, YQ as given.
  const Load& load = *circuit.getLoads()[0];
  EXPECT_EQ(load.getCalcNodeAt(0), nodes[1]);
  EXPECT_EQ(load.getActiveAt(3), 0u);
  EXPECT_EQ(load.getPAt(3), 10.0);
  // The record's IQ of 2 changes sign while its YQ of -4 does not, so the two must not be handled
  // alike.
  EXPECT_EQ(load.getIQAt(3), -2.0);
  EXPECT_EQ(load.getYQAt(3), -4.0);

  const Generator& gen = *circuit.getGenerators()[0];
  EXPECT_EQ(gen.getName(), "1_G");
  EXPECT_EQ(gen.getPAt(3), 50.0);
  EXPECT_EQ(gen.getVsetAt(3), 1.04);
  // The record lists the upper limit before the lower one, for Q and for P.
  EXPECT_EQ(gen.getQmax(), 30.0);
  EXPECT_EQ(gen.getQmin(), -20.0);
  EXPECT_EQ(gen.getPmax(), 90.0);
  EXPECT_EQ(gen.getPmin(), 10.0);
  // The machine's own MBASE, not the 200 MVA system base.
  EXPECT_EQ(gen.getNominalPower(), 250.0);

  // The fixed shunt, then the branch-end shunts in MW/MVAr of the 200 MVA base.
  const auto& caps = circuit.getCapacitors();
  ASSERT_EQ(caps.size(), 3u);
  EXPECT_EQ(caps[0]->getName(), "Load2_S");
  // A fixed shunt is given in MVAr already and must not be scaled.
  EXPECT_EQ(caps[0]->getBAt(0), 19.0);
  EXPECT_EQ(caps[1]->getSecondaryId(), "1_1");
  EXPECT_EQ(caps[1]->getName(), "1_2_1");
  // Branch-end shunts are in p.u.: 0.001 * 200 = 0.2 MW here, 0.05 * 200 = 10 MVAr below, and
  // -0.03 * 200 = -6 MVAr at the to end.
  EXPECT_DOUBLE_EQ(caps[1]->getGAt(0), 0.2);
  EXPECT_DOUBLE_EQ(caps[1]->getBAt(0), 10.0);
  EXPECT_EQ(caps[2]->getSecondaryId(), "2_1");
  EXPECT_DOUBLE_EQ(caps[2]->getBAt(0), -6.0);

  const AcLine& line = *circuit.getAcLines()[0];
  EXPECT_EQ(line.getRAt(3), 0.01);
  EXPECT_EQ(line.getRBase(), 0.01);
  EXPECT_EQ(line.getX(), 0.1);
  // Line charging stays in p.u., unlike the end shunts.
  EXPECT_EQ(line.getB(), 0.02);
  EXPECT_EQ(line.getRatesAt(3), 9999.0);  // rating 0: none
  EXPECT_EQ(line.getContingencyratesAt(3), 9999.0);
  EXPECT_EQ(line.getLength(), 5.0);
}

TEST(PsseConversion, SwitchedShuntsStartAtTheirInitialSusceptance) {
  // MODSW 1 and RMPCT 50 do not scale BINIT; in revision 35 a block of status 0 is left out.
  const std::string v33 = "0 / BEGIN SWITCHED SHUNT DATA\n1,1,0,1,1.05,0.95,0,50,'',100,2,25,0,0,1,-10\n";
  // BINIT of 100 exceeds what the blocks can add up to (2 * 25 = 50) and is still kept as given.
  const HybridCircuit a = convert(rawCase(kBuses + v33));
  const CapacitorBank& bank = *a.getCapacitorBanks()[0];
  EXPECT_EQ(bank.getBInit(), 100.0);
  EXPECT_EQ(bank.getName(), "CapacitorBank_1");
  EXPECT_EQ(bank.getVHigh(), 1.05);
  // The 0-step block in the middle is dropped, and reading goes on to the block after it.
  EXPECT_EQ(bank.getAdmittanceBlocks(),
            (std::vector<CapacitorBank::AdmittanceBlock>{{2, 25.0}, {1, -10.0}}));
  // Revision 35 puts a status ahead of each block's steps and size: 0,2,25 is out of service,
  // 1,1,-10 is in. BINIT stays at 40 although a block is left out.
  const HybridCircuit b = convert(rawCase(
      "1,'A',220,3\n0 / BEGIN SWITCHED SHUNT DATA\n1,'s',1,0,1,1.05,0.95,0,0,50,'',40,0,2,25,1,1,-10\n",
      "0, 100, 35"));
  EXPECT_EQ(b.getCapacitorBanks()[0]->getBInit(), 40.0);
  EXPECT_EQ(b.getCapacitorBanks()[0]->getAdmittanceBlocks(),
            (std::vector<CapacitorBank::AdmittanceBlock>{{1, -10.0}}));
}

// The DC line becomes a pair of fixed loads, with the current worked out from the schedule.
TEST(PsseConversion, TwoTerminalDcLinesAreTheirConvertersPowersAtBothEnds) {
  // RDC 5 ohm, VSCHD 500 kV at the inverter; one bridge fed with 500 kV, TR 1, TAP 1 at the
  // rectifier (Vd0 = 3 sqrt(2) / pi 500 = 675.2 kV at 1.0 p.u.), two at the inverter.
  const double Vd0r = 3.0 * std::sqrt(2.0) / std::numbers::pi * 500.0;
  const double Vd0i = 2.0 * Vd0r;
  struct Case {
    const char* what;
    const char* records;
    double Id;  // kA
    arma::uword active;
    const char* message;
  };
  // Power is set at the rectifier, where Vdr = 500 + 5 Id, so 5 Id^2 + 500 Id = 100 and Id is
  // about 0.1996 kA. Set at the inverter, marked by a negative SETVL, it is simply 100 / 500 = 0.2
  // kA.
  const double Id_rect = (-500.0 + std::sqrt(500.0 * 500.0 + 4.0 * 5.0 * 100.0)) / (2.0 * 5.0);
  const Case cases[] = {
      {"MDC 1, SETVL at the rectifier", "'a',1,5,100,500\n1,1,90,5,0,0,500\n2,2,90,15,0,0,500\n",
       Id_rect, 1, nullptr},
      {"MDC 1, SETVL at the inverter", "'a',1,5,-100,500\n1,1,90,5,0,0,500\n2,2,90,15,0,0,500\n",
       0.2, 1, nullptr},
      {"MDC 2 in A", "'a',2,5,400,500\n1,1,90,5,0,0,500\n2,2,90,15,0,0,500\n", 0.4, 1, nullptr},
      {"MDC 0 blocked", "'a',0,5,-100,500\n1,1,90,5,0,0,500\n2,2,90,15,0,0,500\n", 0.2, 0,
       nullptr},
      {"MDC 3", "'a',3,5,100,500\n1,1,90,5,0,0,500\n2,2,90,15,0,0,500\n", Id_rect, 0,
       "DC line 1_2_1: control mode MDC 3 read as blocked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages;
    const HybridCircuit circuit =
        convert(rawCase(kBuses + "0 / BEGIN TWO-TERMINAL DC DATA\n" + c.records), 2, &messages);
    EXPECT_TRUE(circuit.getHvdcLines().empty());
    ASSERT_EQ(circuit.getLoads().size(), 2u);
    const Load& rect = *circuit.getLoads()[0];
    const Load& inv = *circuit.getLoads()[1];
    EXPECT_EQ(rect.getName(), "1_2_1_rectifier");
    EXPECT_EQ(inv.getName(), "1_2_1_inverter");
    EXPECT_EQ(rect.getCalcNodeAt(0)->getName(), "A");
    EXPECT_EQ(inv.getCalcNodeAt(0)->getName(), "B");
    const double Vdi = 500.0, Vdr = 500.0 + 5.0 * c.Id;
    EXPECT_NEAR(rect.getPAt(1), Vdr * c.Id, 1e-9);
    // A load of negative power: the inverter feeds its bus.
    EXPECT_NEAR(inv.getPAt(1), -Vdi * c.Id, 1e-9);
    // Both draw reactive power, P tan phi with cos phi = Vd / Vd0; none when blocked.
    const auto q = [](double P, double cos_phi) { return P * std::sqrt(1 - cos_phi * cos_phi) / cos_phi; };
    EXPECT_NEAR(rect.getQAt(1), c.active ? q(Vdr * c.Id, Vdr / Vd0r) : 0.0, 1e-9);
    EXPECT_NEAR(inv.getQAt(1), c.active ? q(Vdi * c.Id, Vdi / Vd0i) : 0.0, 1e-9);
    // A blocked line keeps its computed active power but is out of service, so the power checks
    // above hold for it too.
    EXPECT_EQ(rect.getActiveAt(1), c.active);
    EXPECT_EQ(inv.getActiveAt(1), c.active);
    EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }
  // A schedule that no current meets is refused; converters without AC data draw no reactive
  // power, with a message.
  EXPECT_THROW(convert(rawCase(kBuses + "0 / BEGIN TWO-TERMINAL DC DATA\n'a',1,5,100,0\n1\n2\n")),
               std::invalid_argument);
  std::vector<std::string> messages;
  const HybridCircuit bare =
      convert(rawCase(kBuses + "0 / BEGIN TWO-TERMINAL DC DATA\n'a',1,0,100,500\n1\n2\n"), 1, &messages);
  EXPECT_EQ(bare.getLoads()[0]->getQAt(0), 0.0);
  EXPECT_EQ(messages.size(), 2u);
}

// A VSC link becomes an HVDC line, one generator per converter for voltage support and, where
// there are losses, a load at the sending bus.
TEST(PsseConversion, VscDcLinesCarryTheirPowerLossesAndReactiveRanges) {
  struct Case {
    const char* what;
    const char* section;
    double P, Vf, Vt, rate;
    arma::uword active;
    const char* message;
  };
  // DCSET of a TYPE 2 converter: > 0 feeds its AC bus, < 0 takes power from it.
  const Case cases[] = {
      {"VSC, converter 2 sets the power",
       "0 / BEGIN VSC DC LINE DATA\n'v',1,0.7\n1,1,1,500,1.05,0,0,0,200\n2,2,1,20,1.025,0,0,0,300\n",
       20, 1.05, 1.025, 300, 1, nullptr},
      {"VSC, converter 1 sets the power; MODE 2",
       "0 / BEGIN VSC DC LINE DATA\n'v',1,0\n1,2,2,-40,0.95\n2,1,1,500,1.01\n", 40, 1.0, 1.01,
       9999, 1, "VSC converter 1_2_1_1: AC control mode 2 (power factor) is taken as voltage control at 1.0 p.u."},
      {"VSC without power set point",
       "0 / BEGIN VSC DC LINE DATA\n'v',1,0.7\n1,1,1,500,1.0\n2,1,1,500,1.0\n", 0, 1, 1, 9999, 1,
       "VSC DC line 1_2_1: no converter sets the power (TYPE 2), 0 MW"},
      {"VSC with both converters out",
       "0 / BEGIN VSC DC LINE DATA\n'v',1,0.7\n1,0,1,500,1.0\n2,0,1,500,1.0\n", 0, 1, 1, 9999, 0,
       nullptr},
      {"VSC blocked", "0 / BEGIN VSC DC LINE DATA\n'v',0,0.7\n1,2,1,-10\n2,1,1\n", 10, 1, 1, 9999,
       0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> messages;
    const HybridCircuit circuit = convert(rawCase(kBuses + c.section), 2, &messages);
    ASSERT_EQ(circuit.getHvdcLines().size(), 1u);
    const HvdcLine& line = *circuit.getHvdcLines()[0];
    EXPECT_EQ(line.getName(), "1_2_1");
    EXPECT_DOUBLE_EQ(line.getPsetAt(1), c.P);
    EXPECT_EQ(line.getVfAt(1), c.Vf);
    EXPECT_EQ(line.getVtAt(1), c.Vt);
    EXPECT_EQ(line.getRatesAt(1), c.rate);
    EXPECT_EQ(line.getActiveAt(1), c.active);
    // Losses are booked as a load, so a resistance on the line itself would count them twice.
    EXPECT_EQ(line.getRAt(1), 0.0);
    ASSERT_EQ(circuit.getGenerators().size(), 2u);
    // The converters' voltage support must drop out together with the link.
    for (const auto& g : circuit.getGenerators()) EXPECT_EQ(g->getActiveAt(1), c.active);
    EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  }

  // Converter 2 delivers 20 MW; converter 1 holds 150 kV DC and sends 20 MW plus the losses of
  // both converters (1000 kW + 1.5 kW/A, at least 1100 kW at converter 2) and of the 2 ohm line.
  const HybridCircuit lossy = convert(rawCase(
      kBuses + "0 / BEGIN VSC DC LINE DATA\n'v',1,2\n"
               "1,1,1,150,1.05,1000,1.5,0,250,1000,1,80,-60\n"
               "2,2,1,20,1.02,1000,1.5,1100,250,1000,1,100,-100\n"));
  // I (A): 150 I - 2 I^2 / 1000 = 20000 + max(1000 + 1.5 I, 1100), in kW
  double I = 0.0;
  for (int k = 0; k < 100; ++k) I = (20000.0 + std::max(1000.0 + 1.5 * I, 1100.0) + 2.0 * I * I / 1000.0) / 150.0;
  // In MW: about 1.21 for each converter and 0.04 for the line, 2.47 in all.
  const double losses = (std::max(1000.0 + 1.5 * I, 1100.0) + 1000.0 + 1.5 * I) / 1000.0 + 2.0 * I * I * 1e-6;
  const HvdcLine& link = *lossy.getHvdcLines()[0];
  // The link carries just what converter 2 delivers; the losses are drawn at bus A on top of it.
  EXPECT_NEAR(link.getPsetAt(0), 20.0, 1e-9);
  ASSERT_EQ(lossy.getLoads().size(), 1u);
  EXPECT_EQ(lossy.getLoads()[0]->getName(), "1_2_1_losses");
  EXPECT_EQ(lossy.getLoads()[0]->getCalcNodeAt(0)->getName(), "A");
  EXPECT_NEAR(lossy.getLoads()[0]->getPAt(0), losses, 1e-9);
  // At zero current the losses would be 1.1 + 1.0 = 2.1 MW, so this shows that the part that grows
  // with the current is really tested.
  EXPECT_GT(losses, 2.2);
  // Each converter is a unit of no active power holding ACSET within MINQ..MAXQ less the link
  // end's own +-1 MVAr.
  const Generator& g1 = *lossy.getGenerators()[0];
  const Generator& g2 = *lossy.getGenerators()[1];
  EXPECT_EQ(g1.getName(), "1_2_1_1");
  EXPECT_EQ(g2.getName(), "1_2_1_2");
  EXPECT_EQ(g1.getPAt(0), 0.0);
  EXPECT_EQ(g1.getVsetAt(0), 1.05);
  EXPECT_EQ(g2.getVsetAt(0), 1.02);
  // -60 + 1 = -59 and 80 - 1 = 79: the link end covers the 1 MVAr taken off, so the two together
  // stay within the converter's range.
  EXPECT_EQ(g1.getQmin(), -59.0);
  EXPECT_EQ(g1.getQmax(), 79.0);
  EXPECT_EQ(g2.getQmin(), -99.0);
  EXPECT_EQ(g2.getQmax(), 99.0);

  // Converter 1 sends 40 MW: it bears the losses, the link carries the rest to converter 2.
  const HybridCircuit sending = convert(rawCase(
      kBuses + "0 / BEGIN VSC DC LINE DATA\n'v',1,0\n1,2,1,-40,1.0,500\n2,1,1,100,1.0,500\n"));
  // The 40 MW is what bus A gives up in total: two converters at 500 kW each take 1 MW, and 39 MW
  // goes on to converter 2.
  EXPECT_NEAR(sending.getHvdcLines()[0]->getPsetAt(0), 39.0, 1e-12);
  EXPECT_NEAR(sending.getLoads()[0]->getPAt(0), 1.0, 1e-12);
  EXPECT_EQ(sending.getLoads()[0]->getCalcNodeAt(0)->getName(), "A");
}

TEST(PsseConversion, FactsDevicesOfConstantSeriesImpedanceBecomeUpfcs) {
  const HybridCircuit circuit = convert(rawCase(
      kBuses + "0 / BEGIN FACTS DEVICE DATA\n'x',1,2,3,80,10,1.02,0,0,0,0,0,50,0.05,0,0,0,0.1\n"
               "'y',2,3,1,80\n"));
  // Only device x, with MODE 3, becomes a UPFC; y has MODE 1.
  ASSERT_EQ(circuit.getUpfc().size(), 1u);
  const Upfc& u = *circuit.getUpfc()[0];
  EXPECT_EQ(u.getName(), "1_2_x");  // named after the record's buses and NAME
  // The sum of two fields of the record, LINX 0.05 and SET2 0.1.
  EXPECT_NEAR(u.getX(), 0.15, 1e-15);
  EXPECT_EQ(u.getRatesAt(0), 50.0);
  EXPECT_EQ(u.getVfsetAt(0), 1.02);
  EXPECT_EQ(u.getPtsetAt(0), 80.0);
  EXPECT_EQ(u.getQtsetAt(0), 10.0);
}

// One set of records must fill as many time steps as asked for, and a request for none is refused.
TEST(PsseConversion, TimeStepsAndTheCircuitName) {
  const std::string text = rawCase(kBuses + "0 / BEGIN LOAD DATA\n2,'1',1,1,1,10,5\n");
  const HybridCircuit circuit = convert(text, 24);
  EXPECT_EQ(circuit.getTimeSteps(), 24u);
  EXPECT_EQ(circuit.getLoads()[0]->getTimeSteps(), 24u);
  EXPECT_EQ(circuit.getLoads()[0]->getPAt(23), 10.0);
  PsseModel model = parsePsseText(text);
  // The text is parsed beforehand, so the exception can come only from the conversion.
  EXPECT_THROW(convertPsseToCircuit(model, 0, "x"), std::runtime_error);
}

}  // namespace
}  // namespace tarvik
