/*
 * Writes the system, module and probe parts of the text and JSON reports from a finished
 * Diagnosis. The text functions append to the caller's string, and JsonSystem adds its objects to
 * a writer the caller has already opened. Both forms take the probe's meaning from
 * ProbeExplanation, so they cannot disagree.
 */
#include "tools/norvdiag/install_report.h"

namespace norvdiag {

namespace {

// Fills up with spaces and never cuts: a name longer than the width stays whole and shifts its
// line.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

}  // namespace

void TextSystem(const Diagnosis& d, std::string& out) {
  const SystemFacts& s = d.system;
  out += "norvdiag " + s.toolVersion + ", run " + s.timeUtc + " (local " + s.timeLocal + ")\n";
  out += "System\n";
  out += "  Windows:           " + s.windowsProduct + ", version " + s.windowsVersion + ", build " +
         std::to_string(s.windowsBuild) + "\n";
  if (!s.wineVersion.empty()) out += "  Wine:              " + s.wineVersion + "\n";
  if (s.adapters.empty()) out += "  display adapters:  none listed\n";
  for (const AdapterFacts& a : s.adapters)
    out += "  adapter:           " + a.name + (a.primary ? " (primary)" : "") + ", driver " + a.driverVersion + " of " +
           a.driverDate + ", " + a.deviceId + "\n";
  out += "Modules\n";
  for (const ModuleFacts& m : d.install.modules) {
    out += "  " + Padded(m.name, 18) + " ";
    // For a missing module the path tells where it was looked for, so it is printed in both cases.
    out += m.found ? m.fileVersion + " (" + m.company + ") " + m.path + "\n" : "not found (" + m.path + ")\n";
  }
  out += "\n";
}

// ProbeExplanation is empty when NORVIsOK was not asked, and the whole section is then left out.
void TextProbe(const Diagnosis& d, std::string& out) {
  const std::string explanation = ProbeExplanation(d.install, d.filter.driverKey, d.filter.created);
  if (!explanation.empty()) out += "\nProbe\n  " + explanation + "\n";
}

// Begin and End calls must pair up across the statements, as the objects stay open between them.
void JsonSystem(const Diagnosis& d, JsonWriter& json) {
  const SystemFacts& s = d.system;
  json.BeginObject("tool").Field("name", "norvdiag").Field("version", s.toolVersion).EndObject();
  json.BeginObject("run").Field("time_utc", s.timeUtc).Field("time_local", s.timeLocal).EndObject();
  json.BeginObject("system")
      .BeginObject("windows")
      .Field("product", s.windowsProduct)
      .Field("version", s.windowsVersion)
      .Field("build", s.windowsBuild);
  // Written as null outside Wine, so the key is present either way. It lies inside "windows",
  // which is still open here.
  if (s.wineVersion.empty())
    json.Null("wine");
  else
    json.Field("wine", s.wineVersion);
  json.EndObject().BeginList("adapters");
  for (const AdapterFacts& a : s.adapters) {
    json.BeginObject()
        .Field("name", a.name)
        .Field("device_id", a.deviceId)
        .Field("primary", a.primary)
        .Field("driver_version", a.driverVersion)
        .Field("driver_date", a.driverDate)
        .EndObject();
  }
  json.EndList().EndObject().BeginList("modules");
  for (const ModuleFacts& m : d.install.modules) {
    json.BeginObject()
        .Field("name", m.name)
        .Field("found", m.found)
        .Field("path", m.path)
        .Field("file_version", m.fileVersion)
        .Field("company", m.company)
        .EndObject();
  }
  json.EndList().BeginObject("probe").Field("asked", d.install.probed);
  // Null keeps "not asked" apart from an answer of 0, which is also the field's default.
  if (d.install.probed)
    json.Field("norvisok", static_cast<int64_t>(d.install.probeResult));
  else
    json.Null("norvisok");
  json.Field("software_encoder", d.install.softwareEncoder)
      .Field("hardware_driver", d.filter.driverKey)
      .Field("explanation", ProbeExplanation(d.install, d.filter.driverKey, d.filter.created))
      .EndObject();
}

}  // namespace norvdiag
