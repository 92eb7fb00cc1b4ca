/*
 * Finds pins and interfaces across connected DirectShow filters, creates the output multiplexer
 * and sets start and stop times on capture pins. The methods share small helpers that pass around
 * vectors of referenced pins, and each such vector has to end in releaseAll or be moved into
 * searchAlong, which releases it. FindInterface looks at the given filter first and then walks the
 * graph outward through peerFilter, while ControlStream visits one filter or the whole graph. The
 * latter needs graph_, so SetFiltergraph or GetFiltergraph must have been called before
 * ControlStream gets a null filter.
 */
#include "dshow/capture_graph_builder.h"

#include <deque>
#include <vector>

#include "dshow/filter_graph.h"

namespace kelo::dshow {

namespace {

// The pins of a filter, each referenced.
std::vector<IPin*> pinsOf(IBaseFilter* filter) {
  std::vector<IPin*> result;
  IEnumPins* pins = nullptr;
  // A failed enumeration gives an empty vector, so callers treat such a filter as one without
  // pins.
  if (FAILED(filter->EnumPins(&pins)) || !pins) return result;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) result.push_back(pin);
  pins->Release();
  return result;
}

// Gives back one reference per entry. The vector is emptied as well, so a second call on it does
// nothing.
void releaseAll(std::vector<IPin*>& pins) {
  for (IPin* pin : pins) pin->Release();
  pins.clear();
}

PIN_DIRECTION directionOf(IPin* pin) {
  // The preset stands if QueryDirection fails without writing, so such a pin counts as an input.
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  return direction;
}

// A null category or type places no condition on the pin; with both null every pin matches.
bool pinMatches(IPin* pin, const GUID* category, const GUID* type) {
  if (category && !pinHasCategory(pin, *category)) return false;
  if (type && !pinCarriesType(pin, *type)) return false;
  return true;
}

// The filter at the other end of a pin's connection (referenced), or null.
IBaseFilter* peerFilter(IPin* pin) {
  IPin* peer = nullptr;
  if (FAILED(pin->ConnectedTo(&peer)) || !peer) return nullptr;
  PIN_INFO info{};
  const HRESULT hr = peer->QueryPinInfo(&info);
  // The peer pin can be released before its filter is used, because QueryPinInfo puts a reference
  // of its own on info.pFilter. That reference passes to the caller.
  peer->Release();
  return SUCCEEDED(hr) ? info.pFilter : nullptr;
}

bool hasOutputOfCategory(IBaseFilter* filter, const GUID& category) {
  std::vector<IPin*> pins = pinsOf(filter);
  bool found = false;
  for (IPin* pin : pins)
    if (directionOf(pin) == PINDIR_OUTPUT && pinHasCategory(pin, category)) found = true;
  releaseAll(pins);
  return found;
}

// Reduces every outcome to two: S_OK with a non-null *out, or E_NOINTERFACE with *out null.
// Callers can therefore compare with S_OK and need not check the pointer.
HRESULT queryOn(IUnknown* object, REFIID iid, void** out) {
  *out = nullptr;
  const HRESULT hr = object->QueryInterface(iid, out);
  if (SUCCEEDED(hr) && *out) return S_OK;
  *out = nullptr;
  return E_NOINTERFACE;
}

// The filter, then every pin of it.
HRESULT queryFilterAndPins(IBaseFilter* filter, REFIID iid, void** out) {
  if (queryOn(filter, iid, out) == S_OK) return S_OK;
  std::vector<IPin*> pins = pinsOf(filter);
  HRESULT hr = E_NOINTERFACE;
  // hr also serves as the stop flag. Querying another pin after a success would overwrite *out and
  // lose the reference already in it.
  for (IPin* pin : pins)
    if (hr != S_OK && queryOn(pin, iid, out) == S_OK) hr = S_OK;
  releaseAll(pins);
  return hr;
}

// Breadth-first through the filters reached from `start` pins in one direction.
HRESULT searchAlong(std::vector<IPin*> start, PIN_DIRECTION along, REFIID iid, void** out) {
  // Each queue entry owns the reference that peerFilter returned. The start pins are used up here
  // too, so the caller moves its vector in and does not release it.
  std::deque<IBaseFilter*> queue;
  for (IPin* pin : start)
    if (IBaseFilter* next = peerFilter(pin)) queue.push_back(next);
  releaseAll(start);
  HRESULT hr = E_NOINTERFACE;
  // Visited filters stay referenced until the end, so no address in this list can be reused by a
  // new filter while pointers are still compared.
  std::vector<IBaseFilter*> seen;
  while (!queue.empty()) {
    IBaseFilter* filter = queue.front();
    queue.pop_front();
    // A filter reached by two paths is queued twice. If both outputs of a tee lead to one
    // multiplexer, the queue holds it two times: the first entry is searched, the second is found
    // in seen and only released. This also ends the walk when filters form a loop.
    bool visited = false;
    for (IBaseFilter* s : seen) visited = visited || s == filter;
    // After a success the loop keeps running only to release what is still queued.
    if (visited || hr == S_OK) {
      filter->Release();
      continue;
    }
    seen.push_back(filter);
    if (queryFilterAndPins(filter, iid, out) == S_OK) {
      hr = S_OK;
      continue;
    }
    std::vector<IPin*> pins = pinsOf(filter);
    // Only pins of the walk's own direction are followed, so a downstream search does not turn
    // back through another input of a filter it reaches.
    for (IPin* pin : pins)
      if (directionOf(pin) == along)
        if (IBaseFilter* next = peerFilter(pin)) queue.push_back(next);
    releaseAll(pins);
  }
  for (IBaseFilter* filter : seen) filter->Release();
  return hr;
}

}  // namespace

