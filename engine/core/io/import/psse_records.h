#pragma once

// The records of a PSS/E RAW file, revisions 30 to 35 (34 is read as 35), with the published
// field names. Each is built from its line or lines and the file's revision; a line may stop
// early, and the members it leaves out keep the defaults below. Where a member's default decides
// whether equipment is in service or how it is controlled, it is PSS/E's own default (status 1,
// winding ratio 1.0, reactive limits ±9999, ...).

#include <cstdint>
#include <string>

#include "io/import/psse_fields.h"
#include "io/import/psse_text.h"

namespace tarvik {

struct PsseBus {
  PsseBus() = default;
  PsseBus(const PsseLine& line, int revision);

  std::int32_t I = 0;
  std::string NAME;
  double BASKV = 0.0;
  std::int32_t IDE = 1;
  std::int32_t AREA = 0;
  std::int32_t ZONE = 0;
  std::int32_t OWNER = 0;
  double VM = 0.0;
  double VA = 0.0;
  double NVHI = 0.0;
  double NVLO = 0.0;
  double EVHI = 0.0;
  double EVLO = 0.0;
  double GL = 0.0;  // revision 30 only: the bus shunt, MW at 1 p.u.
  double BL = 0.0;
};

struct PsseLoad {
  PsseLoad() = default;
  PsseLoad(const PsseLine& line, int revision);

  std::int32_t I = 0;
  std::string ID;
  std::int32_t STATUS = 1;
  std::int32_t AREA = 0;
  std::int32_t ZONE = 0;
  double PL = 0.0;
  double QL = 0.0;
  double IP = 0.0;
  double IQ = 0.0;
  double YP = 0.0;
  double YQ = 0.0;
  std::int32_t OWNER = 0;
  double SCALE = 1.0;
  std::int32_t INTRPT = 0;
  double DGENP = 0.0;
  double DGENQ = 0.0;
  double DGENF = 0.0;
  std::string LOADTYPE;
};

struct PsseFixedShunt {
  PsseFixedShunt() = default;
  PsseFixedShunt(const PsseLine& line, int revision);

  std::int32_t I = 0;
  std::string ID;
  std::int32_t STATUS = 1;
  double GL = 0.0;
  double BL = 0.0;
};

struct PsseSwitchedShunt {
  PsseSwitchedShunt() = default;
  PsseSwitchedShunt(const PsseLine& line, int revision);

  std::int32_t I = 0;
  std::string ID;  // revisions 34 and 35
  std::int32_t MODSW = 1;
  std::int32_t ADJM = 0;
  std::int32_t STAT = 1;
  double VSWHI = 0.0;
  double VSWLO = 0.0;
  std::int32_t SWREM = 0;  // up to revision 33
  std::int32_t SWREG = 0;  // revisions 34 and 35
  std::int32_t NREG = 0;
  double RMPCT = 100.0;
  std::string RMIDNT;
  double BINIT = 0.0;
  // Blocks: status (revisions 34 and 35), step count and step susceptance (MVAr at 1 p.u.).
  std::int32_t S1 = 1, S2 = 1, S3 = 1, S4 = 1, S5 = 1, S6 = 1, S7 = 1, S8 = 1;
  std::int32_t N1 = 0, N2 = 0, N3 = 0, N4 = 0, N5 = 0, N6 = 0, N7 = 0, N8 = 0;
  double B1 = 0.0, B2 = 0.0, B3 = 0.0, B4 = 0.0, B5 = 0.0, B6 = 0.0, B7 = 0.0, B8 = 0.0;
};

struct PsseGenerator {
  PsseGenerator() = default;
  PsseGenerator(const PsseLine& line, int revision);

  std::int32_t I = 0;
  std::string ID;
  double PG = 0.0;
  double QG = 0.0;
  double QT = 9999.0;
  double QB = -9999.0;
  double VS = 1.0;
  std::int32_t IREG = 0;
  std::int32_t NREG = 0;  // revisions 34 and 35
  double MBASE = 100.0;
  double ZR = 0.0;
  double ZX = 0.0;
  double RT = 0.0;
  double XT = 0.0;
  double GTAP = 0.0;
  std::int32_t STAT = 1;
  double RMPCT = 0.0;
  double PT = 9999.0;
  double PB = -9999.0;
  std::int32_t BASLOD = 0;  // revisions 34 and 35
  std::int32_t O1 = 0;
  double F1 = 0.0;
  std::int32_t O2 = 0;
  double F2 = 0.0;
  std::int32_t O3 = 0;
  double F3 = 0.0;
  std::int32_t O4 = 0;
  double F4 = 0.0;
  std::int32_t WMOD = 0;
  double WPF = 0.0;
};

// Never converted; read so that the section is accounted for.
struct PsseInductionMachine {
  PsseInductionMachine() = default;
  // The whole record on one line.
  PsseInductionMachine(const PsseLine& line, int revision);
  PsseInductionMachine(const PsseLine& line1, const PsseLine& line2, const PsseLine& line3,
                       int revision);

