// Registration of the capture-graph components at a phone's boot.
//
// Each component area registers its class factories (and, for the camera area,
// its capture devices) in one function of its own, defined in its own folder:
//   registerFrameworkComponents  platform/dshow      the filter graph, the capture
//                                                     graph builder, smart tee, colour
//                                                     converter, video renderer
//   registerCaptureComponents    platform/dshow/capture  video and audio capture
//   registerStillComponents      platform/dshow/still    still image filter
//   registerMuxComponents        platform/dshow/mux      encoders and multiplexer
// registerComponents calls them all once per phone, at boot, before any program
// runs. An area whose function is not built yet has an empty default (a weak
// definition in components.cpp that the area's own definition replaces), so the
// tree links at every step. A factory registered here captures the Phone& and
// makes the component with it:
//     registerClass(phone, CLSID_X, [&phone](REFIID iid, void** object) {
//       return handOut(new XFilter(phone), iid, object);
//     });
#pragma once

namespace kelo {
class Phone;
}

namespace kelo::dshow {

void registerFrameworkComponents(Phone& phone);
void registerCaptureComponents(Phone& phone);
void registerStillComponents(Phone& phone);
void registerMuxComponents(Phone& phone);

// All of the above, in that order.
void registerComponents(Phone& phone);

}  // namespace kelo::dshow
