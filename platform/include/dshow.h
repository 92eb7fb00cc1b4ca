// Capture graphs: filters, pins, media types, the filter graph and its control,
// event and seeking interfaces, the capture graph builder, and the capture
// devices' property, format and control interfaces.
#pragma once

#include "objbase.h"
#include "ocidl.h"
#include "oleauto.h"
#include "wingdi.h"

// Times and durations count units of 100 ns, so one second is 10,000,000 and a frame at 25 frames
// a second lasts 400,000. The type is signed and 64 bits wide; a 32-bit count would overflow after
// about 214 seconds.
typedef LONGLONG REFERENCE_TIME;
typedef REFERENCE_TIME* LPREFERENCE_TIME;
// The largest signed 64-bit value. As a time it lies beyond what a graph can reach, which is why
// ControlStream can use it for "never".
#define MAXLONGLONG ((LONGLONG)0x7FFFFFFFFFFFFFFFLL)

// --- Media types ----------------------------------------------------------

typedef struct _AMMediaType {
  // majortype and subtype say what the samples are, while formattype says which structure pbFormat
  // points to: FORMAT_VideoInfo goes with VIDEOINFOHEADER, FORMAT_WaveFormatEx with WAVEFORMATEX.
  // Check formattype and that cbFormat covers the structure before casting pbFormat.
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  // Meaningful when bFixedSizeSamples is set; samples of varying size, as compressed video has,
  // are described with 0 here.
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  // The byte length of pbFormat. It can exceed the size of the structure named by formattype,
  // because extra format data may follow it, so a copy must go by cbFormat and not by sizeof.
  ULONG cbFormat;
  BYTE* pbFormat;  // CoTaskMemAlloc'd, owned by the record
} AM_MEDIA_TYPE;

typedef struct tagVIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  // The duration of a frame and not a rate: 10,000,000 divided by the frames per second, so 15
  // frames a second give 666,666.
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;
// Two RECTs take 32 bytes and two DWORDs 8, so the 64-bit AvgTimePerFrame falls on offset 40
// without padding; it and the 40-byte bitmap header bring the total to 88.
static_assert(sizeof(VIDEOINFOHEADER) == 88, "VIDEOINFOHEADER keeps its published layout");

#pragma pack(push, 1)
// The one-byte packing matters for the size: the members add up to 18 bytes, but the DWORDs would
// otherwise round the structure up to 20, and format blocks of 18 bytes would no longer match it.
typedef struct tWAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  // For PCM this is nSamplesPerSec times nBlockAlign, and nBlockAlign is nChannels times
  // wBitsPerSample / 8. Stereo with 16 bits at 44,100 Hz gives a block of 4 bytes and 176,400
  // bytes a second. The fields have to agree when a format is changed.
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // The number of extra format bytes that follow the structure, not the size of the structure
  // itself; plain PCM has none.
  WORD cbSize;
} WAVEFORMATEX;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX keeps its published layout");
#define WAVE_FORMAT_PCM 1

// Memory of media types and their format blocks. FreeMediaType frees the format
// block (and releases pUnk) but not the record; DeleteMediaType frees both, for
// records handed out by GetFormat, GetStreamCaps and IEnumMediaTypes::Next.
KELO_API void WINAPI FreeMediaType(AM_MEDIA_TYPE& type);
KELO_API void WINAPI DeleteMediaType(AM_MEDIA_TYPE* type);
// Copies source into target (a new format block); E_OUTOFMEMORY on failure.
KELO_API HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Here the record is new as well as its format block, so it is DeleteMediaType that undoes it;
// FreeMediaType alone would leave the record allocated. There is no HRESULT, so a failure shows
// only as a null result.
KELO_API AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* source);

// GetStreamCaps fills this in for video through an untyped BYTE pointer, so the compiler can't
// catch a layout that differs between the two sides.
typedef struct _VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  // Output sizes run from MinOutputSize to MaxOutputSize in steps of the granularity: a minimum
  // width of 160 with a step of 16 allows 160, 176, 192 and so on.
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  // Intervals are in 100 ns units and run opposite to rates: the minimum interval is the highest
  // frame rate. 333,333 means about 30 frames a second.
  LONGLONG MinFrameInterval;
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
} VIDEO_STREAM_CONFIG_CAPS;
// The fields before MinFrameInterval end at byte 100. The 64-bit intervals need an offset
// divisible by 8, so 4 bytes of padding move them to 104; two intervals and two LONGs then end at
// 128.
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128, "VIDEO_STREAM_CONFIG_CAPS is 128 bytes");