bool pinHasCategory(IPin* pin, const GUID& category) {
  if (!pin) return false;
  IKsPropertySet* properties = nullptr;
  if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&properties))) || !properties)
    return false;
  GUID found{};
  DWORD returned = 0;
  const HRESULT hr =
      properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &found, sizeof(found), &returned);
  properties->Release();
  // A successful Get is not enough: a shorter answer would leave part of found at zero, so the
  // full GUID size must have been returned.
  return SUCCEEDED(hr) && returned == sizeof(GUID) && found == category;
}

bool pinCarriesType(IPin* pin, const GUID& majorType) {
  if (!pin) return false;
  AM_MEDIA_TYPE connection{};
  // A connected pin is judged by its connection alone, even if it could offer other types. The
  // enumeration below is reached when there is no connection type to read.
  if (SUCCEEDED(pin->ConnectionMediaType(&connection))) {
    const bool same = connection.majortype == majorType;
    // The record itself is on the stack, so only what it owns is freed. The enumerated records
    // below are allocated whole and need DeleteMediaType.
    FreeMediaType(connection);
    return same;
  }
  IEnumMediaTypes* types = nullptr;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  bool found = false;
  AM_MEDIA_TYPE* type = nullptr;
  // found is tested before Next, so no further record is fetched after a match and left undeleted.
  while (!found && types->Next(1, &type, nullptr) == S_OK) {
    found = type->majortype == majorType;
    DeleteMediaType(type);
  }
  types->Release();
  return found;
}

CaptureGraphBuilder::~CaptureGraphBuilder() {
  if (graph_) graph_->Release();
}

HRESULT CaptureGraphBuilder::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_ICaptureGraphBuilder2) {
    *object = static_cast<ICaptureGraphBuilder2*>(this);
    addRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
  if (!graph) return E_POINTER;
  // The graph is fixed once present, which includes one that GetFiltergraph made earlier.
  if (graph_) return E_UNEXPECTED;
  graph->AddRef();
  graph_ = graph;
  return S_OK;
}

HRESULT CaptureGraphBuilder::GetFiltergraph(IGraphBuilder** graph) {
  if (!graph) return E_POINTER;
  // The new graph is kept in graph_, so later calls return the same one and ControlStream can
  // enumerate it. The AddRef below is the caller's own reference.
  if (!graph_) graph_ = new FilterGraph(phone_);
  graph_->AddRef();
  *graph = graph_;
  return S_OK;
}

