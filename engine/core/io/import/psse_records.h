/*
 * Turns one macro list per record type into a struct with defaults, and declares a lookup that
 * finds the same members by name. A caller passes a record's line or lines and the file's revision
 * to a constructor, then reads the members directly or through psseValue, which takes the type's
 * table from psseMembers. Each list takes the macro to apply as its argument, so one list can be
 * expanded for several purposes. The list macros stay defined after this header, which lets a
 * source file expand them again. The records hold plain numbers and strings, with no pointers to
 * each other and no shared state.
 */
#pragma once

// The records of a PSS/E RAW file, revisions 30 to 35, with the published
// field names. Each is built from its line or lines and the file's revision; a line may stop
// early, and the members it leaves out keep the defaults below. Where a member's default decides
// whether equipment is in service or how it is controlled, it is PSS/E's own default (status 1,
// winding ratio 1.0, reactive limits ±9999, ...).
//
// Each record's members are listed once, as FIELD(type, published name, default): the list declares
// the members and gives the table that reads them by name.

#include <cstdint>
#include <string>

#include "io/import/psse_fields.h"
#include "io/import/psse_text.h"

namespace tarvik {

// The default goes inside braces, so FIELD(double, VSWHI, 0.0) becomes double VSWHI{0.0}; and a
// default that would narrow, such as 0.5 for an integer member, does not compile. A text field
// passes an empty third argument, which gives NAME{}, an empty string. The semicolon belongs to
// the macro, so neither the lists nor the structs write one.
#define TARVIK_PSSE_DECLARE(type, name, value) type name{value};

// The ownership fields shared by machines, branches and lines.
#define TARVIK_PSSE_OWNERSHIP(FIELD)                                                               \
  FIELD(std::int32_t, O1, 0)                                                                       \
  FIELD(double, F1, 0.0)                                                                           \
  FIELD(std::int32_t, O2, 0)                                                                       \
  FIELD(double, F2, 0.0)                                                                           \
  FIELD(std::int32_t, O3, 0)                                                                       \
  FIELD(double, F3, 0.0)                                                                           \
  FIELD(std::int32_t, O4, 0)                                                                       \
  FIELD(double, F4, 0.0)

#define TARVIK_PSSE_BUS_MEMBERS(FIELD)                                                             \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::string, NAME, )                                                                       \
  FIELD(double, BASKV, 0.0)                                                                        \
  FIELD(std::int32_t, IDE, 1)                                                                      \
  FIELD(std::int32_t, AREA, 0)                                                                     \
  FIELD(std::int32_t, ZONE, 0)                                                                     \
  FIELD(std::int32_t, OWNER, 0)                                                                    \
  FIELD(double, VM, 0.0)                                                                           \
  FIELD(double, VA, 0.0)                                                                           \
  FIELD(double, NVHI, 0.0)                                                                         \
  FIELD(double, NVLO, 0.0)                                                                         \
  FIELD(double, EVHI, 0.0)                                                                         \
  FIELD(double, EVLO, 0.0)                                                                         \
  FIELD(double, GL, 0.0)  /* revision 30 only: the bus shunt, MW at 1 p.u. */                      \
  FIELD(double, BL, 0.0)
struct PsseBus {
  // Declaring the constructor below suppresses the implicit default constructor, so it is asked
  // for again here. It gives a record in which every member has the default from the list.
  PsseBus() = default;
  // The in-class defaults are applied before the constructor's body runs, so a member it does not
  // assign keeps its default: if the line ends after BASKV, IDE is still 1. The revision is needed
  // because the same record has different fields in different revisions. The members are numbers
  // and std::string, so the finished record owns its values and does not need the line to stay
  // alive.
  PsseBus(const PsseLine& line, int revision);

  // Expands to fifteen member declarations in list order, which is also the order in which they
  // are initialised. Reordering the list therefore changes the struct's layout as well as any
  // other expansion of it.
  TARVIK_PSSE_BUS_MEMBERS(TARVIK_PSSE_DECLARE)
};

// STATUS starts at 1, so a load whose line stops after its ID counts as in service. AREA, ZONE and
// OWNER are the load's own members, separate from those of the same name in PsseBus. The load
// record has no access to its bus, so a 0 here stays 0 unless later code fills it in.
#define TARVIK_PSSE_LOAD_MEMBERS(FIELD)                                                            \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::string, ID, )                                                                         \
  FIELD(std::int32_t, STATUS, 1)                                                                   \
  FIELD(std::int32_t, AREA, 0)                                                                     \
  FIELD(std::int32_t, ZONE, 0)                                                                     \
  FIELD(double, PL, 0.0)                                                                           \
  FIELD(double, QL, 0.0)                                                                           \
  FIELD(double, IP, 0.0)                                                                           \
  FIELD(double, IQ, 0.0)                                                                           \
  FIELD(double, YP, 0.0)                                                                           \
  FIELD(double, YQ, 0.0)                                                                           \
  FIELD(std::int32_t, OWNER, 0)                                                                    \
  FIELD(double, SCALE, 1.0)                                                                        \
  FIELD(std::int32_t, INTRPT, 0)                                                                   \
  FIELD(double, DGENP, 0.0)                                                                        \
  FIELD(double, DGENQ, 0.0)                                                                        \
  FIELD(double, DGENF, 0.0)                                                                        \
  FIELD(std::string, LOADTYPE, )
// Holds the fields of all supported revisions side by side, eighteen in total. A line that has
// fewer of them leaves the rest, often those at the end of the list such as LOADTYPE, at their
// defaults.
struct PsseLoad {
  PsseLoad() = default;
  PsseLoad(const PsseLine& line, int revision);

