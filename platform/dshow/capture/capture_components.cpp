// The camera area's components, registered at the phone's boot.
#include "com/class_registry.h"
#include "dshow/capture/audio_capture.h"
#include "dshow/capture/video_capture.h"
#include "dshow/components.h"
#include "dshow/device_list.h"

namespace kelo::dshow {

void registerCaptureComponents(Phone& phone) {
  // The camera driver, which the engine finds by its device class.
  registerDevice(phone, {DEVCLASS_CAMERA_GUID, kCameraDeviceName, u"$device\\CAM1", u"Drivers\\BuiltIn\\Camera", u""});
  registerClass(phone, CLSID_VideoCapture, [&phone](REFIID iid, void** object) {
    return handOut(new VideoCaptureFilter(phone), iid, object);
  });
  registerClass(phone, CLSID_AudioRecord, [&phone](REFIID iid, void** object) {
    return handOut(new AudioCaptureFilter(phone), iid, object);
  });
}

}  // namespace kelo::dshow
