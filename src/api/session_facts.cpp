#include "api/session_facts.h"

#include "common/h264/decoder_configuration.h"
#include "common/h264/parameter_sets.h"
#include "common/h264/start_codes.h"
#include "common/win_handles.h"
#include "props/property_settings.h"

namespace {

// The first SPS's fields; not valid while it is unknown.
h264::SequenceFields FirstSequence(EncoderSession& record) {
  const std::vector<uint8_t> sets = SessionParameterSets(record, false);
  for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(sets.data(), sets.size())) {
    if (nal.end > nal.header && (sets[nal.header] & 0x1F) == 7) {
      return h264::ParseSequenceFields(sets.data() + nal.header, nal.end - nal.header);
    }
  }
  return h264::SequenceFields{};
}

// A rate as the page's slider takes it: in steps of 8 kbit/s.
int32_t RateOnSlider(int32_t bitsPerSecond) { return (BitRatePosition(bitsPerSecond) + 16) * 8000; }

// The settings as the encoder's page took them; the pixel aspect and the
// size as the stream says them, once its SPS is known.
EncoderParams UsedSettings(const EncoderParams& asked, const h264::SequenceFields& sps) {
  EncoderParams used = asked;
  used.gop_size = gopSizeChoices[SelectGopChoice(asked.gop_size)];
  used.bit_rate = RateOnSlider(asked.bit_rate);
  used.bit_rate_tolerance = RateOnSlider(asked.bit_rate_tolerance);
  if (sps.valid && sps.width != 0) {
    used.w = static_cast<int32_t>(sps.width);
    used.h = static_cast<int32_t>(sps.height);
  }
  if (sps.valid && sps.sarWidth != 0) {
    used.sample_aspect_ratio_num = static_cast<int32_t>(sps.sarWidth);
    used.sample_aspect_ratio_den = static_cast<int32_t>(sps.sarHeight);
  }
  return used;
}

}  // namespace

std::vector<uint8_t> SessionParameterSets(EncoderSession& record, bool decoderConfiguration) {
  std::vector<uint8_t> sets;
  {
    CriticalSectionLock lock(&record.queueLock);
    if (record.globalSps.empty() || record.globalPps.empty()) return sets;
    sets.assign(record.globalSps.data(), record.globalSps.data() + record.globalSps.size());
    sets.insert(sets.end(), record.globalPps.data(), record.globalPps.data() + record.globalPps.size());
  }
  if (!decoderConfiguration) return sets;
  return h264::BuildDecoderConfiguration(sets.data(), sets.size());
}

void FillSessionFacts(HostSession& host, NorvSessionFacts& facts) {
  const h264::SequenceFields sps = FirstSequence(host.session.record);
  facts.inputFormat = host.session.inputFormat;
  facts.asked = host.asked;
  facts.used = UsedSettings(host.asked, sps);
  facts.reorderDelay = host.units.reorderDelay();
  if (sps.valid) {
    facts.profile = static_cast<int32_t>(sps.profileIdc);
    facts.constraints = static_cast<int32_t>(sps.constraintFlags);
    facts.level = static_cast<int32_t>(sps.levelIdc);
    facts.width = static_cast<int32_t>(sps.width);
    facts.height = static_cast<int32_t>(sps.height);
    if (facts.reorderDelay < 0) facts.reorderDelay = h264::ReorderDelayOf(sps);
  }
  facts.framesIn = host.framesIn;
  facts.framesOut = host.framesOut;
  facts.framesLost = host.session.ledger.reportedLost;
  host.session.logTag->CopyLastError(facts.lastError);
}