// The audio counterpart, also filled in through GetStreamCaps. Each of the three groups is a
// minimum, a maximum and the step between allowed values.
typedef struct _AUDIO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG MinimumChannels;
  ULONG MaximumChannels;
  ULONG ChannelsGranularity;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG BitsPerSampleGranularity;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
  ULONG SampleFrequencyGranularity;
} AUDIO_STREAM_CONFIG_CAPS;
// A 16-byte GUID and nine 4-byte counts make 52 with no padding.
static_assert(sizeof(AUDIO_STREAM_CONFIG_CAPS) == 52, "AUDIO_STREAM_CONFIG_CAPS is 52 bytes");

// --- Filters and pins -----------------------------------------------------

typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;
// IMediaControl::GetState reports these same values through a plain long, so the numbers must stay
// as they are.
typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;
#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128

// The records and interfaces below refer to one another in circles, for instance a pin to its
// filter and a filter to its pins. They do so only through pointers, so these declarations suffice
// ahead of the definitions.
struct IBaseFilter;
struct IFilterGraph;
struct IPin;
struct IEnumPins;
struct IEnumMediaTypes;
struct IEnumFilters;
struct IReferenceClock;

typedef struct _PinInfo {
  IBaseFilter* pFilter;  // referenced: the caller releases it
  PIN_DIRECTION dir;
  WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

// QueryFilterInfo fills this in. A filter that is in no graph gives a null pGraph; otherwise the
// caller releases it, or the graph is kept alive by the leaked reference.
typedef struct _FilterInfo {
  WCHAR achName[MAX_FILTER_NAME];
  IFilterGraph* pGraph;  // referenced when not null
} FILTER_INFO;

// Like the other interfaces here, this is a table of virtual methods whose slots follow the order
// of declaration. Inserting or reordering methods shifts the slots and breaks callers and
// implementations built separately.
struct IReferenceClock : IUnknown {
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
  // A single signal of the event when the clock reaches baseTime plus streamTime, whereas
  // AdvisePeriodic releases a semaphore again and again. The cookie identifies the request for
  // Unadvise.
  virtual HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE event, DWORD_PTR* cookie) = 0;
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HANDLE semaphore,
                                 DWORD_PTR* cookie) = 0;
  virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;

 protected:
  // Protected, so code that holds an interface pointer can't delete the object and has to call
  // Release. It isn't declared virtual, so it adds no slot of its own to the method table. The
  // interfaces below repeat this pattern.
  ~IReferenceClock() = default;
};

struct IMediaFilter : IPersist {
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  // start is the reference clock's time at which stream time is zero. A sample is due at start
  // plus its own time stamp: with start 50,000,000, a sample stamped 10,000,000 is due at
  // 60,000,000.
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  // Pausing and running may finish after the call that asked for them. This waits up to the given
  // time for the change to finish, and VFW_S_STATE_INTERMEDIATE reports that it is still under
  // way.
  virtual HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;

 protected:
  ~IMediaFilter() = default;
};

struct IBaseFilter : IMediaFilter {
  virtual HRESULT EnumPins(IEnumPins** pins) = 0;
  // id is the string that IPin::QueryId gives for the pin, which needn't equal the name in
  // PIN_INFO.
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // Called by the graph when a filter is added, and with a null graph when it is removed;
  // applications use AddFilter and RemoveFilter instead. By the usual COM rule here the filter
  // keeps the graph pointer without a reference, since the graph already holds the filter and the
  // two would keep each other alive.
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* vendorInfo) = 0;

 protected:
  ~IBaseFilter() = default;
};

struct IPin : IUnknown {
  // Called on the output pin, which settles a media type and then offers it to the other side
  // through ReceiveConnection. A null type leaves the choice to the pins.
  virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  // Breaks only this pin's side of a connection, so both pins have to be disconnected.
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  // Fills a record that the caller provides, so the caller clears it with FreeMediaType.
  // DeleteMediaType would also try to free the record itself, which may be on the stack.
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  // The string is CoTaskMemAlloc'd and the caller frees it.
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  // S_OK means yes and S_FALSE means no. Both are success codes, so test for S_OK; SUCCEEDED would
  // take a refusal for consent.
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  // BeginFlush makes the pin drop data and refuse more until EndFlush, so the calls must come in
  // pairs.
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

 protected:
  ~IPin() = default;
};

