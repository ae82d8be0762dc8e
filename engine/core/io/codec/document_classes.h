#pragma once

#include "io/codec/device_codec.h"
#include "model/model_classes.h"

namespace tarvik {

// The document of every class: its direct base (whose members come first) and whether that base
// is a stored class of its own, whose reading then gives the base part.
#define TARVIK_DOCUMENT_CLASS(C, BaseClass, concrete)   \
  template <>                                          \
  struct DocumentClass<C> {                            \
    using Base = BaseClass;                            \
    static constexpr bool kConcreteBase = concrete;    \
    static DocumentMembers<C> own();                   \
  };

// Records (Device level and their own members).
TARVIK_DOCUMENT_CLASS(Area, Device, false)
TARVIK_DOCUMENT_CLASS(Country, Device, false)
TARVIK_DOCUMENT_CLASS(DeviceTechnology, Device, false)
TARVIK_DOCUMENT_CLASS(Zone, Device, false)
TARVIK_DOCUMENT_CLASS(Community, Device, false)
TARVIK_DOCUMENT_CLASS(Region, Device, false)
TARVIK_DOCUMENT_CLASS(Municipality, Device, false)
TARVIK_DOCUMENT_CLASS(ContingenciesGroup, Device, false)
TARVIK_DOCUMENT_CLASS(InvestmentsGroup, Device, false)
TARVIK_DOCUMENT_CLASS(Contingency, Device, false)
TARVIK_DOCUMENT_CLASS(Investment, Device, false)
// Topology.
TARVIK_DOCUMENT_CLASS(CalculationNode, Device, false)
TARVIK_DOCUMENT_CLASS(ConnectivityNode, Device, false)
TARVIK_DOCUMENT_CLASS(BusBar, Device, false)
TARVIK_DOCUMENT_CLASS(VoltageLevel, Device, false)
TARVIK_DOCUMENT_CLASS(Substation, Device, false)
// Injection devices.
TARVIK_DOCUMENT_CLASS(InjectionDevice, InstallableDevice, false)
TARVIK_DOCUMENT_CLASS(Load, InjectionDevice, false)
TARVIK_DOCUMENT_CLASS(ExternalGrid, Load, true)
TARVIK_DOCUMENT_CLASS(PowerElectronicsInjection, Load, true)
TARVIK_DOCUMENT_CLASS(Generator, InjectionDevice, false)
TARVIK_DOCUMENT_CLASS(Battery, Generator, true)
TARVIK_DOCUMENT_CLASS(Capacitor, InjectionDevice, false)
TARVIK_DOCUMENT_CLASS(CapacitorBank, InjectionDevice, false)
// Branch devices.
TARVIK_DOCUMENT_CLASS(BranchDevice, InstallableDevice, false)
TARVIK_DOCUMENT_CLASS(DcLine, BranchDevice, false)
TARVIK_DOCUMENT_CLASS(AcLine, DcLine, true)
TARVIK_DOCUMENT_CLASS(HvdcLine, BranchDevice, false)
TARVIK_DOCUMENT_CLASS(SeriesReactance, BranchDevice, false)
TARVIK_DOCUMENT_CLASS(CircuitBreaker, BranchDevice, false)
// Transformers and converters.
TARVIK_DOCUMENT_CLASS(Transformer2W, SeriesReactance, true)
TARVIK_DOCUMENT_CLASS(Transformer2WFull, Transformer2W, true)
TARVIK_DOCUMENT_CLASS(Transformer2WPhaseShifter, Transformer2W, true)
TARVIK_DOCUMENT_CLASS(Transformer2WVoltageRegulator, Transformer2W, true)
TARVIK_DOCUMENT_CLASS(AcDcConverter, BranchDevice, false)
TARVIK_DOCUMENT_CLASS(Upfc, BranchDevice, false)
TARVIK_DOCUMENT_CLASS(Transformer3W, Device, false)

#undef TARVIK_DOCUMENT_CLASS

// Builds a read three-winding transformer's windings as its full construction does from the read
// values (star impedances and ratings, terminal and star-point voltages), on its star point and
// terminals, with its active state.
void rebuildTransformer3WWindings(Transformer3W& transformer);

}  // namespace tarvik