HRESULT CaptureGraphBuilder::SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux,
                                               IFileSinkFilter** sink) {
  // Both results are cleared before anything can fail, so the caller finds null in them after any
  // error.
  if (mux) *mux = nullptr;
  if (sink) *sink = nullptr;
  if (!type) return E_POINTER;
  IBaseFilter* filter = nullptr;
  HRESULT hr = CoCreateInstance(*type, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) return hr;
  if (!filter) return E_FAIL;
  IFileSinkFilter* fileSink = nullptr;
  // The sink interface is needed only to set a name or to hand it out. Without file and sink, a
  // class that lacks IFileSinkFilter is still accepted.
  if (file || sink) {
    hr = filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&fileSink));
    if (FAILED(hr) || !fileSink) {
      filter->Release();
      return FAILED(hr) ? hr : E_NOINTERFACE;
    }
  }
  if (file) {
    hr = fileSink->SetFileName(file, nullptr);
    if (FAILED(hr)) {
      fileSink->Release();
      filter->Release();
      return hr;
    }
  }
  // From here nothing can fail. Each reference either passes to the caller who asked for it or is
  // released.
  if (sink)
    *sink = fileSink;
  else if (fileSink)
    fileSink->Release();
  if (mux)
    *mux = filter;
  else
    filter->Release();
  return S_OK;
}

HRESULT CaptureGraphBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                           void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!filter) return E_POINTER;

  std::vector<IPin*> pins = pinsOf(filter);
  const auto onPins = [&]() {
    for (IPin* pin : pins)
      if (pinMatches(pin, category, type) && queryOn(pin, iid, object) == S_OK) return true;
    return false;
  };
  // The || operators stop at the first success, so *object receives a single reference. The
  // category only swaps the order: matching pins come first when one is given, the filter itself
  // otherwise.
  bool found = category ? onPins() || queryOn(filter, iid, object) == S_OK
                        : queryOn(filter, iid, object) == S_OK || onPins();
  if (found) {
    releaseAll(pins);
    return S_OK;
  }
  std::vector<IPin*> outputs;
  std::vector<IPin*> inputs;
  for (IPin* pin : pins) {
    // Only outputs are filtered by category and type. Every input is kept, because the upstream
    // walk is not limited to the requested stream.
    if (directionOf(pin) == PINDIR_OUTPUT) {
      if (!pinMatches(pin, category, type)) continue;
      // The second reference belongs to the outputs vector, since releaseAll(pins) below drops the
      // first one before the walk starts.
      pin->AddRef();
      outputs.push_back(pin);
    } else {
      pin->AddRef();
      inputs.push_back(pin);
    }
  }
  releaseAll(pins);
  if (searchAlong(std::move(outputs), PINDIR_OUTPUT, iid, object) == S_OK) {
    // The inputs were not handed to searchAlong on this path, so their references have to be
    // dropped here.
    releaseAll(inputs);
    return S_OK;
  }
  return searchAlong(std::move(inputs), PINDIR_INPUT, iid, object);
}

HRESULT CaptureGraphBuilder::RenderStream(const GUID*, const GUID*, IUnknown*, IBaseFilter*, IBaseFilter*) {
  return notImplemented(phone_, "ICaptureGraphBuilder2::RenderStream");
}

