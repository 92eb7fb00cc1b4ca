// The framework's own classes, registered at boot for CoCreateInstance.
#include "com/class_registry.h"
#include "dshow/capture_graph_builder.h"
#include "dshow/colour_converter.h"
#include "dshow/components.h"
#include "dshow/filter_graph.h"
#include "dshow/smart_tee.h"
#include "dshow/video_renderer.h"

namespace kelo::dshow {

namespace {

// T needs a constructor that takes only a Phone. Registering constructs nothing: the stored lambda
// makes a new T for each call and passes it to handOut with the requested interface. It captures
// the phone by reference, so the phone must outlive the registration.
template <class T>
void registerMade(Phone& phone, REFCLSID clsid) {
  registerClass(phone, clsid, [&phone](REFIID iid, void** object) { return handOut(new T(phone), iid, object); });
}

}  // namespace

void registerFrameworkComponents(Phone& phone) {
  registerMade<FilterGraph>(phone, CLSID_FilterGraph);
  registerMade<CaptureGraphBuilder>(phone, CLSID_CaptureGraphBuilder);
  registerMade<SmartTee>(phone, CLSID_SmartTee);
  registerMade<ColourConverter>(phone, CLSID_Colour);
  registerMade<VideoRenderer>(phone, CLSID_VideoRenderer);
}

}  // namespace kelo::dshow