  std::int32_t I = 0;
  std::string ID;
  std::int32_t STAT = 1;
  std::int32_t SCODE = 1;
  std::int32_t DCODE = 1;
  std::int32_t AREA = 0;
  std::int32_t ZONE = 0;
  std::int32_t OWNER = 0;
  std::int32_t TCODE = 1;
  std::int32_t BCODE = 1;
  double MBASE = 100.0;
  double RATEKV = 0.0;
  std::int32_t PCODE = 1;
  double PSET = 0.0;
  double H = 0.0;
  double A = 1.0;
  double B = 1.0;
  double D = 1.0;
  double E = 1.0;
  double RA = 1.0;
  double XA = 0.0;
  double XM = 0.0;
  double R1 = 0.0;
  double X1 = 0.0;
  double R2 = 999.0;
  double X2 = 999.0;
  double X3 = 0.0;
  double E1 = 1.0;
  double SE1 = 0.0;
  double E2 = 0.0;
  double SE2 = 0.0;
  double IA1 = 0.0;
  double IA2 = 0.0;
  double XAMULT = 0.0;
};

struct PsseBranch {
  PsseBranch() = default;
  PsseBranch(const PsseLine& line, int revision);

  std::int32_t I = 0;
  std::int32_t J = 0;
  std::string CKT;
  double R = 0.0;
  double X = 0.0;
  double B = 0.0;
  double RATEA = 0.0;  // revisions 34 and 35: RATE1
  double RATEB = 0.0;  // revisions 34 and 35: RATE1
  double RATEC = 0.0;
  double GI = 0.0;
  double BI = 0.0;
  double GJ = 0.0;
  double BJ = 0.0;
  std::int32_t ST = 1;
  std::int32_t MET = 0;
  double LEN = 0.0;
  std::int32_t O1 = 0;
  double F1 = 0.0;
  std::int32_t O2 = 0;
  double F2 = 0.0;
  std::int32_t O3 = 0;
  double F3 = 0.0;
  std::int32_t O4 = 0;
  double F4 = 0.0;
  std::string NAME;
  double RATE1 = 0.0, RATE2 = 0.0, RATE3 = 0.0, RATE4 = 0.0, RATE5 = 0.0, RATE6 = 0.0;
  double RATE7 = 0.0, RATE8 = 0.0, RATE9 = 0.0, RATE10 = 0.0, RATE11 = 0.0, RATE12 = 0.0;
};

// The values of one transformer winding line.
#define TARVIK_PSSE_WINDING(n)                                                                   \
  double WINDV##n = 1.0;                                                                         \
  double NOMV##n = 0.0;                                                                          \
  double ANG##n = 0.0;                                                                           \
  double RATA##n = 0.0;                                                                          \
  double RATB##n = 0.0;                                                                          \
  double RATC##n = 0.0;                                                                          \
  std::int32_t COD##n = 0;                                                                       \
  std::int32_t CONT##n = 0;                                                                      \
  double NODE##n = 0.0;                                                                          \
  double RMA##n = 0.0;                                                                           \
  double RMI##n = 0.0;                                                                           \
  double VMA##n = 0.0;                                                                           \
  double VMI##n = 0.0;                                                                           \
  std::int32_t NTP##n = 0;                                                                       \
  std::int32_t TAB##n = 0;                                                                       \
  double CR##n = 0.0;                                                                            \
  double CX##n = 0.0;                                                                            \
  double CNXA##n = 0.0;                                                                          \
  double RATE##n##_1 = 0.0, RATE##n##_2 = 0.0, RATE##n##_3 = 0.0, RATE##n##_4 = 0.0;             \
  double RATE##n##_5 = 0.0, RATE##n##_6 = 0.0, RATE##n##_7 = 0.0, RATE##n##_8 = 0.0;             \
  double RATE##n##_9 = 0.0, RATE##n##_10 = 0.0, RATE##n##_11 = 0.0, RATE##n##_12 = 0.0;

// Two windings: four lines; three windings (K not 0): five lines.
struct PsseTransformer {
  PsseTransformer() = default;
  // The lines of one record (4 or 5), the revision and the case's base power (the default of the
  // winding-pair bases).
  PsseTransformer(const PsseLine* lines, std::size_t count, int revision, double sbase);

