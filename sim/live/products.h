// The products of the aviation weather data API, read into the report lines of one station.
//
// Raw text (format=raw): the TAF, the METARs and the wind/temperature tables. JSON (format=json,
// read with nlohmann::json): PIREPs, Center Weather Advisories, domestic SIGMETs and G-AIRMETs,
// each an array of records with coordinates; a record counts for a station when its area (the
// polygon of its coords) holds the station, a PIREP when it lies within a distance of it. Every
// text goes through the wrapping rule of text.h. A body that is not what the product's format
// says throws std::runtime_error("malformed answer: ..."); an answer that is well formed but has
// nothing for the station gives no lines.
#ifndef NIMBATH_SIM_LIVE_PRODUCTS_H_
#define NIMBATH_SIM_LIVE_PRODUCTS_H_

#include <map>
#include <string>
#include <vector>

#include "sim/live/stations.h"

namespace nimbath::sim::live {

// The station's first TAF: its first line, then each following line of it (the raw format
// indents them) starting with 5 blanks; up to a blank line or the next TAF.
std::vector<std::string> TafLines(const std::string& body, const Station& station);

// The latest METAR of the station and the SPECIs issued after it, newest first (by the time
// group DDHHMMZ, whatever the answer's order; a line beginning "SPECI" is a SPECI).
std::vector<std::string> MetarLines(const std::string& body, const Station& station);

// The rows of the wind/temperature tables, by the three-character identifier that starts them,
// each with the header line ("FT 3000 6000 ...") of its table; ids in the order of the tables.
struct WindRow {
  std::string header;
  std::string row;
};
struct WindTable {
  std::map<std::string, WindRow> rows;
  std::vector<std::string> ids;
};
WindTable ParseWindTable(const std::string& body);

// PIREPs (rawOb) within max_nm nautical miles of the station.
std::vector<std::string> PirepLines(const std::string& body, const Station& station, double max_nm);
// Center Weather Advisories (rawText) whose area holds the station.
std::vector<std::string> CwaLines(const std::string& body, const Station& station);
// Domestic SIGMETs (rawAirSigmet) whose area holds the station: the convective ones, or the others.
std::vector<std::string> SigmetLines(const std::string& body, const Station& station,
                                     bool convective);
// G-AIRMETs whose area holds the station, one line each from their fields:
// "G-AIRMET SIERRA 1C IFR VALID 300300Z CIG BLW 010/VIS BLW 3SM PCPN/BR".
std::vector<std::string> GairmetLines(const std::string& body, const Station& station);

// True when (lat, lon) lies inside the polygon of points (lat, lon) (ray casting; the last point
// joins the first).
bool Inside(double lat, double lon, const std::vector<std::pair<double, double>>& polygon);

}  // namespace nimbath::sim::live

#endif  // NIMBATH_SIM_LIVE_PRODUCTS_H_