HRESULT CaptureGraphBuilder::ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter,
                                           REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                                           WORD stopCookie) {
  if (!category) return E_POINTER;
  std::vector<IBaseFilter*> filters;
  // Each entry of filters owns a reference, taken here or received from the enumerator, so the
  // loop below can release both kinds alike.
  if (filter) {
    filter->AddRef();
    filters.push_back(filter);
  } else {
    if (!graph_) return E_UNEXPECTED;
    IEnumFilters* all = nullptr;
    if (FAILED(graph_->EnumFilters(&all)) || !all) return E_FAIL;
    IBaseFilter* next = nullptr;
    while (all->Next(1, &next, nullptr) == S_OK) filters.push_back(next);
    all->Release();
  }

  // Keeps the first failure while the loop goes on, so one failing pin does not keep the remaining
  // pins from getting their times.
  HRESULT result = S_OK;
  bool controlled = false;
  for (IBaseFilter* candidate : filters) {
    std::vector<IPin*> pins = pinsOf(candidate);
    for (IPin* pin : pins) {
      if (directionOf(pin) != PINDIR_OUTPUT || !pinMatches(pin, category, type)) continue;
      // With a camera pin feeding a tee that has an output of the same category, carriedOn is true
      // for the camera pin and it is skipped. The tee's own pin, feeding a multiplexer without
      // such an output, is controlled. A filter named by the caller skips this test.
      if (!filter) {
        IBaseFilter* downstream = peerFilter(pin);
        const bool carriedOn = downstream && hasOutputOfCategory(downstream, *category);
        if (downstream) downstream->Release();
        if (carriedOn) continue;
      }
      IAMStreamControl* control = nullptr;
      // A matching pin without IAMStreamControl is passed over and does not set controlled, so
      // E_FAIL is also the result when none of the matches has the interface.
      if (FAILED(pin->QueryInterface(IID_IAMStreamControl, reinterpret_cast<void**>(&control))) || !control)
        continue;
      controlled = true;
      HRESULT hr = control->StartAt(start, startCookie);
      // StopAt is sent only after StartAt has succeeded.
      if (SUCCEEDED(hr)) hr = control->StopAt(stop, FALSE, stopCookie);
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      control->Release();
    }
    releaseAll(pins);
    candidate->Release();
  }
  if (!controlled) return E_FAIL;
  return result;
}

HRESULT CaptureGraphBuilder::AllocCapFile(LPCOLESTR, DWORDLONG) {
  return notImplemented(phone_, "ICaptureGraphBuilder2::AllocCapFile");
}

HRESULT CaptureGraphBuilder::CopyCaptureFile(LPOLESTR, LPOLESTR, int, IUnknown*) {
  return notImplemented(phone_, "ICaptureGraphBuilder2::CopyCaptureFile");
}

HRESULT CaptureGraphBuilder::FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                                     const GUID* type, BOOL unconnected, int index, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!source) return E_POINTER;
  const auto fits = [&](IPin* candidate) {
    if (directionOf(candidate) != direction || !pinMatches(candidate, category, type)) return false;
    if (unconnected) {
      IPin* peer = nullptr;
      if (SUCCEEDED(candidate->ConnectedTo(&peer)) && peer) {
        peer->Release();
        return false;
      }
    }
    return true;
  };

  IBaseFilter* filter = nullptr;
  // The source is tried as a filter first and as a pin only when that fails.
  if (FAILED(source->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || !filter) {
    IPin* given = nullptr;
    if (FAILED(source->QueryInterface(IID_IPin, reinterpret_cast<void**>(&given))) || !given) return E_NOINTERFACE;
    // A single pin acts as a list of one, so only index 0 can succeed. The reference from
    // QueryInterface then passes to the caller.
    if (index == 0 && fits(given)) {
      *pin = given;
      return S_OK;
    }
    given->Release();
    return E_FAIL;
  }
  std::vector<IPin*> pins = pinsOf(filter);
  filter->Release();
  // Counts down over fitting pins only. With index 1 and fitting pins A and B, A is compared at 1
  // and lowers left to 0, then B is taken. A negative index never meets 0 and ends in E_FAIL.
  int left = index;
  for (IPin* candidate : pins) {
    if (*pin || !fits(candidate)) continue;
    if (left-- == 0) {
      // This reference keeps the result valid after releaseAll has dropped the vector's own.
      candidate->AddRef();
      *pin = candidate;
    }
  }
  releaseAll(pins);
  return *pin ? S_OK : E_FAIL;
}

}  // namespace kelo::dshow
