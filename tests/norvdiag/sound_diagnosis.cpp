/*
 * Builds a diagnosis in which the filter, its property page, the stream and the library's run all
 * agree, so that a test can break one fact and see just what follows from it. The numbers depend
 * on one another and must be changed together.
 */
#include "tests/norvdiag/sound_diagnosis.h"

#include "encoder_page.h"

namespace norvdiag_test {

norvdiag::Diagnosis SoundDiagnosis() {
  norvdiag::Diagnosis d;
  d.filter.driverKey = true;
  d.filter.clsid = "{758C0F02-DF95-11D2-8E75-00104B93CF06}";
  d.filter.registered = true;
  d.filter.threadingModel = "Both";
  d.filter.created = true;
  d.filter.name = "ATI Video Encoder";
  d.filter.pins = {{"In", true, {"video/I420"}, true}, {"Out", false, {"video/H264"}, false}};
  d.filter.propertyPages = true;
  d.page.checked = true;
  d.page.frameShown = true;
  // The controls come from the page's own table, so a row added there appears here without a
  // change to the fixture.
  for (int i = 0; i < kPageControlCount; ++i) {
    const PropertyControl& row = propertyControlTable[i];
    d.page.controls.push_back({row.controlId, row.kind, true, "ComboBox", true});
  }
  d.stream.ran = true;
  d.stream.connected = true;
  d.stream.completed = true;
  // With 60 pictures and a GOP of 12 the IDRs fall on pictures 0, 12, 24, 36 and 48, which gives
  // the 5 IDRs and the gaps of 12 below.
  d.stream.picturesAsked = d.stream.picturesTaken = 60;
  d.stream.gopAsked = 12;
  d.stream.facts.samples = 130;
  d.stream.facts.pictures = 60;
  d.stream.facts.libraryFrames = 60;
  d.stream.facts.startCodeBytes = {4};
  d.stream.facts.slicesPerPicture = 1;
  d.stream.facts.idrPictures = 5;
  d.stream.facts.idrInterval = 12;
  d.stream.facts.shortestIdrGap = d.stream.facts.longestIdrGap = 12;
  d.stream.facts.parameterSets = true;
  d.stream.facts.parameterSetsBeforeIdr = true;
  d.stream.facts.ppsBeforeIdr = true;
  d.library.ran = d.library.loaded = true;
  d.library.framesIn = d.library.framesOut = 60;
  return d;
}

}  // namespace norvdiag_test
