// The capture graph builder (CLSID_CaptureGraphBuilder, ICaptureGraphBuilder2):
// finding pins and interfaces of capture filters, the output file's multiplexer,
// and stream control over pins by category.
#pragma once

#include "dshow/filter_base.h"

namespace kelo::dshow {

class CaptureGraphBuilder final : public ICaptureGraphBuilder2, private RefCounted {
 public:
  explicit CaptureGraphBuilder(Phone& phone) : phone_(phone) {}

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return addRef(); }
  ULONG Release() override { return release(); }

  // The graph is referenced; a second SetFiltergraph fails with E_UNEXPECTED.
  // GetFiltergraph makes a graph when none was set.
  HRESULT SetFiltergraph(IGraphBuilder* graph) override;
  HRESULT GetFiltergraph(IGraphBuilder** graph) override;
  // Creates the object of class *type (CoCreateInstance, in-process) as the
  // multiplexer; names its output through IFileSinkFilter::SetFileName when a file
  // is given. The multiplexer is not added to the graph. mux and sink may be null.
  HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux, IFileSinkFilter** sink) override;
  // With a category: first the filter's pins of that category (and major type),
  // then the filter; without: the filter, then its pins (of the type). Then the
  // filters downstream of the filter's matching output pins and their pins, then
  // those upstream of its input pins. E_NOINTERFACE when none answers.
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                        void** object) override;
  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* compressor,
                       IBaseFilter* renderer) override;
  // The output pins of the category (and major type) on the filter; with a null
  // filter, on every filter of the graph except pins that feed a filter with an
  // output pin of the same category itself (a tee carries the stream on: its own
  // pin is the one controlled). Each gets StartAt(start, startCookie) and then
  // StopAt(stop, stopCookie). E_FAIL when no pin matched; the first failure
  // otherwise.
  HRESULT ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                        REFERENCE_TIME* stop, WORD startCookie, WORD stopCookie) override;
  HRESULT AllocCapFile(LPCOLESTR file, DWORDLONG size) override;
  HRESULT CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile, int allowEscAbort, IUnknown* callback) override;
  // source: a filter (its pins are searched) or a pin (returned when it
  // matches). The index-th pin (0-based) of the direction, category (null: any),
  // major type (null: any) and, with unconnected set, without a connection.
  // E_FAIL when there is none.
  HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                  BOOL unconnected, int index, IPin** pin) override;

 private:
  ~CaptureGraphBuilder() override;

  Phone& phone_;
  IGraphBuilder* graph_ = nullptr;  // referenced
};

// Pin queries shared by the builder and the components.
// Whether the pin reports this category through IKsPropertySet.
bool pinHasCategory(IPin* pin, const GUID& category);
// Whether the pin carries the major type: its connection's type, or any of the
// types it offers while unconnected.
bool pinCarriesType(IPin* pin, const GUID& majorType);

}  // namespace kelo::dshow
