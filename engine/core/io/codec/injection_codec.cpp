// The documents of the injection devices.
#include "io/codec/document_classes.h"
#include "io/codec/member_macros.h"
#include "model/battery.h"
#include "model/capacitor.h"
#include "model/capacitor_bank.h"
#include "model/connectivity_node.h"
#include "model/device_technology.h"
#include "model/external_grid.h"
#include "model/generator.h"
#include "model/load.h"
#include "model/power_electronics_injection.h"

namespace tarvik {

// The two single references are looked up while this document is read, so the connectivity nodes
// and device technologies must be in the context beforehand: resolveReference turns a uuid it
// cannot find into an empty pointer, and reading goes on without an error.
DocumentMembers<InjectionDevice> DocumentClass<InjectionDevice>::own() {
  using C = InjectionDevice;
  // The cost keys run from the highest power down: "cost_a" holds cost_2, "cost_c" cost_0.
  return {
      referenceMember<C>("cn", &C::getCn, &C::setCn, &ModelLoadContext::connectivity_nodes),
      TARVIK_PROFILE("calc_node", NodeProfilePtr, CalcNode),
      TARVIK_UNSIGNEDS("active", Active),
      TARVIK_DOUBLES("cost_a", Cost2),
      TARVIK_DOUBLES("cost_b", Cost1),
      TARVIK_DOUBLES("cost_c", Cost0),
      referenceMember<C>("device_technology", &C::getDeviceTechnology, &C::setDeviceTechnology,
                         &ModelLoadContext::device_technologies),
  };
}

// A load's document has the Device, InstallableDevice and InjectionDevice members ahead of these
// six, since documentMembers joins the levels base first.
DocumentMembers<Load> DocumentClass<Load>::own() {
  using C = Load;
  return {TARVIK_DOUBLES("P", P),   TARVIK_DOUBLES("Q", Q),   TARVIK_DOUBLES("IP", IP),
          TARVIK_DOUBLES("IQ", IQ), TARVIK_DOUBLES("YP", YP), TARVIK_DOUBLES("YQ", YQ)};
}

// Its base Load is marked as concrete, so reading builds a whole Load from the document, assigns
// it to the base part and then applies only the two limits listed here.
DocumentMembers<PowerElectronicsInjection> DocumentClass<PowerElectronicsInjection>::own() {
  using C = PowerElectronicsInjection;
  return {TARVIK_NUMBER("Imin", Imin), TARVIK_NUMBER("Imax", Imax)};
}

DocumentMembers<ExternalGrid> DocumentClass<ExternalGrid>::own() {
  using C = ExternalGrid;
  return {TARVIK_DOUBLES("Vm", Vm), TARVIK_DOUBLES("Va", Va)};
}

// TARVIK_SEQUENCE_RX expands to six entries, which brings this level to 23; a battery's document
// repeats them all before its own members.
DocumentMembers<Generator> DocumentClass<Generator>::own() {
  using C = Generator;
  return {
      TARVIK_DOUBLES("P", P),
      TARVIK_DOUBLES("Q", Q),
      TARVIK_DOUBLES("Vset", Vset),
      TARVIK_UNSIGNEDS("controllable", Controllable),
      TARVIK_UNSIGNEDS("dispatchable", Dispatchable),
      TARVIK_DOUBLES("availability", Availability),
      TARVIK_NUMBER("Pmin", Pmin),
      TARVIK_NUMBER("Pmax", Pmax),
      TARVIK_NUMBER("Qmin", Qmin),
      TARVIK_NUMBER("Qmax", Qmax),
      TARVIK_NUMBER("startup_cost", StartupCost),
      TARVIK_NUMBER("shutdown_cost", ShutdownCost),
      TARVIK_NUMBER("ramp_up", RampUp),
      TARVIK_NUMBER("ramp_down", RampDown),
      TARVIK_NUMBER("min_time_on", MinTimeOn),
      TARVIK_NUMBER("min_time_off", MinTimeOff),
      TARVIK_NUMBER("nominal_power", NominalPower),
      TARVIK_SEQUENCE_RX,
  };
}

// Reading a battery first builds a Generator from the same document and assigns it over the base
// part. If "Pmax" is absent, the battery therefore ends up with the Generator constructor's value,
// even where its own constructor had set another.
DocumentMembers<Battery> DocumentClass<Battery>::own() {
  using C = Battery;
  return {
      TARVIK_NUMBER("nominal_energy", NominalEnergy),
      TARVIK_NUMBER("soc_min", SocMin),
      TARVIK_NUMBER("soc_max", SocMax),
      TARVIK_NUMBER("charge_efficiency", ChargeEfficiency),
      TARVIK_NUMBER("discharge_efficiency", DischargeEfficiency),
  };
}

DocumentMembers<Capacitor> DocumentClass<Capacitor>::own() {
  using C = Capacitor;
  return {TARVIK_DOUBLES("G", G), TARVIK_DOUBLES("B", B), TARVIK_NUMBER("Bmin", Bmin),
          TARVIK_NUMBER("Bmax", Bmax)};
}

namespace {

// [[count, susceptance], ...]: the count a 32-bit integer, entries after the second ignored.
DocumentMember<CapacitorBank> admittanceBlocksMember() {
  using C = CapacitorBank;
  const std::string key = "admittance_blocks";
  // The lambdas outlive this call, so the reading one holds its own copy of the key for its
  // messages.
  return {key,
          [](JsonWriter& w, const C& o) {
            w.startArray();
            for (const auto& [count, susceptance] : o.getAdmittanceBlocks()) {
              w.startArray();
              w.writeInt(count);
              w.writeDouble(susceptance);
              w.endArray();
            }
            w.endArray();
          },
          [key](const rapidjson::Value& v, C& o, const ModelLoadContext&) {
            if (!v.IsArray()) throw DocumentMemberError(key, "not an array");
            std::vector<C::AdmittanceBlock> blocks;
            blocks.reserve(v.Size());
            for (const auto& block : v.GetArray()) {
              // The size test has to come before block[0] and block[1], whose range RapidJSON only
              // asserts. [[2, 0.5], [1, 0.25]] gives two blocks, [[2]] fails, and [[2, 0.5, 9]]
              // gives one block without the 9.
              if (!block.IsArray() || block.Size() < 2)
                throw DocumentMemberError(key, "a block is not an array of a count and a susceptance");
              if (!block[0].IsInt())
                throw DocumentMemberError(key, "a block count is not a 32-bit integer");
              blocks.emplace_back(block[0].GetInt(), readNumberMember(block[1], key));
            }
            // Set once, after the whole array has passed, so a bad block throws before the bank's
            // earlier blocks are replaced.
            o.setAdmittanceBlocks(blocks);
          }};
}

}  // namespace

DocumentMembers<CapacitorBank> DocumentClass<CapacitorBank>::own() {
  using C = CapacitorBank;
  return {
      TARVIK_NUMBER("B_init", BInit),
      TARVIK_NUMBER("v_low", VLow),
      TARVIK_NUMBER("v_high", VHigh),
      admittanceBlocksMember(),
      TARVIK_DOUBLES("admittance_increments", AdmittanceIncrements),
      TARVIK_UNSIGNEDS("controlled", Controlled),
  };
}

}  // namespace tarvik
