// The clip area's classes, registered at boot: the DMO wrapper filter with its
// encoders, and the multiplexer under the output type SetOutputFileName is given.
#include "capturefilters.h"
#include "com/class_registry.h"
#include "dshow/components.h"
#include "dshow/mux/clip_mux_filter.h"
#include "dshow/mux/dmo_wrapper.h"

namespace kelo::dshow {

void registerMuxComponents(Phone& phone) {
  registerClass(phone, CLSID_DMOWrapperFilter,
                [&phone](REFIID iid, void** object) { return handOut(new DmoWrapperFilter(phone), iid, object); });
  registerClass(phone, MEDIASUBTYPE_PhoneClip,
                [&phone](REFIID iid, void** object) { return handOut(new ClipMuxFilter(phone), iid, object); });
}

}  // namespace kelo::dshow
