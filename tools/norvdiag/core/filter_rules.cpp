/*
 * Turns the facts of the filter's probe into rules, with a sentence for each problem.
 * AddFilterRules sets the order and decides how far to go: the call check, the registration and
 * the creation come first, and the pins and pages follow only for a filter that was created. The
 * helpers build their rules from the facts alone and share no state. A rule can fail without a
 * problem text, because AddFilterRules clears the texts that an unreturned call already explains.
 */
#include "tools/norvdiag/core/filter_rules.h"

#include <algorithm>

#include "common/threading_model.h"

namespace norvdiag {

namespace {

// Listed among the problems only: the report names the call itself
// (unreturned_call).
Rule CallsReturn(const Diagnosis& d) {
  // The expected and found texts stay empty because Contracts leaves this rule out of its table.
  Rule r{RuleId::kCallsReturn, "calls into the filter", "", "", d.unreturnedCall.empty()};
  if (!r.holds)
    r.problems.push_back(d.unreturnedCall + " did not return within " + std::to_string(d.callBoundSeconds) +
                         " s; the library's call that reaches the filter there would hang as well, and nothing more "
                         "was asked of the filter");
  return r;
}

// The software encoder filter serves without the hardware driver; the
// probe's answer on such an install is explained, not a problem.
Rule DriverKey(const FilterFacts& f, const InstallFacts& install) {
  // Either the key or the software encoder satisfies the rule. With the key missing and the
  // software encoder installed, found reads "missing, software encoder filter" and the rule still
  // holds.
  const bool software = install.softwareEncoder;
  std::string found = f.driverKey ? "present" : "missing";
  if (!f.driverKey && software) found += ", software encoder filter";
  Rule r{RuleId::kDriverKey, "driver key", software ? "present, or the software encoder filter" : "present", found,
         f.driverKey || software};
  if (!r.holds)
    r.problems.push_back(
        "the driver's service key HKLM\\SYSTEM\\CurrentControlSet\\Services\\amdagp is missing, so "
        "NORVIsOK reports that no hardware encoder is available");
  return r;
}

// Judged where the class's own registration decides (no TreatAs). A
// main-threaded class is made in place only in a process's main
// single-threaded apartment; the library names it from any other thread
// and opens no session, and this tool's own probe meets it behind a proxy.
Rule ThreadingModel(const FilterFacts& f) {
  Rule r{RuleId::kThreadingModel, "threading model", "Both, Apartment or Free",
         f.threadingModel.empty() ? "none" : f.threadingModel,
         ThreadingOfModel(f.threadingModel) != ClassThreading::kMainOnly};
  if (r.holds) return r;
  // A missing value gets its own wording, where quoting it would show an empty pair of quotation
  // marks.
  const std::string registration =
      f.threadingModel.empty() ? "no ThreadingModel" : "ThreadingModel \"" + f.threadingModel + "\"";
  r.problems.push_back("the encoder filter's class is registered with " + registration +
                       ", so COM makes it only in a process's main single-threaded apartment: a host that calls the "
                       "library from any other thread cannot open a session, and this tool probes the filter behind a "
                       "proxy (\"Both\" or \"Apartment\" serve every host)");
  return r;
}

Rule FilterCreated(const FilterFacts& f) {
  Rule r{RuleId::kFilterCreated, "filter created", "yes", f.created ? "yes" : "no, " + HexResult(f.createResult),
         f.created};
  if (r.holds) return r;
  // The causes are tried from the outermost inwards. A TreatAs redirection comes first, since the
  // class's own registration then does not decide; a missing server file means something only once
  // the class is registered. The last branch is what remains when all of these are in order.
  std::string why;
  if (!f.treatAs.empty())
    why = "its class is redirected by TreatAs to " + f.treatAs;
  else if (!f.registered)
    why = "its class is not registered (no HKCR\\CLSID\\" + f.clsid + "\\InprocServer32)";
  else if (!f.serverFileFound)
    why = "its server " + f.inprocServer + " is not there";
  else
    why = "its server " + f.inprocServer + " did not create it";
  r.problems.push_back("the encoder filter " + f.clsid + " cannot be created (" + HexResult(f.createResult) +
                       "): " + why);
  return r;
}

void AddPinRules(const Diagnosis& d, Rules& t) {
  // Flags gathered over all pins: one input pin that accepts I420 is enough, even if another input
  // pin refuses it.
  bool input = false, output = false, acceptsI420 = false;
  for (const PinFacts& pin : d.filter.pins) {
    (pin.input ? input : output) = true;
    acceptsI420 = acceptsI420 || (pin.input && pin.acceptsI420);
  }
  const std::string size = std::to_string(d.width) + "x" + std::to_string(d.height);
  // Without an input pin acceptsI420 is still false, so the rule fails in that case too, with "no
  // input pin" as what was found.
  Rule in{RuleId::kInputPin, "input accepts I420 " + size, "yes", input ? YesNo(acceptsI420) : "no input pin",
          acceptsI420};
  if (!input)
    in.problems.push_back("the encoder filter has no input pin");
  else if (!acceptsI420)
    in.problems.push_back("no input pin of the encoder filter accepts I420 at the asked size");
  t.push_back(in);
  Rule out{RuleId::kOutputPin, "output pin", "present", output ? "present" : "missing", output};
  if (!output) out.problems.push_back("the encoder filter has no output pin");
  t.push_back(out);
}

Rule PropertyPages(const FilterFacts& f) {
  Rule r{RuleId::kPropertyPages, "property pages", "offered", f.propertyPages ? "offered" : "none", f.propertyPages};
  if (!r.holds)
    r.problems.push_back(
        "the encoder filter offers no property pages (ISpecifyPropertyPages), so the library cannot "
        "apply any setting");
  return r;
}

Rule PageControls(const PageFacts& p) {
  // Takes a plain function pointer, so the predicates passed to it must be lambdas without
  // captures.
  const auto count = [&p](bool (*counts)(const ControlFacts&)) {
    return static_cast<int>(std::count_if(p.controls.begin(), p.controls.end(), counts));
  };
  const int found = count([](const ControlFacts& c) { return c.found; });
  // Asks for found as well, so the second number can never exceed the first.
  const int agree = count([](const ControlFacts& c) { return c.found && c.agrees; });
  // The true given for holds is provisional: the missing frame below or the count of problems at
  // the end settles it.
  Rule r{RuleId::kPageControls, "page controls", "every control of the table, of its kind",
         p.frameShown ? Count(found, "found, ") + Count(agree, "of their kind") : "no frame", true};
  if (!p.frameShown) {
    r.problems.push_back("the property frame did not appear with a page dialog inside its page host");
    // Returns before the controls are looked at, since without a frame each of them would be
    // reported missing for the same cause.
    r.holds = false;
    return r;
  }
  for (const ControlFacts& c : p.controls) {
    const std::string what = "control " + std::to_string(c.id) + " (" + ControlKindName(c.expectedKind) + ")";
    if (!c.found)
      r.problems.push_back(what + " is missing from the property page, so the setting the library sends it is lost");
    else if (!c.agrees)
      r.problems.push_back(what + " is a window of class " + c.className + ", which does not take the " +
                           ControlKindName(c.expectedKind) + " messages the library sends");
  }
  r.holds = r.problems.empty();
  return r;
}

}  // namespace

void AddFilterRules(const Diagnosis& d, Rules& t) {
  const FilterFacts& f = d.filter;
  t.push_back(CallsReturn(d));
  // Taken after the call rule was added, so the clearing below starts behind it and the text
  // naming the unreturned call survives.
  const size_t first = t.size();
  t.push_back(DriverKey(f, d.install));
  // Left out for an unregistered or redirected class, where this class's threading model decides
  // nothing.
  if (f.registered && f.treatAs.empty()) t.push_back(ThreadingModel(f));
  t.push_back(FilterCreated(f));
  // A creation that did not return leaves nothing else known: the call
  // names the cause, and the registration's rules say no more.
  if (!f.created && !d.unreturnedCall.empty()) {
    // Clears just the texts: holds keeps its value, so a failed rule still shows as failed in the
    // table.
    for (size_t i = first; i < t.size(); ++i) t[i].problems.clear();
  }
  // Pins and pages were not examined for such a filter, and judging their default values would
  // report faults nobody saw.
  if (!f.created) return;
  AddPinRules(d, t);
  t.push_back(PropertyPages(f));
  if (f.propertyPages) t.push_back(PageControls(d.page));
}

}  // namespace norvdiag
