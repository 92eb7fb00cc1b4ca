// The phone's own capture components: the camera, microphone, renderer, still
// image filter, encoders and multiplexer, their class ids, and the two control
// interfaces of the renderer and the still image filter.
#pragma once

#include "dshow.h"

inline constexpr CLSID CLSID_VideoCapture = {0xF80B6E95, 0xB55A, 0x4619, {0xAE, 0xC4, 0xA1, 0x0E, 0xAE, 0xDE, 0x98, 0x0C}};
inline constexpr CLSID CLSID_AudioRecord = {0xE30629D2, 0x27E5, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}};
inline constexpr CLSID CLSID_VideoRenderer = {0x0BDFA1A8, 0xCD33, 0x4F8A, {0x86, 0xA9, 0x4C, 0xFF, 0xC3, 0xBA, 0x29, 0xB6}};
inline constexpr CLSID CLSID_StillImageFilter = {0x7648F0A7, 0x0540, 0x4F40, {0x97, 0x03, 0xF3, 0x1A, 0xD3, 0x92, 0x84, 0x07}};
// Encoder objects hosted by the DMO wrapper filter.
inline constexpr CLSID CLSID_VideoEncoderDmo = {0xD23B90D0, 0x144F, 0x46BD, {0x84, 0x1D, 0x59, 0xE4, 0xEB, 0x19, 0xDC, 0x59}};
inline constexpr CLSID CLSID_Mp4AudioEncoderDmo = {0xF0DB0B53, 0x53FF, 0x49B9, {0x8C, 0x51, 0x4E, 0xD4, 0x4C, 0xEC, 0x6D, 0x46}};
inline constexpr CLSID CLSID_3gpAudioEncoderDmo = {0x2F20DDFA, 0x0D19, 0x463A, {0xAB, 0x46, 0xE5, 0xD8, 0xEF, 0x6E, 0xFD, 0x60}};
// Output type of ICaptureGraphBuilder2::SetOutputFileName for the phone's
// mp4/3gp multiplexer; also the multiplexer's class id.
inline constexpr GUID MEDIASUBTYPE_PhoneClip = {0x0AB65D06, 0xC2B5, 0x4735, {0xBD, 0x45, 0xEF, 0x03, 0x36, 0xB5, 0x91, 0x85}};
// Device class of the camera driver, for FindFirstDevice.
inline constexpr GUID DEVCLASS_CAMERA_GUID = {0xCB998A05, 0x122C, 0x4166, {0x84, 0x6A, 0x93, 0x3E, 0x4D, 0x7E, 0x3C, 0x86}};

// Events the still image filter raises per trigger.
#define EC_STILL_SAVED 0x101   // the picture stands complete under its file name
#define EC_STILL_FAILED 0x104  // nothing was written

// The video renderer: where and how the preview is drawn.
struct IRendererControl : IUnknown {
  // 0: fed by the camera's capture pin or a tee (I420); 1: fed by the colour
  // space converter (RGB565).
  virtual HRESULT SetInputKind(int kind) = 0;
  // How the landscape picture is turned onto the panel: 0 not at all, 1 a
  // quarter turn clockwise, 2 a quarter turn anticlockwise, 3 a half turn.
  virtual HRESULT SetRotation(int rotation) = 0;
  // Writes the frame on show (the next frame if none is shown yet) as a bitmap file.
  virtual HRESULT SaveFrame(LPCWSTR path) = 0;
  virtual HRESULT SetOwner(HWND owner) = 0;
  virtual HRESULT SetVisible(long visible) = 0;
  virtual HRESULT SetWindowStyle(long style) = 0;
  virtual HRESULT SetMessageDrain(HWND drain) = 0;
  // Video rectangle in the owner's client coordinates.
  virtual HRESULT SetWindowPosition(long left, long top, long width, long height) = 0;

 protected:
  ~IRendererControl() = default;
};
inline constexpr IID IID_IRendererControl = {0x991E5113, 0x6F1C, 0x47D7, {0x8D, 0x7A, 0xD9, 0xB6, 0x5B, 0xFB, 0x2F, 0x55}};

// The still image filter: what the next triggered picture becomes.
struct IStillControl : IUnknown {
  virtual HRESULT SetNotifyWindow(HWND window) = 0;
  virtual HRESULT SetFileName(LPCWSTR path) = 0;
  virtual HRESULT SetQuality(int quality) = 0;  // 0..2; 2 gives the largest files
  virtual HRESULT SetOption(int option, int value) = 0;  // reserved; not used by the camera
  // RGB565 pixels of 320 x 240 and a 1-bit mask of the same size (copied at the
  // call); two nulls remove the frame.
  virtual HRESULT SetPhotoFrame(const WORD* pixels, const BYTE* mask) = 0;
  virtual HRESULT SetStamp(BOOL stamp, int style) = 0;
  virtual HRESULT SetSoundFile(LPCWSTR path) = 0;  // played when a picture is taken
  virtual HRESULT SetRotation(int rotation) = 0;
  // The GPS receiver's 208-byte position record (copied at the call).
  virtual HRESULT SetGpsInfo(const void* position) = 0;

 protected:
  ~IStillControl() = default;
};
inline constexpr IID IID_IStillControl = {0xA6052D8D, 0x9FD7, 0x4942, {0xB4, 0xA1, 0x84, 0xE5, 0x28, 0xD5, 0x96, 0x5E}};