struct IEnumPins : IUnknown {
  // S_OK means that count items were delivered and S_FALSE that fewer were left, so a loop
  // compares with S_OK. The pins handed out carry references that the caller releases. The other
  // two enumerators follow the same pattern.
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** copy) = 0;

 protected:
  ~IEnumPins() = default;
};

struct IEnumMediaTypes : IUnknown {
  // Each item is a whole allocated record, not a reference-counted object, so it goes to
  // DeleteMediaType.
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** copy) = 0;

 protected:
  ~IEnumMediaTypes() = default;
};

struct IEnumFilters : IUnknown {
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** copy) = 0;

 protected:
  ~IEnumFilters() = default;
};

// --- The filter graph -----------------------------------------------------

struct IFilterGraph : IUnknown {
  // A name already in use isn't an error: the filter is added under another name and the call
  // returns VFW_S_DUPLICATE_NAME, a success code. A later FindFilterByName with the requested name
  // then finds the other filter.
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  // Joins exactly these two pins, with no filter put between them, and lets the caller state the
  // media type. IGraphBuilder::Connect takes no type and leaves the choice to the graph.
  virtual HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  // Works on a single pin; to undo a connection, call it for the output pin and for the input pin.
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;

 protected:
  ~IFilterGraph() = default;
};

struct IGraphBuilder : IFilterGraph {
  virtual HRESULT Connect(IPin* output, IPin* input) = 0;
  virtual HRESULT Render(IPin* output) = 0;
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;

 protected:
  ~IGraphBuilder() = default;
};

// Filters raise events through the graph's sink; the application reads them with
// IMediaEvent::GetEvent.
struct IMediaEventSink : IUnknown {
  virtual HRESULT Notify(long code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IMediaEventSink() = default;
};

typedef long OAFilterState;
// An event handle carried as an integer of pointer width; cast it to HANDLE to wait on it. The
// handle belongs to the graph, so the caller must not close it.
typedef LONG_PTR OAEVENT;

struct IMediaControl : IUnknown {
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // state receives a FILTER_STATE value. As with the filters' own GetState, a success code may
  // still mean an unfinished change.
  virtual HRESULT GetState(LONG milliseconds, OAFilterState* state) = 0;
  virtual HRESULT StopWhenReady() = 0;

 protected:
  ~IMediaControl() = default;
};

struct IMediaEvent : IUnknown {
  virtual HRESULT GetEventHandle(OAEVENT* event) = 0;
  // Takes the oldest event; E_ABORT when none arrives within the time-out.
  virtual HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, long milliseconds) = 0;
  virtual HRESULT WaitForCompletion(long milliseconds, long* code) = 0;
  virtual HRESULT CancelDefaultHandling(long code) = 0;
  virtual HRESULT RestoreDefaultHandling(long code) = 0;
  // Call this for each event taken with GetEvent, passing back the same code and parameters once
  // they are no longer used, because some events carry references or allocated memory in them.
  virtual HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~IMediaEvent() = default;
};

struct IMediaSeeking : IUnknown {
  virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
  // An in and out parameter: the caller sets the capabilities it wants and gets back those that
  // are present.
  virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  // Stream time of the running graph in 100 ns units.
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                    const GUID* sourceFormat) = 0;
  // The flags say how each value is to be read, for example as absolute, relative or left
  // unchanged, so a value has no effect by itself.
  virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;

 protected:
  ~IMediaSeeking() = default;
};

// Event codes.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
// The cookies are the numbers given to ControlStream or to StartAt and StopAt, which lets the
// reader of the events tell which request has taken effect. ControlStream takes them as WORDs, so
// there they stay within 65,535.
#define EC_STREAM_CONTROL_STOPPED 0x1A  // param1: the pin (IPin*), param2: the stop cookie
#define EC_STREAM_CONTROL_STARTED 0x1B  // param1: the pin (IPin*), param2: the start cookie

// --- Output files ---------------------------------------------------------

struct IFileSinkFilter : IUnknown {
  virtual HRESULT SetFileName(LPCOLESTR file, const AM_MEDIA_TYPE* type) = 0;
  // *file is CoTaskMemAlloc'd; type may be null.
  virtual HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) = 0;

 protected:
  ~IFileSinkFilter() = default;
};

// --- Capture --------------------------------------------------------------

