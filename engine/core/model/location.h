#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace tarvik {

// One point of a branch's geographic trace.
class Location {
 public:
  Location(double latitude = 0.0, double longitude = 0.0, double altitude = 0.0)
      : latitude(latitude), longitude(longitude), altitude(altitude) {}

  double getLatitude() const { return latitude; }
  void setLatitude(double value) { latitude = value; }
  double getLongitude() const { return longitude; }
  void setLongitude(double value) { longitude = value; }
  double getAltitude() const { return altitude; }
  void setAltitude(double value) { altitude = value; }

 private:
  double latitude;   // deg
  double longitude;  // deg
  double altitude;   // m
};

// The points of a branch's trace, in order. Each point is held by shared pointer, so a reference
// to one stays valid however the trace changes afterwards; copying a trace copies its points, so
// two devices never share one.
class LocationTrace {
 public:
  using Points = std::vector<std::shared_ptr<Location>>;

  LocationTrace() = default;
  LocationTrace(const LocationTrace& other) {
    for (const auto& point : other.points) add(*point);
  }
  LocationTrace(LocationTrace&&) = default;
  LocationTrace& operator=(const LocationTrace& other) {
    if (this != &other) *this = LocationTrace(other);
    return *this;
  }
  LocationTrace& operator=(LocationTrace&&) = default;

  const Points& getPoints() const { return points; }
  std::size_t size() const { return points.size(); }

  // Replaces the trace with copies of the given points.
  void assign(const std::vector<Location>& values) {
    points.clear();
    for (const Location& value : values) add(value);
  }
  void add(const Location& value) { points.push_back(std::make_shared<Location>(value)); }

 private:
  Points points;
};

}  // namespace tarvik