  std::int32_t windings = 2;
  std::int32_t I = 0;
  std::int32_t J = 0;
  std::int32_t K = 0;
  std::string CKT;
  std::int32_t CW = 1;
  std::int32_t CZ = 1;
  std::int32_t CM = 1;
  double MAG1 = 0.0;
  double MAG2 = 0.0;
  std::int32_t NMETR = 0;
  std::string NAME;
  std::int32_t STAT = 1;
  std::int32_t O1 = 0;
  double F1 = 0.0;
  std::int32_t O2 = 0;
  double F2 = 0.0;
  std::int32_t O3 = 0;
  double F3 = 0.0;
  std::int32_t O4 = 0;
  double F4 = 0.0;
  std::string VECGRP;
  std::int32_t ZCOD = 0;  // revisions 34 and 35
  double R1_2 = 0.0;
  double X1_2 = 0.0;
  double SBASE1_2 = 100.0;
  double R2_3 = 0.0;
  double X2_3 = 0.0;
  double SBASE2_3 = 100.0;
  double R3_1 = 0.0;
  double X3_1 = 0.0;
  double SBASE3_1 = 100.0;
  double VMSTAR = 0.0;
  double ANSTAR = 0.0;
  TARVIK_PSSE_WINDING(1)
  TARVIK_PSSE_WINDING(2)
  TARVIK_PSSE_WINDING(3)
};

#undef TARVIK_PSSE_WINDING

// Never converted.
struct PsseImpedanceCorrection {
  PsseImpedanceCorrection() = default;
  PsseImpedanceCorrection(const PsseLine& line, int revision);

  std::int32_t I = 0;
  double T1 = 0, F1 = 0, T2 = 0, F2 = 0, T3 = 0, F3 = 0, T4 = 0, F4 = 0, T5 = 0, F5 = 0;
  double T6 = 0, F6 = 0, T7 = 0, F7 = 0, T8 = 0, F8 = 0, T9 = 0, F9 = 0, T10 = 0, F10 = 0;
  double T11 = 0, F11 = 0;
};

// Line 1 the DC line, line 2 the rectifier, line 3 the inverter.
struct PsseTwoTerminalDcLine {
  PsseTwoTerminalDcLine() = default;
  PsseTwoTerminalDcLine(const PsseLine& line1, const PsseLine& line2, const PsseLine& line3,
                        int revision);

  std::string NAME;
  std::int32_t MDC = 0;
  double RDC = 0.0;
  double SETVL = 0.0;
  double VSCHD = 0.0;
  double VCMOD = 0.0;
  double RCOMP = 0.0;
  double DELTI = 0.0;
  std::string METER;
  double DCVMIN = 0.0;
  double CCCITMX = 20.0;
  double CCCACC = 1.0;
#define TARVIK_PSSE_DC_CONVERTER(s)                                                             \
  std::int32_t IP##s = 0;                                                                       \
  std::int32_t NB##s = 0;                                                                       \
  double ANMX##s = 0.0;                                                                         \
  double ANMN##s = 0.0;                                                                         \
  double RC##s = 0.0;                                                                           \
  double XC##s = 0.0;                                                                           \
  double EBAS##s = 0.0;                                                                         \
  double TR##s = 1.0;                                                                           \
  double TAP##s = 1.0;                                                                          \
  double TMX##s = 1.5;                                                                          \
  double TMN##s = 0.51;                                                                         \
  double STP##s = 0.00625;                                                                      \
  std::int32_t IC##s = 0;                                                                       \
  std::int32_t ND##s = 0;                                                                       \
  std::int32_t IF##s = 0;                                                                       \
  std::int32_t IT##s = 0;                                                                       \
  std::string ID##s;                                                                            \
  double XCAP##s = 0.0;
  TARVIK_PSSE_DC_CONVERTER(R)
  TARVIK_PSSE_DC_CONVERTER(I)
#undef TARVIK_PSSE_DC_CONVERTER
};

struct PsseVscConverter {
  std::int32_t IBUS = 0;
  std::int32_t TYPE = 0;
  std::int32_t MODE = 1;
  double DCSET = 0.0;
  double ACSET = 1.0;
  double ALOSS = 0.0;
  double BLOSS = 0.0;
  double MINLOSS = 0.0;
  double SMAX = 0.0;
  double IMAX = 0.0;
  double PWF = 1.0;
  double MAXQ = 9999.0;
  double MINQ = -9999.0;
  std::int32_t REMOT = 0;  // up to revision 33
  std::int32_t VSREG = 0;  // revisions 34 and 35
  std::int32_t NREG = 0;
  double RMPCT = 100.0;
};

// Three lines (the line, converter 1, converter 2) from revision 32 on; one line before.
struct PsseVscDcLine {
  PsseVscDcLine() = default;
  PsseVscDcLine(const PsseLine& line, int revision);
  PsseVscDcLine(const PsseLine& line1, const PsseLine& line2, const PsseLine& line3,
                int revision);