struct ICaptureGraphBuilder2 : IUnknown {
  // Comes before the calls that build or search the graph, since the builder works on the graph
  // given here.
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
  // Creates the multiplexer of the output type (its class id) and, with a file
  // name, names its output. The multiplexer is not added to the graph.
  virtual HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux, IFileSinkFilter** sink) = 0;
  // The interface on the filter or on its pins of the category and media type
  // (either may be null for any), searching downstream then upstream.
  virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                void** object) = 0;
  // Connects a stream from source through the optional compressor to the renderer; for a file, the
  // renderer is the multiplexer from SetOutputFileName. That multiplexer must be added to the
  // graph by the caller first.
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* compressor,
                               IBaseFilter* renderer) = 0;
  // Start/stop times of the output pins of a category (and type) on one filter, or
  // on every filter of the graph when filter is null. start null: now; stop null:
  // now; MAXLONGLONG: never (start: held back).
  virtual HRESULT ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter, REFERENCE_TIME* start,
                                REFERENCE_TIME* stop, WORD startCookie, WORD stopCookie) = 0;
  virtual HRESULT AllocCapFile(LPCOLESTR file, DWORDLONG size) = 0;
  virtual HRESULT CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile, int allowEscAbort, IUnknown* callback) = 0;
  // index counts from zero among the pins that match the other conditions; with unconnected set,
  // pins already in use are passed over and don't count.
  virtual HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* type,
                          BOOL unconnected, int index, IPin** pin) = 0;

 protected:
  ~ICaptureGraphBuilder2() = default;
};

struct IKsPropertySet : IUnknown {
  virtual HRESULT Set(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceLength, LPVOID propertyData,
                      DWORD dataLength) = 0;
  // returned receives the number of bytes written to propertyData, which may be fewer than
  // dataLength.
  virtual HRESULT Get(REFGUID set, DWORD id, LPVOID instanceData, DWORD instanceLength, LPVOID propertyData,
                      DWORD dataLength, DWORD* returned) = 0;
  // typeSupport receives KSPROPERTY_SUPPORT_GET and KSPROPERTY_SUPPORT_SET as bits, so 3 means
  // that the property can be both read and set.
  virtual HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* typeSupport) = 0;

 protected:
  ~IKsPropertySet() = default;
};
// The id to pass to IKsPropertySet::Get along with AMPROPSETID_Pin; the data returned is a GUID
// such as PIN_CATEGORY_CAPTURE.
#define AMPROPERTY_PIN_CATEGORY 0

// To choose a format, ask for the number of capabilities, walk the indexes from 0 to count - 1
// with GetStreamCaps, and pass the record that fits to SetFormat. Each record received is the
// caller's to delete.
struct IAMStreamConfig : IUnknown {
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetFormat(AM_MEDIA_TYPE** type) = 0;
  // *size: bytes of the capability structure (VIDEO_ or AUDIO_STREAM_CONFIG_CAPS).
  virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
  // caps must have room for the size that GetNumberOfCapabilities reported, 128 bytes for video or
  // 52 for audio; the call has no length parameter with which to check it.
  virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;

 protected:
  ~IAMStreamConfig() = default;
};

// tStart and tStop count only when dwFlags has the matching _DEFINED bit; without it the time is
// not set, whatever value the field holds.
typedef struct {
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStartCookie;
  DWORD dwStopCookie;
  DWORD dwFlags;
} AM_STREAM_INFO;
#define AM_STREAM_INFO_START_DEFINED 0x1
#define AM_STREAM_INFO_STOP_DEFINED 0x2
#define AM_STREAM_INFO_DISCARDING 0x4
#define AM_STREAM_INFO_STOP_SEND_EXTRA 0x10

struct IAMStreamControl : IUnknown {
  virtual HRESULT StartAt(const REFERENCE_TIME* start, DWORD cookie) = 0;
  // With sendExtra the pin sends one more sample after the stop time, so that a multiplexer
  // downstream can see that the stream has passed its end.
  virtual HRESULT StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) = 0;
  virtual HRESULT GetInfo(AM_STREAM_INFO* info) = 0;

 protected:
  ~IAMStreamControl() = default;
};

// Bits that combine into the mode of SetMode and the capabilities of GetCaps. Read the current
// mode and change single bits, or a new trigger would clear the flips.
typedef enum tagVideoControlFlags {
  VideoControlFlag_FlipHorizontal = 0x1,
  VideoControlFlag_FlipVertical = 0x2,
  VideoControlFlag_ExternalTriggerEnable = 0x4,
  VideoControlFlag_Trigger = 0x8,
} VideoControlFlags;

