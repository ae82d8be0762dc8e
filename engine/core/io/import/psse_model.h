#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "io/import/psse_records.h"

namespace tarvik {

// A RAW file as read: the case identification and one list of records per record type, in file
// order. Records are built in place and never move.
struct PsseModel {
  std::int32_t IC = 0;
  double SBASE = 100.0;
  double REV = 33.0;  // absent: 33
  double XFRRAT = 0.0;
  double NXFRAT = 0.0;
  double BASFRQ = 50.0;

  std::deque<PsseArea> areas;
  std::deque<PsseZone> zones;
  std::deque<PsseZone> owners;
  std::deque<PsseBus> buses;
  std::deque<PsseLoad> loads;
  std::deque<PsseFixedShunt> fixed_shunts;
  std::deque<PsseGenerator> generators;
  std::deque<PsseBranch> branches;
  std::deque<PsseTransformer> transformers;
  std::deque<PsseFactsDevice> facts_devices;
  std::deque<PsseInductionMachine> induction_machines;
  std::deque<PsseArea> area_interchanges;  // the area section is read into `areas`
  std::deque<PsseInterAreaTransfer> inter_area_transfers;
  std::deque<PsseSwitchedShunt> switched_shunts;
  std::deque<PsseTwoTerminalDcLine> two_terminal_dc_lines;
  std::deque<PsseVscDcLine> vsc_dc_lines;
  std::deque<PsseImpedanceCorrection> impedance_corrections;

  // What the reading and the conversion passed over, one line each (printed with "Warning: ").
  std::vector<std::string> messages;

  // Prints "Warning: " + message on standard output and keeps the message.
  void warn(const std::string& message);

  // The integer part of REV, which selects every record's layout.
  int revision() const { return static_cast<int>(REV); }
};

}  // namespace tarvik
