// The documents of the regional and planning records and of the topology records.
#include "io/codec/document_classes.h"
#include "io/codec/member_macros.h"
#include "io/codec/profile_codec.h"
#include "model/area.h"
#include "model/bus_bar.h"
#include "model/calculation_node.h"
#include "model/community.h"
#include "model/connectivity_node.h"
#include "model/contingencies_group.h"
#include "model/contingency.h"
#include "model/country.h"
#include "model/device_technology.h"
#include "model/investment.h"
#include "model/investments_group.h"
#include "model/municipality.h"
#include "model/region.h"
#include "model/substation.h"
#include "model/voltage_level.h"
#include "model/zone.h"

namespace tarvik {

// An empty list: areas add no members of their own here, and the same holds for countries and
// device technologies below. Other documents still refer to areas and countries, through the maps
// of the load context.
DocumentMembers<Area> DocumentClass<Area>::own() { return {}; }
DocumentMembers<Country> DocumentClass<Country>::own() { return {}; }
DocumentMembers<DeviceTechnology> DocumentClass<DeviceTechnology>::own() { return {}; }

DocumentMembers<Zone> DocumentClass<Zone>::own() {
  using C = Zone;
  // The reference is given the context's areas map, which the Area row in type_table.cpp fills as
  // areas are read. That row stands ahead of the Zone row, so the map is filled when zones follow
  // in table order.
  return {referenceMember<C>("area", &C::getArea, &C::setArea, &ModelLoadContext::areas)};
}

DocumentMembers<Community> DocumentClass<Community>::own() {
  using C = Community;
  // First link of a chain: a community names its country, a region its community and a
  // municipality its region. Each class names only its direct parent, and the table rows run in
  // the same order, parent first.
  return {referenceMember<C>("country", &C::getCountry, &C::setCountry,
                             &ModelLoadContext::countries)};
}

DocumentMembers<Region> DocumentClass<Region>::own() {
  using C = Region;
  return {referenceMember<C>("community", &C::getCommunity, &C::setCommunity,
                             &ModelLoadContext::communities)};
}

DocumentMembers<Municipality> DocumentClass<Municipality>::own() {
  using C = Municipality;
  return {referenceMember<C>("region", &C::getRegion, &C::setRegion, &ModelLoadContext::regions)};
}

DocumentMembers<ContingenciesGroup> DocumentClass<ContingenciesGroup>::own() {
  using C = ContingenciesGroup;
  // The link between a group and its contingencies is kept on the contingency's side, under
  // "group"; the group's own list holds no members of that kind. Investments and their groups are
  // arranged the same way.
  return {textMember<C>("category", &C::getCategory, &C::setCategory)};
}

DocumentMembers<InvestmentsGroup> DocumentClass<InvestmentsGroup>::own() {
  using C = InvestmentsGroup;
  return {textMember<C>("category", &C::getCategory, &C::setCategory)};
}

DocumentMembers<Contingency> DocumentClass<Contingency>::own() {
  using C = Contingency;
  // The device is held as plain uuid text, not as a reference through a context map, so a
  // contingency can be read before the device it names; the Contingency row does stand ahead of
  // the equipment rows. The group is a real reference and needs its map filled first.
  return {
      textMember<C>("device_uuid", &C::getDeviceUuid, &C::setDeviceUuid),
      textMember<C>("property", &C::getProp, &C::setProp),
      numberMember<C>("value", &C::getValue, &C::setValue),
      referenceMember<C>("group", &C::getGroup, &C::setGroup, &ModelLoadContext::contingency_groups),
  };
}

DocumentMembers<Investment> DocumentClass<Investment>::own() {
  using C = Investment;
  return {
      textMember<C>("device_uuid", &C::getDeviceUuid, &C::setDeviceUuid),
      referenceMember<C>("group", &C::getGroup, &C::setGroup, &ModelLoadContext::investment_groups),
      // The costs, so that a reopened investment keeps them; older files lack them (0).
      numberMember<C>("capex", &C::getCapex, &C::setCapex),
      numberMember<C>("opex", &C::getOpex, &C::setOpex),
  };
}

DocumentMembers<CalculationNode> DocumentClass<CalculationNode>::own() {
  using C = CalculationNode;
  // The list is kept in a local variable because read aliases are assigned to entries by
  // zero-based position after it is built. Inserting, removing or moving an entry near the front
  // therefore means checking those indices again; new members are simplest to add at the end.
  DocumentMembers<C> members = {
      TARVIK_UNSIGNEDS("active", Active),
      numberMember<C>("nominal_voltage", &C::getNominalVoltage, &C::setNominalVoltage),
      boolMember<C>("dc", &C::getDc, &C::setDc),
      boolMember<C>("slack", &C::getSlack, &C::setSlack),
      numberMember<C>("VmMax", &C::getVmMax, &C::setVmMax),
      numberMember<C>("VmMin", &C::getVmMin, &C::setVmMin),
      numberMember<C>("VaMax", &C::getVaMax, &C::setVaMax),
      numberMember<C>("VaMin", &C::getVaMin, &C::setVaMin),
      // The angle a slack node holds; older files lack it (0).
      numberMember<C>("va_set", &C::getVaSet, &C::setVaSet),
      numberMember<C>("latitude", &C::getLatitude, &C::setLatitude),
      numberMember<C>("longitude", &C::getLongitude, &C::setLongitude),
      referenceMember<C>("area", &C::getArea, &C::setArea, &ModelLoadContext::areas),
      referenceMember<C>("zone", &C::getZone, &C::setZone, &ModelLoadContext::zones),
  };
  // Older files name the limits "Vmax" and "Vmin"; the current names win when both are present.
  members[4].read_alias = "Vmax";
  members[5].read_alias = "Vmin";
  return members;
}

DocumentMembers<ConnectivityNode> DocumentClass<ConnectivityNode>::own() {
  using C = ConnectivityNode;
  // Connectivity node, bus bar, voltage level and substation form an upward chain, each holding a
  // reference to the next. The table lists them from the substation down, so each parent map is
  // filled before the child that looks into it.
  return {
      boolMember<C>("dc", &C::getDc, &C::setDc),
      referenceMember<C>("bus_bar", &C::getBusBar, &C::setBusBar, &ModelLoadContext::bus_bars),
  };
}

DocumentMembers<BusBar> DocumentClass<BusBar>::own() {
  using C = BusBar;
  return {
      boolMember<C>("dc", &C::getDc, &C::setDc),
      referenceMember<C>("voltage_level", &C::getVoltageLevel, &C::setVoltageLevel,
                         &ModelLoadContext::voltage_levels),
  };
}

DocumentMembers<VoltageLevel> DocumentClass<VoltageLevel>::own() {
  using C = VoltageLevel;
  return {
      numberMember<C>("nominal_voltage", &C::getNominalVoltage, &C::setNominalVoltage),
      referenceMember<C>("substation", &C::getSubstation, &C::setSubstation,
                         &ModelLoadContext::substations),
  };
}

DocumentMembers<Substation> DocumentClass<Substation>::own() {
  using C = Substation;
  // Six independent references, each with its own context map. Nothing here derives one from
  // another, such as the country from the region, so changing one leaves the other five as they
  // were.
  return {
      referenceMember<C>("area", &C::getArea, &C::setArea, &ModelLoadContext::areas),
      referenceMember<C>("zone", &C::getZone, &C::setZone, &ModelLoadContext::zones),
      referenceMember<C>("country", &C::getCountry, &C::setCountry, &ModelLoadContext::countries),
      referenceMember<C>("community", &C::getCommunity, &C::setCommunity,
                         &ModelLoadContext::communities),
      referenceMember<C>("region", &C::getRegion, &C::setRegion, &ModelLoadContext::regions),
      referenceMember<C>("municipality", &C::getMunicipality, &C::setMunicipality,
                         &ModelLoadContext::municipalities),
      textMember<C>("address", &C::getAddress, &C::setAddress),
      numberMember<C>("latitude", &C::getLatitude, &C::setLatitude),
      numberMember<C>("longitude", &C::getLongitude, &C::setLongitude),
  };
}

}  // namespace tarvik
