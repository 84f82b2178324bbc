/*
 * Writes one Diagnosis in two forms: lines appended to the caller's string, and fields in the
 * caller's JsonWriter. Both read the same facts and change none of them, but they treat absent
 * values differently: the text drops a line or says "not found", where the JSON mostly writes
 * null. Judgements and explanations come from functions such as WhoLoadsWhat and ProbeExplanation,
 * and the code here lays them out. The JSON functions add keys to an object the caller must
 * already have opened, and close whatever they open themselves.
 */
#include "tools/norvdiag/core/install_report.h"

#include "tools/norvdiag/core/bridge_rules.h"

namespace norvdiag {

namespace {

// Fills up to the width but never cuts: a name longer than the column stays whole and pushes the
// rest of its line to the right.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// "64-bit (native machine amd64; norvdiag runs under WoW64; told by IsWow64Process2)"
std::string WindowsWidth(const BridgeFacts& b) {
  std::string text = b.windows64 ? "64-bit" : "32-bit";
  text += " (native machine " + b.nativeMachine;
  if (b.wow64) text += "; norvdiag runs under WoW64";
  text += "; told by " + b.detectedBy + ")";
  return text + (b.windows64 ? ": 64-bit hosts run here" : ": no 64-bit host runs here");
}

// The name column is 18 wide, as in the module list of TextSystem, so both lists line up. The path
// is printed in either case, to show where a missing file was looked for.
void TextBridgeFile(const BridgeFile& f, std::string& out) {
  out += "  " + Padded(f.name, 18) + " ";
  out += f.found ? f.fileVersion + " (" + f.company + ") " + pe::Describe(f.image) + " " + f.path + "\n"
                 : "not found (" + f.path + ")\n";
}

// A fact of a file that is not there is null.
void JsonOfFound(JsonWriter& json, const char* key, bool found, const std::string& value) {
  if (found)
    json.Field(key, value);
  else
    json.Null(key);
}

}  // namespace

void TextSystem(const Diagnosis& d, std::string& out) {
  const SystemFacts& s = d.system;
  out += "norvdiag " + s.toolVersion + ", run " + s.timeUtc + " (local " + s.timeLocal + ")\n";
  out += "System\n";
  out += "  Windows:           " + s.windowsProduct + ", version " + s.windowsVersion + ", build " +
         std::to_string(s.windowsBuild) + "\n";
  // An empty version drops the line here, while JsonSystem writes null for the same fact.
  if (!s.wineVersion.empty()) out += "  Wine:              " + s.wineVersion + "\n";
  if (s.adapters.empty()) out += "  display adapters:  none listed\n";
  for (const AdapterFacts& a : s.adapters)
    out += "  adapter:           " + a.name + (a.primary ? " (primary)" : "") + ", driver " + a.driverVersion + " of " +
           a.driverDate + ", " + a.deviceId + "\n";
  out += "Modules\n";
  for (const ModuleFacts& m : d.install.modules) {
    out += "  " + Padded(m.name, 18) + " ";
    out += m.found ? m.fileVersion + " (" + m.company + ") " + m.path + "\n" : "not found (" + m.path + ")\n";
  }
  out += "\n";
}

void TextBridge(const Diagnosis& d, std::string& out) {
  const BridgeFacts& b = d.bridge;
  out += "64-bit hosts (the bridge)\n";
  out += "  Windows:           " + WindowsWidth(b) + "\n";
  // The list holds pointers, so the four facts are not copied. JsonBridge goes through them in the
  // same order.
  for (const BridgeFile* f : {&b.library, &b.logging, &b.norvenc, &b.helper}) TextBridgeFile(*f, out);
  // The text prints whatever WhoLoadsWhat returns, without asking BridgeInstalled first as
  // JsonBridge does.
  for (const ProcessLoads& p : WhoLoadsWhat(b, d.install)) out += "  " + LoadsLine(p) + "\n";
  for (const std::string& line : BridgeInformation(b, d.install)) out += "  note: " + line + "\n";
  out += "\n";
}

// The blank line comes before this part, not after it as in TextSystem and TextBridge, so an empty
// explanation leaves no trace in the report.
void TextProbe(const Diagnosis& d, std::string& out) {
  const std::string explanation = ProbeExplanation(d.install, d.filter.driverKey, d.filter.created);
  if (!explanation.empty()) out += "\nProbe\n  " + explanation + "\n";
}

// Adds "tool", "run", "system", "modules" and "probe" side by side. Without an open object around
// them, the writer would put no commas between them.
void JsonSystem(const Diagnosis& d, JsonWriter& json) {
  const SystemFacts& s = d.system;
  json.BeginObject("tool").Field("name", "norvdiag").Field("version", s.toolVersion).EndObject();
  json.BeginObject("run").Field("time_utc", s.timeUtc).Field("time_local", s.timeLocal).EndObject();
  json.BeginObject("system")
      .BeginObject("windows")
      .Field("product", s.windowsProduct)
      .Field("version", s.windowsVersion)
      .Field("build", s.windowsBuild);
  if (s.wineVersion.empty())
    json.Null("wine");
  else
    json.Field("wine", s.wineVersion);
  // This ends "windows" alone; "system" stays open so that the adapters land inside it.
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
  // Ends the adapters and then "system", which puts "modules" beside "system" and not within it.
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
  // The answer means something only if the question was put, so null keeps "not asked" apart from
  // an answer of 0. The cast picks the writer's number overload.
  if (d.install.probed)
    json.Field("norvisok", static_cast<int64_t>(d.install.probeResult));
  else
    json.Null("norvisok");
  json.Field("software_encoder", d.install.softwareEncoder)
      .Field("hardware_driver", d.filter.driverKey)
      .Field("explanation", ProbeExplanation(d.install, d.filter.driverKey, d.filter.created))
      .EndObject();
}

void JsonBridge(const Diagnosis& d, JsonWriter& json) {
  const BridgeFacts& b = d.bridge;
  json.BeginObject("bridge").Field("windows_64bit", b.windows64);
  // Both the kUnknown placeholder and an empty name become null, so a reader of the JSON need not
  // know the placeholder.
  JsonOfFound(json, "native_machine", b.nativeMachine != kUnknown && !b.nativeMachine.empty(), b.nativeMachine);
  json.Field("wow64", b.wow64)
      .Field("detected_by", b.detectedBy)
      .Field("folder", b.folder)
      .Field("installed", BridgeInstalled(b))
      .Field("judged", BridgeJudged(b))
      .BeginList("modules");
  for (const BridgeFile* f : {&b.library, &b.logging, &b.norvenc, &b.helper}) {
    json.BeginObject().Field("name", f->name).Field("found", f->found).Field("path", f->path);
    JsonOfFound(json, "file_version", f->found, f->fileVersion);
    JsonOfFound(json, "company", f->found, f->company);
    // Arguments are evaluated before the call, so Describe runs on the image of a missing file
    // too, and its text is then dropped.
    JsonOfFound(json, "machine", f->found, pe::Describe(f->image));
    json.EndObject();
  }
  json.EndList();
  // Null says that there is no installed bridge to speak of; an empty list would say that it is
  // installed and no process loads anything.
  if (!BridgeInstalled(b)) {
    json.Null("processes");
  } else {
    json.BeginList("processes");
    for (const ProcessLoads& p : WhoLoadsWhat(b, d.install)) {
      json.BeginObject().Field("process", p.process);
      JsonOfFound(json, "path", !p.path.empty(), p.path);
      json.Field("bits", p.bits).Field("loads", p.loads).Field("text", LoadsLine(p)).EndObject();
    }
    json.EndList();
  }
  json.Field("information", BridgeInformation(b, d.install)).EndObject();
}

}  // namespace norvdiag