  TARVIK_PSSE_LOAD_MEMBERS(TARVIK_PSSE_DECLARE)
};

// GL and BL have the same names as the pair in PsseBus but come from records of their own, with
// their own STATUS. The pair in PsseBus has no separate status. Code that adds up the fixed shunts
// of a case has to consider both places if it is to work for revision 30 as well as for later
// files.
#define TARVIK_PSSE_FIXED_SHUNT_MEMBERS(FIELD)                                                     \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::string, ID, )                                                                         \
  FIELD(std::int32_t, STATUS, 1)                                                                   \
  FIELD(double, GL, 0.0)                                                                           \
  FIELD(double, BL, 0.0)
// STATUS has to be checked before GL and BL are used: an out-of-service shunt still carries its
// values, because the status is just another member and does not clear them.
struct PsseFixedShunt {
  PsseFixedShunt() = default;
  PsseFixedShunt(const PsseLine& line, int revision);

  TARVIK_PSSE_FIXED_SHUNT_MEMBERS(TARVIK_PSSE_DECLARE)
};

// One block of a switched shunt.
#define TARVIK_PSSE_SHUNT_BLOCK(FIELD, k)                                                          \
  FIELD(std::int32_t, S##k, 1)                                                                     \
  FIELD(std::int32_t, N##k, 0)                                                                     \
  FIELD(double, B##k, 0.0)

// SWREM and SWREG belong to different revisions, so at most one of them has a counterpart in a
// given line. The record does not store its revision, so code that must know which one applies has
// to get the revision from its caller. A plain 0 in one of them does not tell whether the field
// was absent or was written as 0.
#define TARVIK_PSSE_SWITCHED_SHUNT_MEMBERS(FIELD)                                                  \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::string, ID, )  /* revisions 34 and 35 */                                              \
  FIELD(std::int32_t, MODSW, 1)                                                                    \
  FIELD(std::int32_t, ADJM, 0)                                                                     \
  FIELD(std::int32_t, STAT, 1)                                                                     \
  FIELD(double, VSWHI, 0.0)                                                                        \
  FIELD(double, VSWLO, 0.0)                                                                        \
  FIELD(std::int32_t, SWREM, 0)  /* up to revision 33 */                                           \
  FIELD(std::int32_t, SWREG, 0)  /* revisions 34 and 35 */                                         \
  FIELD(std::int32_t, NREG, 0)                                                                     \
  FIELD(double, RMPCT, 100.0)                                                                      \
  FIELD(std::string, RMIDNT, )                                                                     \
  FIELD(double, BINIT, 0.0)                                                                        \
  /* Blocks: status (revisions 34 and 35), step count and step susceptance (MVAr at 1 p.u.). */    \
  TARVIK_PSSE_SHUNT_BLOCK(FIELD, 1)                                                                \
  TARVIK_PSSE_SHUNT_BLOCK(FIELD, 2)                                                                \
  TARVIK_PSSE_SHUNT_BLOCK(FIELD, 3)                                                                \
  TARVIK_PSSE_SHUNT_BLOCK(FIELD, 4)                                                                \
  TARVIK_PSSE_SHUNT_BLOCK(FIELD, 5)                                                                \
  TARVIK_PSSE_SHUNT_BLOCK(FIELD, 6)                                                                \
  TARVIK_PSSE_SHUNT_BLOCK(FIELD, 7)                                                                \
  TARVIK_PSSE_SHUNT_BLOCK(FIELD, 8)
// The number of blocks used is not stored. A block that the line leaves out has status 1, step
// count 0 and susceptance 0.0, so it counts as in service but adds 0 * 0.0 = 0 MVAr, and a sum
// over all eight needs no special case. With N1 = 2 and B1 = 25.0, block 1 can give 2 * 25.0 = 50
// MVAr at 1 p.u. Files before revision 34 have no block status, and the default 1 keeps their
// blocks in use.
struct PsseSwitchedShunt {
  PsseSwitchedShunt() = default;
  PsseSwitchedShunt(const PsseLine& line, int revision);

  // The block macro pastes its number onto each name, so the eight blocks become S1, N1, B1 to S8,
  // N8, B8: 24 members after the 13 single ones. They are separate members and not an array, so a
  // loop over the blocks has to go through their names or list them one by one.
  TARVIK_PSSE_SWITCHED_SHUNT_MEMBERS(TARVIK_PSSE_DECLARE)
};

// The limits QT, QB, PT and PB start at 9999.0 and -9999.0, so a line that stops before them
// leaves a wide range. Defaults of 0.0 would instead pin the machine's output to zero. Code that
// treats limits as real equipment data should keep in mind that ±9999 can simply mean that none
// was given.
#define TARVIK_PSSE_GENERATOR_MEMBERS(FIELD)                                                       \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::string, ID, )                                                                         \
  FIELD(double, PG, 0.0)                                                                           \
  FIELD(double, QG, 0.0)                                                                           \
  FIELD(double, QT, 9999.0)                                                                        \
  FIELD(double, QB, -9999.0)                                                                       \
  FIELD(double, VS, 1.0)                                                                           \
  FIELD(std::int32_t, IREG, 0)                                                                     \
  FIELD(std::int32_t, NREG, 0)  /* revisions 34 and 35 */                                          \
  FIELD(double, MBASE, 100.0)                                                                      \
  FIELD(double, ZR, 0.0)                                                                           \
  FIELD(double, ZX, 0.0)                                                                           \
  FIELD(double, RT, 0.0)                                                                           \
  FIELD(double, XT, 0.0)                                                                           \
  FIELD(double, GTAP, 0.0)                                                                         \
  FIELD(std::int32_t, STAT, 1)                                                                     \
  FIELD(double, RMPCT, 0.0)                                                                        \
  FIELD(double, PT, 9999.0)                                                                        \
  FIELD(double, PB, -9999.0)                                                                       \
  FIELD(std::int32_t, BASLOD, 0)  /* revisions 34 and 35 */                                        \
  TARVIK_PSSE_OWNERSHIP(FIELD)                                                                     \
  FIELD(std::int32_t, WMOD, 0)                                                                     \
  FIELD(double, WPF, 0.0)
// A member's place in the list is not its column in the file. MBASE is the tenth entry here, but
// NREG, just before it, exists in revisions 34 and 35 only, so MBASE is the ninth of the entries
// that a revision 33 line can hold. Reading has to go by name with a field order chosen for the
// revision, not by counting members.
struct PsseGenerator {
  PsseGenerator() = default;
  PsseGenerator(const PsseLine& line, int revision);

  // The list hands its own FIELD argument on to the ownership list, so the shared members O1 to F4
  // are declared in the same way as the others. This works because a function-like macro's name is
  // left alone until parentheses follow it. The eight names are fixed, so a struct can use the
  // ownership list once at most.
  TARVIK_PSSE_GENERATOR_MEMBERS(TARVIK_PSSE_DECLARE)
};

// Several names differ by a single character, such as E, E1, E2, SE1 and SE2, and a lookup by name
// has to give the exact spelling. The five code members SCODE, DCODE, TCODE, BCODE and PCODE start
// at 1 and not at 0, so a shortened record still holds a nonzero choice for each.
#define TARVIK_PSSE_INDUCTION_MACHINE_MEMBERS(FIELD)                                               \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::string, ID, )                                                                         \
  FIELD(std::int32_t, STAT, 1)                                                                     \
  FIELD(std::int32_t, SCODE, 1)                                                                    \
  FIELD(std::int32_t, DCODE, 1)                                                                    \
  FIELD(std::int32_t, AREA, 0)                                                                     \
  FIELD(std::int32_t, ZONE, 0)                                                                     \
  FIELD(std::int32_t, OWNER, 0)                                                                    \
  FIELD(std::int32_t, TCODE, 1)                                                                    \
  FIELD(std::int32_t, BCODE, 1)                                                                    \
  FIELD(double, MBASE, 100.0)                                                                      \
  FIELD(double, RATEKV, 0.0)                                                                       \
  FIELD(std::int32_t, PCODE, 1)                                                                    \
  FIELD(double, PSET, 0.0)                                                                         \
  FIELD(double, H, 0.0)                                                                            \
  FIELD(double, A, 1.0)                                                                            \
  FIELD(double, B, 1.0)                                                                            \
  FIELD(double, D, 1.0)                                                                            \
  FIELD(double, E, 1.0)                                                                            \
  FIELD(double, RA, 1.0)                                                                           \
  FIELD(double, XA, 0.0)                                                                           \
  FIELD(double, XM, 0.0)                                                                           \
  FIELD(double, R1, 0.0)                                                                           \
  FIELD(double, X1, 0.0)                                                                           \
  FIELD(double, R2, 999.0)                                                                         \
  FIELD(double, X2, 999.0)                                                                         \
  FIELD(double, X3, 0.0)                                                                           \
  FIELD(double, E1, 1.0)                                                                           \
  FIELD(double, SE1, 0.0)                                                                          \
  FIELD(double, E2, 0.0)                                                                           \
  FIELD(double, SE2, 0.0)                                                                          \
  FIELD(double, IA1, 0.0)                                                                          \
  FIELD(double, IA2, 0.0)                                                                          \
  FIELD(double, XAMULT, 0.0)
// Never converted; read so that the section is accounted for.
struct PsseInductionMachine {
  // A record built this way has STAT equal to 1, so an empty placeholder looks like a machine in
  // service.
  PsseInductionMachine() = default;
  // The whole record on one line.
  PsseInductionMachine(const PsseLine& line, int revision);
  // For a record spread over three lines. The number of arguments alone selects between this
  // constructor and the one above. All three lines have the same type, so passing them in the
  // wrong order still compiles and puts values under the wrong names; they have to be given in
  // file order.
  PsseInductionMachine(const PsseLine& line1, const PsseLine& line2, const PsseLine& line3,
                       int revision);

  TARVIK_PSSE_INDUCTION_MACHINE_MEMBERS(TARVIK_PSSE_DECLARE)
};

// RATEA and RATEB are filled in every revision: from revision 34 they take the values published as
// RATE1 and RATE2. Code that needs the first two ratings can read them without testing the
// revision. RATEC has no such note, so it should not be assumed to equal RATE3 without checking
// the constructor. RATE1 to RATE12 are the longer set of ratings, and 0.0 in them can mean that
// the file gave no value.
#define TARVIK_PSSE_BRANCH_MEMBERS(FIELD)                                                          \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::int32_t, J, 0)                                                                        \
  FIELD(std::string, CKT, )                                                                        \
  FIELD(double, R, 0.0)                                                                            \
  FIELD(double, X, 0.0)                                                                            \
  FIELD(double, B, 0.0)                                                                            \
  FIELD(double, RATEA, 0.0)  /* revisions 34 and 35: RATE1 */                                      \
  FIELD(double, RATEB, 0.0)  /* revisions 34 and 35: RATE2 */                                      \
  FIELD(double, RATEC, 0.0)                                                                        \
  FIELD(double, GI, 0.0)                                                                           \
  FIELD(double, BI, 0.0)                                                                           \
  FIELD(double, GJ, 0.0)                                                                           \
  FIELD(double, BJ, 0.0)                                                                           \
  FIELD(std::int32_t, ST, 1)                                                                       \
  FIELD(std::int32_t, MET, 0)                                                                      \
  FIELD(double, LEN, 0.0)                                                                          \
  TARVIK_PSSE_OWNERSHIP(FIELD)                                                                     \
  FIELD(std::string, NAME, )                                                                       \
  FIELD(double, RATE1, 0.0)                                                                        \
  FIELD(double, RATE2, 0.0)                                                                        \
  FIELD(double, RATE3, 0.0)                                                                        \
  FIELD(double, RATE4, 0.0)                                                                        \
  FIELD(double, RATE5, 0.0)                                                                        \
  FIELD(double, RATE6, 0.0)                                                                        \
  FIELD(double, RATE7, 0.0)                                                                        \
  FIELD(double, RATE8, 0.0)                                                                        \
  FIELD(double, RATE9, 0.0)                                                                        \
  FIELD(double, RATE10, 0.0)                                                                       \
  FIELD(double, RATE11, 0.0)                                                                       \
  FIELD(double, RATE12, 0.0)
// ST starts at 1, so a line that stops before it describes a branch in service. CKT is text and
// not a number, because circuit identifiers in RAW files may contain letters; parallel branches
// between the same two buses are told apart by it.
struct PsseBranch {
  PsseBranch() = default;
  PsseBranch(const PsseLine& line, int revision);

  // Expands to 37 members: 16 up to LEN, the eight ownership fields, NAME, and the twelve numbered
  // ratings.
  TARVIK_PSSE_BRANCH_MEMBERS(TARVIK_PSSE_DECLARE)
};

// The values of one transformer winding line.
#define TARVIK_PSSE_WINDING(FIELD, n)                                                              \
  FIELD(double, WINDV##n, 1.0)                                                                     \
  FIELD(double, NOMV##n, 0.0)                                                                      \
  FIELD(double, ANG##n, 0.0)                                                                       \
  FIELD(double, RATA##n, 0.0)                                                                      \
  FIELD(double, RATB##n, 0.0)                                                                      \
  FIELD(double, RATC##n, 0.0)                                                                      \
  FIELD(std::int32_t, COD##n, 0)                                                                   \
  FIELD(std::int32_t, CONT##n, 0)                                                                  \
  FIELD(double, NODE##n, 0.0)                                                                      \
  FIELD(double, RMA##n, 0.0)                                                                       \
  FIELD(double, RMI##n, 0.0)                                                                       \
  FIELD(double, VMA##n, 0.0)                                                                       \
  FIELD(double, VMI##n, 0.0)                                                                       \
  FIELD(std::int32_t, NTP##n, 0)                                                                   \
  FIELD(std::int32_t, TAB##n, 0)                                                                   \
  FIELD(double, CR##n, 0.0)                                                                        \
  FIELD(double, CX##n, 0.0)                                                                        \
  FIELD(double, CNXA##n, 0.0)                                                                      \
  FIELD(double, RATE##n##_1, 0.0)                                                                  \
  FIELD(double, RATE##n##_2, 0.0)                                                                  \
  FIELD(double, RATE##n##_3, 0.0)                                                                  \
  FIELD(double, RATE##n##_4, 0.0)                                                                  \
  FIELD(double, RATE##n##_5, 0.0)                                                                  \
  FIELD(double, RATE##n##_6, 0.0)                                                                  \
  FIELD(double, RATE##n##_7, 0.0)                                                                  \
  FIELD(double, RATE##n##_8, 0.0)                                                                  \
  FIELD(double, RATE##n##_9, 0.0)                                                                  \
  FIELD(double, RATE##n##_10, 0.0)                                                                 \
  FIELD(double, RATE##n##_11, 0.0)                                                                 \
  FIELD(double, RATE##n##_12, 0.0)

// The field windings is written in lower case because it is not a field of the file but the number
// of windings, 2 or 3. It sits in the list with the others, so an expansion that builds a name
// table includes it too. The winding list adds 30 members for each of three windings. Names such
// as RATE1_11 need their underscore: without it, winding 1 rating 11 and winding 11 rating 1 would
// both read RATE111.
#define TARVIK_PSSE_TRANSFORMER_MEMBERS(FIELD)                                                     \
  FIELD(std::int32_t, windings, 2)                                                                 \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::int32_t, J, 0)                                                                        \
  FIELD(std::int32_t, K, 0)                                                                        \
  FIELD(std::string, CKT, )                                                                        \
  FIELD(std::int32_t, CW, 1)                                                                       \
  FIELD(std::int32_t, CZ, 1)                                                                       \
  FIELD(std::int32_t, CM, 1)                                                                       \
  FIELD(double, MAG1, 0.0)                                                                         \
  FIELD(double, MAG2, 0.0)                                                                         \
  FIELD(std::int32_t, NMETR, 0)                                                                    \
  FIELD(std::string, NAME, )                                                                       \
  FIELD(std::int32_t, STAT, 1)                                                                     \
  TARVIK_PSSE_OWNERSHIP(FIELD)                                                                     \
  FIELD(std::string, VECGRP, )                                                                     \
  FIELD(std::int32_t, ZCOD, 0)  /* revisions 34 and 35 */                                          \
  FIELD(double, R1_2, 0.0)                                                                         \
  FIELD(double, X1_2, 0.0)                                                                         \
  FIELD(double, SBASE1_2, 100.0)                                                                   \
  FIELD(double, R2_3, 0.0)                                                                         \
  FIELD(double, X2_3, 0.0)                                                                         \
  FIELD(double, SBASE2_3, 100.0)                                                                   \
  FIELD(double, R3_1, 0.0)                                                                         \
  FIELD(double, X3_1, 0.0)                                                                         \
  FIELD(double, SBASE3_1, 100.0)                                                                   \
  FIELD(double, VMSTAR, 0.0)                                                                       \
  FIELD(double, ANSTAR, 0.0)                                                                       \
  TARVIK_PSSE_WINDING(FIELD, 1)                                                                    \
  TARVIK_PSSE_WINDING(FIELD, 2)                                                                    \
  TARVIK_PSSE_WINDING(FIELD, 3)
// Two windings: four lines; three windings (K not 0): five lines.
struct PsseTransformer {
  // Without a case at hand, the three bases SBASE1_2, SBASE2_3 and SBASE3_1 are 100.0 here. The
  // other constructor takes the case's base instead: in a case with a base of 1000, a record that
  // leaves out SBASE1_2 gets 1000 and not 100, which changes an impedance given on that base by a
  // factor of ten.
  PsseTransformer() = default;
  // The lines of one record (4 or 5), the revision and the case's base power (the default of the
  // winding-pair bases).
  PsseTransformer(const PsseLine* lines, std::size_t count, int revision, double sbase);

  // The members of all three windings exist even for a two-winding transformer, and those of the
  // third then keep their defaults. WINDV3 is 1.0 and STAT is 1 in that case, so they look like
  // usable data. Check windings, or K for 0, before reading winding 3 or the 2-3 and 3-1
  // impedances. The ratio default is 1.0 because a ratio of 0.0 would be no valid ratio and would
  // break any division by it.
  TARVIK_PSSE_TRANSFORMER_MEMBERS(TARVIK_PSSE_DECLARE)
};

// One point of an impedance correction table: ratio or angle, and scaling factor.
#define TARVIK_PSSE_CORRECTION_POINT(FIELD, k)                                                     \
  FIELD(double, T##k, 0.0)                                                                         \
  FIELD(double, F##k, 0.0)

// Holds up to eleven points as 22 separate members, T1, F1 to T11, F11. The number of points given
// is not stored: a table of three points leaves T4 to T11 and F4 to F11 at 0.0. T alone cannot
// mark the end, because an angle of 0.0 is a valid point in a table for phase shifters; the
// scaling factor has to be looked at too.
#define TARVIK_PSSE_IMPEDANCE_CORRECTION_MEMBERS(FIELD)                                            \
  FIELD(std::int32_t, I, 0)                                                                        \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 1)                                                           \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 2)                                                           \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 3)                                                           \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 4)                                                           \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 5)                                                           \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 6)                                                           \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 7)                                                           \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 8)                                                           \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 9)                                                           \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 10)                                                          \
  TARVIK_PSSE_CORRECTION_POINT(FIELD, 11)
// Never converted.
struct PsseImpedanceCorrection {
  // Gives a table whose points are all 0.0, which is not a neutral correction: a neutral one would
  // have scaling factors of 1.0.
  PsseImpedanceCorrection() = default;
  PsseImpedanceCorrection(const PsseLine& line, int revision);

  TARVIK_PSSE_IMPEDANCE_CORRECTION_MEMBERS(TARVIK_PSSE_DECLARE)
};

// One converter of a two-terminal DC line: s is R (rectifier) or I (inverter).
#define TARVIK_PSSE_DC_CONVERTER(FIELD, s)                                                         \
  FIELD(std::int32_t, IP##s, 0)                                                                    \
  FIELD(std::int32_t, NB##s, 0)                                                                    \
  FIELD(double, ANMX##s, 0.0)                                                                      \
  FIELD(double, ANMN##s, 0.0)                                                                      \
  FIELD(double, RC##s, 0.0)                                                                        \
  FIELD(double, XC##s, 0.0)                                                                        \
  FIELD(double, EBAS##s, 0.0)                                                                      \
  FIELD(double, TR##s, 1.0)                                                                        \
  FIELD(double, TAP##s, 1.0)                                                                       \
  FIELD(double, TMX##s, 1.5)                                                                       \
  FIELD(double, TMN##s, 0.51)                                                                      \
  FIELD(double, STP##s, 0.00625)                                                                   \
  FIELD(std::int32_t, IC##s, 0)                                                                    \
  FIELD(std::int32_t, ND##s, 0)                                                                    \
  FIELD(std::int32_t, IF##s, 0)                                                                    \
  FIELD(std::int32_t, IT##s, 0)                                                                    \
  FIELD(std::string, ID##s, )                                                                      \
  FIELD(double, XCAP##s, 0.0)

// The converter list is expanded twice, and its letter is pasted onto each name, so TAP becomes
// TAPR for the rectifier and TAPI for the inverter. This keeps both converters in one flat struct
// and in one name table. MDC starts at 0, the blocked state, while the MDC of a VSC line starts at
// 1; a two-terminal line that stops before MDC is therefore not in operation.
#define TARVIK_PSSE_TWO_TERMINAL_DC_LINE_MEMBERS(FIELD)                                            \
  FIELD(std::string, NAME, )                                                                       \
  FIELD(std::int32_t, MDC, 0)                                                                      \
  FIELD(double, RDC, 0.0)                                                                          \
  FIELD(double, SETVL, 0.0)                                                                        \
  FIELD(double, VSCHD, 0.0)                                                                        \
  FIELD(double, VCMOD, 0.0)                                                                        \
  FIELD(double, RCOMP, 0.0)                                                                        \
  FIELD(double, DELTI, 0.0)                                                                        \
  FIELD(std::string, METER, )                                                                      \
  FIELD(double, DCVMIN, 0.0)                                                                       \
  FIELD(double, CCCITMX, 20.0)                                                                     \
  FIELD(double, CCCACC, 1.0)                                                                       \
  TARVIK_PSSE_DC_CONVERTER(FIELD, R)                                                               \
  TARVIK_PSSE_DC_CONVERTER(FIELD, I)
// Line 1 the DC line, line 2 the rectifier, line 3 the inverter.
struct PsseTwoTerminalDcLine {
  // Both converters start with the same values, such as TAPR and TAPI at 1.0 between limits of
  // 0.51 and 1.5, and with MDC at 0 the line as a whole is blocked.
  PsseTwoTerminalDcLine() = default;
  PsseTwoTerminalDcLine(const PsseLine& line1, const PsseLine& line2, const PsseLine& line3,
                        int revision);

  // Expands to 48 members: twelve for the line itself and eighteen for each converter.
  TARVIK_PSSE_TWO_TERMINAL_DC_LINE_MEMBERS(TARVIK_PSSE_DECLARE)
};

// REMOT and VSREG are the older and the newer form of one setting, split by revision as SWREM and
// SWREG are in the switched shunt. MAXQ and MINQ default to ±9999, a wide reactive range, so a
// shortened line does not hold the converter at zero reactive power.
#define TARVIK_PSSE_VSC_CONVERTER_MEMBERS(FIELD)                                                   \
  FIELD(std::int32_t, IBUS, 0)                                                                     \
  FIELD(std::int32_t, TYPE, 0)                                                                     \
  FIELD(std::int32_t, MODE, 1)                                                                     \
  FIELD(double, DCSET, 0.0)                                                                        \
  FIELD(double, ACSET, 1.0)                                                                        \
  FIELD(double, ALOSS, 0.0)                                                                        \
  FIELD(double, BLOSS, 0.0)                                                                        \
  FIELD(double, MINLOSS, 0.0)                                                                      \
  FIELD(double, SMAX, 0.0)                                                                         \
  FIELD(double, IMAX, 0.0)                                                                         \
  FIELD(double, PWF, 1.0)                                                                          \
  FIELD(double, MAXQ, 9999.0)                                                                      \
  FIELD(double, MINQ, -9999.0)                                                                     \
  FIELD(std::int32_t, REMOT, 0)  /* up to revision 33 */                                           \
  FIELD(std::int32_t, VSREG, 0)  /* revisions 34 and 35 */                                         \
  FIELD(std::int32_t, NREG, 0)                                                                     \
  FIELD(double, RMPCT, 100.0)
// Has no constructor from a line, because a converter is not a record of its own: it is filled as
// part of PsseVscDcLine. With no constructor declared, the implicit default one gives the values
// from the list.
struct PsseVscConverter {
  // The names carry no suffix, unlike those of the two-terminal converter. Two converters can
  // therefore not share one flat struct without their names clashing, which is why they are held
  // as separate objects.
  TARVIK_PSSE_VSC_CONVERTER_MEMBERS(TARVIK_PSSE_DECLARE)
};

// Lists the first of the three lines alone. MDC starts at 1, so a line that stops after its name
// stays in service.
#define TARVIK_PSSE_VSC_DC_LINE_MEMBERS(FIELD)                                                     \
  FIELD(std::string, NAME, )                                                                       \
  FIELD(std::int32_t, MDC, 1)                                                                      \
  FIELD(double, RDC, 0.0)                                                                          \
  TARVIK_PSSE_OWNERSHIP(FIELD)
// Three lines in every revision: the line, converter 1, converter 2.
struct PsseVscDcLine {
  // Also default-constructs both converters, so each has MODE 1 and ACSET 1.0 but IBUS 0, which
  // names no bus.
  PsseVscDcLine() = default;
  PsseVscDcLine(const PsseLine& line1, const PsseLine& line2, const PsseLine& line3,
                int revision);

  TARVIK_PSSE_VSC_DC_LINE_MEMBERS(TARVIK_PSSE_DECLARE)
  PsseVscConverter converter1;
  // The two converters are declared outside the field list, so an expansion of that list does not
  // contain them. To read a converter's field by name, pass converter1 or converter2 itself to
  // psseValue, which then uses the table of PsseVscConverter.
  PsseVscConverter converter2;
};

// SHMX and TRMX start at 9999.0 and the band VTMN to VTMX at 0.9 to 1.1, so a shortened line
// leaves a device that is limited loosely and not held at zero. REMOT and FCREG again belong to
// different revisions. PDES is also the name of a member of PsseArea, so a name identifies a
// member only together with the record type.
#define TARVIK_PSSE_FACTS_DEVICE_MEMBERS(FIELD)                                                    \
  FIELD(std::string, NAME, )                                                                       \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::int32_t, J, 0)                                                                        \
  FIELD(std::int32_t, MODE, 1)                                                                     \
  FIELD(double, PDES, 0.0)                                                                         \
  FIELD(double, QDES, 0.0)                                                                         \
  FIELD(double, VSET, 1.0)                                                                         \
  FIELD(double, SHMX, 9999.0)                                                                      \
  FIELD(double, TRMX, 9999.0)                                                                      \
  FIELD(double, VTMN, 0.9)                                                                         \
  FIELD(double, VTMX, 1.1)                                                                         \
  FIELD(double, VSMX, 1.0)                                                                         \
  FIELD(double, IMX, 0.0)                                                                          \
  FIELD(double, LINX, 0.05)                                                                        \
  FIELD(double, RMPCT, 100.0)                                                                      \
  FIELD(std::int32_t, OWNER, 0)                                                                    \
  FIELD(double, SET1, 0.0)                                                                         \
  FIELD(double, SET2, 0.0)                                                                         \
  FIELD(double, VSREF, 0.0)                                                                        \
  FIELD(std::int32_t, REMOT, 0)  /* up to revision 33 */                                           \
  FIELD(std::int32_t, FCREG, 0)  /* revisions 34 and 35 */                                         \
  FIELD(std::int32_t, NREG, 0)                                                                     \
  FIELD(std::string, MNAME, )
// MODE starts at 1 and not at 0, so a line that stops before it does not turn the device off. The
// list puts NAME before the bus numbers, unlike the bus, load and branch lists, which begin with a
// number.
struct PsseFactsDevice {
  PsseFactsDevice() = default;
  // The revision decides whether the line's regulation field goes with REMOT or with FCREG, so
  // passing the wrong revision can put a bus number under the wrong name without any error from
  // the types.
  PsseFactsDevice(const PsseLine& line, int revision);

  TARVIK_PSSE_FACTS_DEVICE_MEMBERS(TARVIK_PSSE_DECLARE)
};

// The area's name is ARNAME, while zones use NAME. Code that looks up a label by name across
// record types has to treat areas separately.
#define TARVIK_PSSE_AREA_MEMBERS(FIELD)                                                            \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::int32_t, ISW, 0)                                                                      \
  FIELD(double, PDES, 0.0)                                                                         \
  FIELD(double, PTOL, 0.0)                                                                         \
  FIELD(std::string, ARNAME, )
// Areas (area interchange data).
struct PsseArea {
  PsseArea() = default;
  PsseArea(const PsseLine& line, int revision);

  // An area without an interchange schedule and one with a schedule of zero both have PDES 0.0,
  // and the record does not tell them apart.
  TARVIK_PSSE_AREA_MEMBERS(TARVIK_PSSE_DECLARE)
};

// One number and one text are all that both sections need, so one list serves them both.
#define TARVIK_PSSE_ZONE_MEMBERS(FIELD)                                                            \
  FIELD(std::int32_t, I, 0)                                                                        \
  FIELD(std::string, NAME, )
// Zones, and owners.
struct PsseZone {
  // Nothing in the record says whether it describes a zone or an owner. The two have to be kept in
  // separate containers, because zone 5 and owner 5 would otherwise be indistinguishable.
  PsseZone() = default;
  PsseZone(const PsseLine& line, int revision);

  TARVIK_PSSE_ZONE_MEMBERS(TARVIK_PSSE_DECLARE)
};

// ARFROM and ARTO give the direction, so the order of the two matters: exchanging them is the same
// as changing the sign of PTRAN. TRID is text and separates several transfers between the same
// pair of areas.
#define TARVIK_PSSE_INTER_AREA_TRANSFER_MEMBERS(FIELD)                                             \
  FIELD(std::int32_t, ARFROM, 0)                                                                   \
  FIELD(std::int32_t, ARTO, 0)                                                                     \
  FIELD(std::string, TRID, )                                                                       \
  FIELD(double, PTRAN, 0.0)
// The areas are held by number alone, so a consumer has to look them up among the PsseArea
// records. The default 0 in ARFROM or ARTO means that no area was given.
struct PsseInterAreaTransfer {
  PsseInterAreaTransfer() = default;
  PsseInterAreaTransfer(const PsseLine& line, int revision);

  TARVIK_PSSE_INTER_AREA_TRANSFER_MEMBERS(TARVIK_PSSE_DECLARE)
};

#undef TARVIK_PSSE_DECLARE

// The member table of each record type, by published name.
template <typename Record>
const PsseMemberTable<Record>& psseMembers();

// Declares an explicit specialisation, whose definition belongs in a source file. The declaration
// has to be visible before the first use of psseMembers for that type. The primary template has no
// body, so a type without a specialisation compiles but fails at link time. The table is returned
// by reference, so it has to outlive its users.
#define TARVIK_DECLARE_PSSE_MEMBERS(Record) \
  template <>                               \
  const PsseMemberTable<Record>& psseMembers<Record>();
// One entry for each of the sixteen record structs, including PsseVscConverter, which is not a
// record by itself but needs a table for its own names. A new record type needs an entry here and
// a matching definition. The semicolon comes from the macro.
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
  // The record type is deduced from the argument and selects the table at compile time; the name
  // is looked up at run time. The name has to match the member in the struct, for example RATE1_1
  // for the first numbered rating of winding 1 or TAPR for the rectifier's tap. The record is
  // taken as const, so this is a way to read members, not to change them.
  return psseMemberValue(record, psseMembers<Record>(), name);
}

}  // namespace tarvik