struct IAMVideoControl : IUnknown {
  virtual HRESULT GetCaps(IPin* pin, long* caps) = 0;
  virtual HRESULT SetMode(IPin* pin, long mode) = 0;
  virtual HRESULT GetMode(IPin* pin, long* mode) = 0;
  virtual HRESULT GetCurrentActualFrameRate(IPin* pin, LONGLONG* interval) = 0;
  // The fastest rate is given as the shortest interval, in 100 ns units: 333,333 is about 30
  // frames a second.
  virtual HRESULT GetMaxAvailableFrameRate(IPin* pin, long index, SIZE dimensions, LONGLONG* interval) = 0;
  virtual HRESULT GetFrameRateList(IPin* pin, long index, SIZE dimensions, long* count, LONGLONG** intervals) = 0;

 protected:
  ~IAMVideoControl() = default;
};

typedef enum tagCameraControlProperty {
  CameraControl_Pan = 0,
  CameraControl_Tilt = 1,
  CameraControl_Roll = 2,
  CameraControl_Zoom = 3,
  CameraControl_Exposure = 4,
  CameraControl_Iris = 5,
  CameraControl_Focus = 6,
} CameraControlProperty;
typedef enum tagCameraControlFlags {
  CameraControl_Flags_Auto = 0x1,
  CameraControl_Flags_Manual = 0x2,
} CameraControlFlags;

struct IAMCameraControl : IUnknown {
  // Valid values start at minimum and go up by step, so a range of 0 to 100 with step 25 allows 0,
  // 25, 50, 75 and 100. flags receives CameraControlFlags bits; 3 means that both automatic and
  // manual control are possible.
  virtual HRESULT GetRange(long property, long* minimum, long* maximum, long* step, long* defaultValue,
                           long* flags) = 0;
  virtual HRESULT Set(long property, long value, long flags) = 0;
  virtual HRESULT Get(long property, long* value, long* flags) = 0;

 protected:
  ~IAMCameraControl() = default;
};

typedef enum tagVideoProcAmpProperty {
  VideoProcAmp_Brightness = 0,
  VideoProcAmp_Contrast = 1,
  VideoProcAmp_Hue = 2,
  VideoProcAmp_Saturation = 3,
  VideoProcAmp_Sharpness = 4,
  VideoProcAmp_Gamma = 5,
  VideoProcAmp_ColorEnable = 6,
  VideoProcAmp_WhiteBalance = 7,
  VideoProcAmp_BacklightCompensation = 8,
  VideoProcAmp_Gain = 9,
} VideoProcAmpProperty;
typedef enum tagVideoProcAmpFlags {
  VideoProcAmp_Flags_Auto = 0x1,
  VideoProcAmp_Flags_Manual = 0x2,
} VideoProcAmpFlags;

// Works like IAMCameraControl with the same signatures, but the property numbers belong to
// VideoProcAmpProperty. Both are plain longs, so the compiler won't notice a mix-up: 3 is zoom
// there and saturation here.
struct IAMVideoProcAmp : IUnknown {
  virtual HRESULT GetRange(long property, long* minimum, long* maximum, long* step, long* defaultValue,
                           long* flags) = 0;
  virtual HRESULT Set(long property, long value, long flags) = 0;
  virtual HRESULT Get(long property, long* value, long* flags) = 0;

 protected:
  ~IAMVideoProcAmp() = default;
};

// A filter that hosts an encoder object; Init picks the object and its category.
struct IDMOWrapperFilter : IUnknown {
  // Comes before the filter is connected, because its pins follow from the encoder object it
  // hosts.
  virtual HRESULT Init(REFCLSID dmo, REFCLSID category) = 0;

 protected:
  ~IDMOWrapperFilter() = default;
};

// --- Identifiers ----------------------------------------------------------

