#pragma once

namespace tarvik {

// The classes of the grid model, declared for the headers that only name them (the asset lists,
// the file documents) so that they need not include every class.
class AcDcConverter;
class AcLine;
class Area;
class Battery;
class BranchDevice;
class BusBar;
class CalculationNode;
class Capacitor;
class CapacitorBank;
class CircuitBreaker;
class Community;
class ConnectivityNode;
class ContingenciesGroup;
class Contingency;
class Country;
class DcLine;
class DeviceTechnology;
class ExternalGrid;
class Generator;
class GridChangeGroup;
class HvdcLine;
class InjectionDevice;
class Investment;
class InvestmentsGroup;
class Load;
class Municipality;
class PowerElectronicsInjection;
class Region;
class SeriesReactance;
class Substation;
class Transformer2W;
class Transformer2WFull;
class Transformer2WPhaseShifter;
class Transformer2WVoltageRegulator;
class Transformer3W;
class Upfc;
class VoltageLevel;
class Zone;

}  // namespace tarvik