  std::string NAME;
  std::int32_t MDC = 1;
  double RDC = 0.0;
  std::int32_t O1 = 0;
  double F1 = 0.0;
  std::int32_t O2 = 0;
  double F2 = 0.0;
  std::int32_t O3 = 0;
  double F3 = 0.0;
  std::int32_t O4 = 0;
  double F4 = 0.0;
  PsseVscConverter converter1;
  PsseVscConverter converter2;
};

struct PsseFactsDevice {
  PsseFactsDevice() = default;
  PsseFactsDevice(const PsseLine& line, int revision);

  std::string NAME;
  std::int32_t I = 0;
  std::int32_t J = 0;
  std::int32_t MODE = 1;
  double PDES = 0.0;
  double QDES = 0.0;
  double VSET = 1.0;
  double SHMX = 9999.0;
  double TRMX = 9999.0;
  double VTMN = 0.9;
  double VTMX = 1.1;
  double VSMX = 1.0;
  double IMX = 0.0;
  double LINX = 0.05;
  double RMPCT = 100.0;
  std::int32_t OWNER = 0;
  double SET1 = 0.0;
  double SET2 = 0.0;
  double VSREF = 0.0;
  std::int32_t REMOT = 0;  // up to revision 33
  std::int32_t FCREG = 0;  // revisions 34 and 35
  std::int32_t NREG = 0;
  std::string MNAME;
};

// Areas (area interchange data).
struct PsseArea {
  PsseArea() = default;
  PsseArea(const PsseLine& line, int revision);

  std::int32_t I = 0;
  std::int32_t ISW = 0;
  double PDES = 0.0;
  double PTOL = 0.0;
  std::string ARNAME;
};

// Zones, and owners.
struct PsseZone {
  PsseZone() = default;
  PsseZone(const PsseLine& line, int revision);

  std::int32_t I = 0;
  std::string NAME;
};

struct PsseInterAreaTransfer {
  PsseInterAreaTransfer() = default;
  PsseInterAreaTransfer(const PsseLine& line, int revision);

  std::int32_t ARFROM = 0;
  std::int32_t ARTO = 0;
  std::string TRID;
  double PTRAN = 0.0;
};

// The member table of each record type, by published name.
template <typename Record>
const PsseMemberTable<Record>& psseMembers();

#define TARVIK_DECLARE_PSSE_MEMBERS(Record) \
  template <>                               \
  const PsseMemberTable<Record>& psseMembers<Record>();
TARVIK_DECLARE_PSSE_MEMBERS(PsseBus)
TARVIK_DECLARE_PSSE_MEMBERS(PsseLoad)
TARVIK_DECLARE_PSSE_MEMBERS(PsseFixedShunt)
TARVIK_DECLARE_PSSE_MEMBERS(PsseSwitchedShunt)
TARVIK_DECLARE_PSSE_MEMBERS(PsseGenerator)
TARVIK_DECLARE_PSSE_MEMBERS(PsseInductionMachine)
TARVIK_DECLARE_PSSE_MEMBERS(PsseBranch)
TARVIK_DECLARE_PSSE_MEMBERS(PsseTransformer)
TARVIK_DECLARE_PSSE_MEMBERS(PsseImpedanceCorrection)
TARVIK_DECLARE_PSSE_MEMBERS(PsseTwoTerminalDcLine)
TARVIK_DECLARE_PSSE_MEMBERS(PsseVscConverter)
TARVIK_DECLARE_PSSE_MEMBERS(PsseVscDcLine)
TARVIK_DECLARE_PSSE_MEMBERS(PsseFactsDevice)
TARVIK_DECLARE_PSSE_MEMBERS(PsseArea)
TARVIK_DECLARE_PSSE_MEMBERS(PsseZone)
TARVIK_DECLARE_PSSE_MEMBERS(PsseInterAreaTransfer)
#undef TARVIK_DECLARE_PSSE_MEMBERS

// A member of a record by its published name.
template <typename Record>
PsseValue psseValue(const Record& record, const std::string& name) {
  return psseMemberValue(record, psseMembers<Record>(), name);
}

}  // namespace tarvik