inline constexpr IID IID_IMediaFilter = {0x56A86899, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// Many of these identifiers differ only in their first number, so a slip in one digit names
// another interface and QueryInterface would hand back the wrong type.
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumPins = {0x56A86892, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumFilters = {0x56A86893, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumMediaTypes = {0x89C31040, 0x846B, 0x11CE, {0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr IID IID_IReferenceClock = {0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventSink = {0x56A868A2, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IFileSinkFilter = {0xA2104830, 0x7C70, 0x11CF, {0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6}};
inline constexpr IID IID_ICaptureGraphBuilder2 = {0x93E5A4E0, 0x2D50, 0x11D2, {0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D}};
inline constexpr IID IID_IKsPropertySet = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};
inline constexpr IID IID_IAMStreamConfig = {0xC6E13340, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMStreamControl = {0x36B73881, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IAMVideoControl = {0x6A2E0670, 0x28E4, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMCameraControl = {0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMVideoProcAmp = {0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IDMOWrapperFilter = {0x52D6F586, 0x9F0F, 0x4824, {0x8F, 0xC8, 0xE3, 0x2C, 0xA0, 0x49, 0x30, 0xC2}};

inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_CaptureGraphBuilder = {0xBF87B6E0, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr CLSID CLSID_SmartTee = {0xCC58E280, 0x8AA1, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr CLSID CLSID_Colour = {0x1643E180, 0x90F5, 0x11CE, {0x97, 0xD5, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr CLSID CLSID_DMOWrapperFilter = {0x94297043, 0xBD82, 0x4DFD, {0xB0, 0xDE, 0x81, 0x77, 0x73, 0x9C, 0x6D, 0x20}};

// The category for IDMOWrapperFilter::Init. It differs from the audio one only in the last digit
// of the first number.
inline constexpr GUID DMOCATEGORY_VIDEO_ENCODER = {0x33D9A760, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr GUID DMOCATEGORY_AUDIO_ENCODER = {0x33D9A761, 0x90C8, 0x11D0, {0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

inline constexpr GUID PIN_CATEGORY_CAPTURE = {0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID PIN_CATEGORY_PREVIEW = {0xFB6C4282, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID PIN_CATEGORY_STILL = {0xFB6C428A, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
// The property set through which a pin reports its category (AMPROPERTY_PIN_CATEGORY).
inline constexpr GUID AMPROPSETID_Pin = {0x8C134960, 0x51AD, 0x11CF, {0x87, 0x8A, 0x94, 0xF8, 0x01, 0xC1, 0x00, 0x00}};

inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The first number equals WAVE_FORMAT_PCM; the rest is the same tail that the video and audio
// major types have.
inline constexpr GUID MEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_I420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB565 = {0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};

#ifndef MAKEFOURCC
// The first character lands in the lowest byte: 'I', '4', '2', '0' give 0x30323449, the first
// number of MEDIASUBTYPE_I420. The BYTE casts stop a negative char from spreading ones over the
// higher bytes, and the DWORD casts keep the shift by 24 out of a signed int's sign bit.
#define MAKEFOURCC(a, b, c, d) \
  ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))
#endif

// --- Results of the capture graph ----------------------------------------

#define VFW_S_DUPLICATE_NAME ((HRESULT)0x0004022DL)  // AddFilter renamed the filter
// The top bit is clear, so SUCCEEDED accepts this code although the state change isn't finished;
// code that needs the final state has to compare for it.
#define VFW_S_STATE_INTERMEDIATE ((HRESULT)0x00040237L)
#define VFW_E_INVALIDMEDIATYPE ((HRESULT)0x80040200L)
#define VFW_E_ALREADY_CONNECTED ((HRESULT)0x80040204L)
#define VFW_E_NO_ACCEPTABLE_TYPES ((HRESULT)0x80040207L)
#define VFW_E_INVALID_DIRECTION ((HRESULT)0x80040208L)
#define VFW_E_NOT_CONNECTED ((HRESULT)0x80040209L)
#define VFW_E_NO_CLOCK ((HRESULT)0x80040213L)
#define VFW_E_NO_SINK ((HRESULT)0x80040214L)
#define VFW_E_NO_INTERFACE ((HRESULT)0x80040215L)
#define VFW_E_NOT_FOUND ((HRESULT)0x80040216L)
#define VFW_E_CANNOT_CONNECT ((HRESULT)0x80040217L)
#define VFW_E_NOT_STOPPED ((HRESULT)0x80040224L)
#define VFW_E_WRONG_STATE ((HRESULT)0x80040227L)
#define VFW_E_TYPE_NOT_ACCEPTED ((HRESULT)0x8004022AL)
#define VFW_E_NOT_IN_GRAPH ((HRESULT)0x8004025FL)
#define VFW_E_NO_TRANSPORT ((HRESULT)0x80040266L)
// These two come from the Win32 facility (0x8007), unlike the VFW_E codes above (0x8004), so a
// test on the facility won't catch both groups.
#define E_PROP_ID_UNSUPPORTED ((HRESULT)0x80070490L)
#define E_PROP_SET_UNSUPPORTED ((HRESULT)0x80070492L)

// What IKsPropertySet::QuerySupported reports.
#define KSPROPERTY_SUPPORT_GET 1
// A separate bit from KSPROPERTY_SUPPORT_GET, so test with & and not with ==.
#define KSPROPERTY_SUPPORT_SET 2
