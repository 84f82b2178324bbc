// A filter on the kit with any number of input and output pins in any order,
// for the pin search: inputs take I420 of one size (or nothing at all), and
// outputs offer it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modules/dshow/base_filter.h"
#include "modules/dshow/input_pin.h"
#include "modules/dshow/output_pin.h"
#include "modules/dshow/video_types.h"

namespace graph_test {

constexpr dshow::VideoSize kPinTestSize{64, 48};

class MultiPinFilter : public dshow::BaseFilter {
 public:
  // layout: one letter per pin, in order, 'i' for an input and 'o' for an
  // output; they are named In0, In1, ... and Out0, Out1, ...
  // acceptingInputs false: the inputs take no media type at all.
  explicit MultiPinFilter(const std::string& layout, bool acceptingInputs = true);
  ~MultiPinFilter() override;

  int PinCount() const override { return static_cast<int>(pins_.size()); }
  dshow::BasePin* PinAt(int index) override { return pins_[index].get(); }
  IPin* Input(int n);
  IPin* Output(int n);

  // EnumPins answers this when it is a failure.
  HRESULT enumPinsResult = S_OK;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;

 private:
  class In : public dshow::InputPin {
   public:
    In(MultiPinFilter& owner, const wchar_t* name);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;

   protected:
    HRESULT OnReceive(IMediaSample*) override { return S_OK; }

   private:
    MultiPinFilter& owner_;
  };

  class Out : public dshow::OutputPin {
   public:
    Out(MultiPinFilter& owner, const wchar_t* name);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int index, dshow::MediaType* out) override;

   protected:
    HRESULT BufferRequirements(ALLOCATOR_PROPERTIES* props) override;
  };

  const bool acceptingInputs_;
  std::vector<std::unique_ptr<dshow::BasePin>> pins_;
  std::vector<IPin*> inputs_, outputs_;
};

// The pin's id ("In0", "Out1", ...).
std::wstring PinId(IPin* pin);

}  // namespace graph_test
