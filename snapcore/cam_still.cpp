// Still pictures: the shot thread with its self timer and bursts, one picture's
// trigger sequence, the sound cues and the names of pictures and clips.
#include <shlobj.h>

#include "cam.h"
#include "globals.h"
#include "gps.h"
#include "helpers.h"

namespace {

constexpr UINT kTextCardPictureFolder = 2104;
// About 33 minutes, and it applies to each GetEvent call, so any event that arrives starts the
// wait afresh.
constexpr long kStillEventWaitMs = 2000000;
constexpr DWORD kCancelWaitMs = 15000;
constexpr int kStaleEventLimit = 64;
constexpr int kSelfTimerSeconds[3] = {0, 5, 10};
constexpr int kBurstPictures[3] = {1, 4, 9};
constexpr const WCHAR* kCueFiles[3] = {u"disable.wav", u"timer.wav", u"RecEnd.wav"};
// Room for a folder of MAX_PATH characters and a name, so that a name that is
// too long is refused rather than cut.
constexpr int kNameBuffer = 2 * MAX_PATH;

// HRESULT_FROM_WIN32 turns error 0 into S_OK, so a failure that left no error code is reported as
// E_FAIL instead.
HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// A name the caller handed over must stay a plain name inside its folder.
bool IsPlainFileName(const WCHAR* name) {
  if (HasForbiddenChar(name)) return false;
  return lstrcmpW(name, u".") != 0 && lstrcmpW(name, u"..") != 0;
}

bool EndsWithBackslash(const WCHAR* text) {
  const int length = lstrlenW(text);
  return length > 0 && text[length - 1] == u'\\';
}

// Whether a folder given with or without its trailing backslash exists.
bool FolderExists(const WCHAR* folder) {
  WCHAR bare[kNameBuffer];
  lstrcpynW(bare, folder, kNameBuffer);
  // The loop below keeps at least one character, so the root "\" survives while "\Card\" becomes
  // "\Card".
  int length = lstrlenW(bare);
  while (length > 1 && bare[length - 1] == u'\\') bare[--length] = 0;
  return FileExists(bare) != FALSE;
}

// Creates one level only: the parent must exist already, and a folder that is already there counts
// as failure. Callers therefore ask FolderExists first.
bool CreateFolder(const WCHAR* folder) {
  WCHAR bare[kNameBuffer];
  lstrcpynW(bare, folder, kNameBuffer);
  int length = lstrlenW(bare);
  while (length > 1 && bare[length - 1] == u'\\') bare[--length] = 0;
  return CreateDirectoryW(bare, nullptr) != FALSE;
}

// The target must hold MAX_PATH characters. 259 characters and the terminator just fit; on E_FAIL
// the target keeps its old name.
HRESULT CopyName(WCHAR* target, const WCHAR* name) {
  if (lstrlenW(name) >= MAX_PATH) return E_FAIL;
  lstrcpyW(target, name);
  return S_OK;
}

}  // namespace

// --- The shot -------------------------------------------------------------------

HRESULT CCam::TakePicture() {
  // A call while a shot is under way is quietly accepted and starts nothing.
  if (!running || stillBusy) return S_OK;
  // The handle of the previous shot is kept after its thread ends, so that CancelPicture can wait
  // on it, and is closed here before it is replaced.
  if (stillThread) {
    CloseHandle(stillThread);
    stillThread = nullptr;
  }
  stillThreadActive = TRUE;
  // Created suspended so that stillThread and stillBusy are set before the thread runs. Started at
  // once, it could post its done message before stillBusy was TRUE.
  stillThread = CreateThread(nullptr, 0, StillCaptureThread, this, CREATE_SUSPENDED, nullptr);
  if (!stillThread) {
    stillThreadActive = FALSE;
    return LastErrorResult();
  }
  stillBusy = TRUE;
  ResumeThread(stillThread);
  return S_OK;
}

// The thread works on the engine through a bare pointer, so the engine has to outlive it. Clearing
// stillThreadActive is its last access.
DWORD WINAPI CCam::StillCaptureThread(LPVOID cam) {
  CCam* engine = static_cast<CCam*>(cam);
  const DWORD result = engine->RunStillCapture();
  engine->stillThreadActive = FALSE;
  return result;
}

DWORD CCam::RunStillCapture() {
  // The event stays set for the whole shot. There is no early return below, so the reset near the
  // end is reached after a cancel or a failure too.
  EventModify(powerButtonEvent, EVENT_SET);
  notifyDone = TRUE;

  WCHAR folder[MAX_PATH];
  // The sound is optional: if the folder or the interface cannot be had, the shot goes on without
  // setting it.
  if (ShutterSound == 1 && stillFilter && SUCCEEDED(GetModuleFolder(module, folder, MAX_PATH))) {
    WCHAR sound[kNameBuffer];
    wsprintfW(sound, u"%s%s", folder, u"shutter.wav");
    IStillControl* still = nullptr;
    if (SUCCEEDED(stillFilter->QueryInterface(IID_IStillControl, reinterpret_cast<void**>(&still))) && still) {
      still->SetSoundFile(sound);
      still->Release();
    }
  }

  WPARAM count = 0;
  HRESULT result = S_OK;
  const int seconds = SelfTimer >= 0 && SelfTimer <= 2 ? kSelfTimerSeconds[SelfTimer] : 0;
  bool aborted = false;
  // The abort flag is looked at once a second, so a cancel may take a second to be noticed. The
  // cue sounds after every second but the last: a 5 second timer gives four cues.
  for (int second = 0; second < seconds; ++second) {
    if (abortStill) {
      aborted = true;
      break;
    }
    Sleep(1000);
    if (second < seconds - 1) PlayCue(1);
  }

  if (!aborted) {
    const int pictures = Burst >= 0 && Burst <= 2 ? kBurstPictures[Burst] : 1;
    if (pictures == 1) {
      result = CaptureStill();
      lstrcpynW(burstFiles[0], fileName, MAX_PATH);
      count = 1;
    } else {
      // count includes the picture that failed. If the third of four fails, the message carries 3
      // and the failure, and burstFiles[2] holds the name that was tried. An abort before the
      // first picture gives 0 with S_OK.
      for (int picture = 0; picture < pictures; ++picture) {
        if (abortStill) break;
        result = CaptureStill();
        lstrcpynW(burstFiles[picture], fileName, MAX_PATH);
        count = static_cast<WPARAM>(picture) + 1;
        if (FAILED(result) || picture == pictures - 1 || abortStill) break;
        bool stop = false;
        // The pause of 200 ms between pictures is split in two so that an abort is noticed
        // halfway.
        for (int wait = 0; wait < 2 && !stop; ++wait) {
          if (abortStill)
            stop = true;
          else
            Sleep(100);
        }
        if (stop) break;
      }
    }
  }

  EventModify(powerButtonEvent, EVENT_RESET);
  // If notifyDone was cleared during the shot, no message goes out and the thread clears
  // abortStill itself. Left set, the flag would end the next shot before its first picture.
  if (notifyDone)
    PostMessageW(appWindow, kMsgPicturesDone, count, static_cast<LPARAM>(result));
  else
    abortStill = FALSE;
  return static_cast<DWORD>(result);
}

// Only raises a flag and waits for the thread to see it. The flag is read between timer seconds
// and between pictures, so a picture already inside CaptureStill is finished first. E_FAIL means
// the thread had not ended within 15 seconds or the wait failed; the flag stays set.
HRESULT CCam::CancelPicture() {
  if (!stillBusy || abortStill) return S_OK;
  abortStill = TRUE;
  if (!stillThread) return S_OK;
  return WaitForSingleObject(stillThread, kCancelWaitMs) == WAIT_OBJECT_0 ? S_OK : E_FAIL;
}

// --- One picture ----------------------------------------------------------------

HRESULT CCam::CaptureStill() {
  if (graphMode != 0) return E_FAIL;
  if (remaining == 0) return E_OUTOFMEMORY;

  const WCHAR* folder = SaveToCamera == 1 ? u"\\" : cardFolder;
  // Size 0 stands for a picture sized for MMS.
  const int size = Rezolution != 0 ? Rezolution : CMmsModeSize;
  ULARGE_INTEGER available, total, freeBytes;
  // When the free space cannot be read, the checks on space, size and quality are skipped and the
  // picture is still attempted.
  if (GetDiskFreeSpaceExW(folder, &available, &total, &freeBytes)) {
    if (Quality < 0 || Quality > 2 || size < 1 || size > 6) return E_FAIL;
    const ULONGLONG perPicture = pictureSizes[size][Quality];
    // Tables not loaded: nothing to divide by, so nothing can be promised to fit.
    if (perPicture == 0) return E_OUTOFMEMORY;
    // With 10000000 bytes free and 157696 per picture, remaining becomes 63. The reserve is not
    // deducted from that number but tested separately: 1000000 bytes would hold 6 pictures, yet
    // are refused under a reserve of 0x100000.
    remaining = freeBytes.QuadPart / perPicture;
    if (freeBytes.QuadPart <= memoryReserve || remaining == 0) return E_OUTOFMEMORY;
  }

  HRESULT hr = MakeFileName(0);
  // A missing card folder keeps its own code so that the caller can tell it apart; every other
  // naming failure becomes STG_E_FILENOTFOUND.
  if (FAILED(hr)) return hr == STG_E_PATHNOTFOUND ? STG_E_PATHNOTFOUND : STG_E_FILENOTFOUND;

  // Paired with the second kMsgShot at the end. No return lies between them, so a shot announced
  // here is also closed there, whatever fails.
  PostMessageW(appWindow, kMsgShot, 0, 0);

  IStillControl* still = nullptr;
  IPin* pin = nullptr;
  IAMVideoControl* videoControl = nullptr;
  // From here each step runs only if the ones before it succeeded, and hr keeps the first failure
  // for the shared cleanup.
  hr = stillFilter ? stillFilter->QueryInterface(IID_IStillControl, reinterpret_cast<void**>(&still)) : E_POINTER;
  if (SUCCEEDED(hr)) hr = still->SetFileName(fileName);
  if (SUCCEEDED(hr) && gps) {
    // The lock keeps a thread that takes it from changing the fix while the filter is given the
    // record.
    EnterCriticalSection(&gps->fixLock);
    hr = still->SetGpsInfo(&gps->fixRecord);
    LeaveCriticalSection(&gps->fixLock);
  }
  if (SUCCEEDED(hr)) hr = still->SetQuality(Quality);
  if (SUCCEEDED(hr))
    hr = captureBuilder ? captureBuilder->FindPin(videoCapture, PINDIR_OUTPUT, &PIN_CATEGORY_STILL,
                                                  &MEDIATYPE_Video, FALSE, 0, &pin)
                        : E_POINTER;
  if (SUCCEEDED(hr))
    hr = videoCapture->QueryInterface(IID_IAMVideoControl, reinterpret_cast<void**>(&videoControl));
  // An answer still queued from an earlier picture (one whose wait failed) must
  // not be taken for this picture's.
  if (SUCCEEDED(hr) && mediaEvent) {
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // A timeout of 0 makes GetEvent return at once when the queue is empty, and the limit stops a
    // steady flow of events from holding up the shot. This has to come before the trigger, or it
    // could swallow the answer to this picture.
    for (int stale = 0; stale < kStaleEventLimit && mediaEvent->GetEvent(&code, &param1, &param2, 0) == S_OK; ++stale)
      mediaEvent->FreeEventParams(code, param1, param2);
  }
  if (SUCCEEDED(hr)) hr = videoControl->SetMode(pin, VideoControlFlag_Trigger);
  if (FAILED(hr)) LogError(__LINE__, hr);

  if (SUCCEEDED(hr)) {
    if (!mediaEvent) hr = E_POINTER;
    // Events of other kinds are freed and passed over. The loop ends with success on
    // EC_STILL_SAVED, with E_ABORT on either failure event, or with GetEvent's own failure, which
    // includes running out of time.
    while (SUCCEEDED(hr)) {
      long code = 0;
      LONG_PTR param1 = 0, param2 = 0;
      hr = mediaEvent->GetEvent(&code, &param1, &param2, kStillEventWaitMs);
      if (FAILED(hr)) break;
      mediaEvent->FreeEventParams(code, param1, param2);
      if (code == EC_STILL_SAVED) break;
      if (code == EC_ERRORABORT || code == EC_STILL_FAILED) hr = E_ABORT;
    }
  }

  ReleaseAndClear(videoControl);
  ReleaseAndClear(pin);
  ReleaseAndClear(still);
  PostMessageW(appWindow, kMsgShot, 1, 1);
  return hr;
}

HRESULT CCam::SetPhotoFrame(const WORD* pixels, const BYTE* mask) {
  if (!stillFilter) return E_POINTER;
  IStillControl* still = nullptr;
  HRESULT hr = stillFilter->QueryInterface(IID_IStillControl, reinterpret_cast<void**>(&still));
  if (FAILED(hr) || !still) return FAILED(hr) ? hr : E_POINTER;
  // The stamp setting is handed over before the frame, and its result is ignored; only the frame
  // call decides what is returned.
  still->SetStamp(DataAndTimerStamp, 0);
  hr = still->SetPhotoFrame(pixels, mask);
  still->Release();
  return hr;
}

// A cue is never a reason to fail: an unknown number or a missing folder still gives S_OK. The
// sound plays asynchronously, so the self timer is not held up.
HRESULT CCam::PlayCue(int cue) {
  if (cue < 0 || cue > 2) return S_OK;
  WCHAR folder[MAX_PATH];
  if (FAILED(GetModuleFolder(module, folder, MAX_PATH))) return S_OK;
  WCHAR path[kNameBuffer];
  wsprintfW(path, u"%s%s", folder, kCueFiles[cue]);
  PlaySoundW(path, nullptr, SND_FILENAME | SND_NODEFAULT | SND_ASYNC);
  return S_OK;
}

// --- Names ----------------------------------------------------------------------

HRESULT CCam::MakeFileName(int kind) {
  // Kind 0 names a picture, anything else a clip. In launch mode 2 the caller's folder and name
  // come first; whichever is absent is filled in from the save location or the numbering.
  const bool requested = launchMode == 2;
  const WCHAR* initialDir = requested ? launchRecord.pszInitialDir : nullptr;
  const WCHAR* defaultName = requested ? launchRecord.pszDefaultFileName : nullptr;
  if (ignoreInitialDir || (initialDir && !initialDir[0])) initialDir = nullptr;
  if (defaultName && !defaultName[0]) defaultName = nullptr;
  if (defaultName && !IsPlainFileName(defaultName)) return E_INVALIDARG;

  WCHAR name[kNameBuffer];
  if (initialDir) {
    if (!FolderExists(initialDir) && !CreateFolder(initialDir)) {
      // A folder that can neither be found nor created is remembered as unusable, so later calls
      // go straight to the normal location.
      ignoreInitialDir = TRUE;
      initialDir = nullptr;
    } else if (defaultName) {
      wsprintfW(name, EndsWithBackslash(initialDir) ? u"%s%s" : u"%s\\%s", initialDir, defaultName);
      return CopyName(fileName, name);
    }
  }

  const int location = kind == 0 ? SaveToCamera : SaveToVideo;
  WCHAR folder[kNameBuffer];
  if (location == 0) {
    wsprintfW(folder, u"\\%s\\", cardFolder);
    if (!FolderExists(folder)) {
      // The card is gone, so both locations switch to the device. This call still fails to let the
      // caller report it; the next one uses the pictures folder.
      SaveToCamera = SaveToVideo = 1;
      return STG_E_PATHNOTFOUND;
    }
    WCHAR cardPictures[kTextBufferLength];
    LoadText(resources, kTextCardPictureFolder, cardPictures);
    lstrcatW(folder, cardPictures);
  } else if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_MYPICTURES, TRUE)) {
    return E_FAIL;
  }
  if (!EndsWithBackslash(folder)) lstrcatW(folder, u"\\");
  if (!FolderExists(folder) && !CreateFolder(folder)) {
    if (location != 0) return E_FAIL;
    SaveToCamera = SaveToVideo = 1;
    return STG_E_PATHNOTFOUND;
  }

  if (requested) {
    if (initialDir) {
      // Here the caller gave a folder but no name, so the numbered name is built in that folder
      // instead of the one prepared above.
      lstrcpynW(folder, initialDir, MAX_PATH);
    } else if (defaultName) {
      wsprintfW(name, u"%s%s", folder, defaultName);
      return CopyName(fileName, name);
    }
    if (!EndsWithBackslash(folder)) {
      if (lstrlenW(folder) > 257) return E_FAIL;
      lstrcatW(folder, u"\\");
    }
  }

  WCHAR prefix[32];
  const bool datePrefix = kind == 0 ? PrefixExtensionCamera == 1 : PrefixFormatVideo == 1;
  if (datePrefix) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    wsprintfW(prefix, u"%d-%02d-%02d-", now.wYear, now.wMonth, now.wDay);
  } else {
    lstrcpynW(prefix, kind == 0 ? PrefixCamera : PrefixVideo, 16);
  }

  // A reference, so moving the number on changes the member that SaveSettings stores. Pictures and
  // clips count separately.
  int& number = kind == 0 ? NumberCamera : NumberVideo;
  if (number < 1 || number > 999) number = 1;
  // Tries numbers upwards until a name is free. If 007 and 008 exist and the number is 7, the
  // result is 009 and the next call starts at 10. It does not wrap round: 999 is used if free and
  // then stays, and once that file exists the call fails.
  for (;;) {
    if (kind == 0)
      wsprintfW(name, u"%s%s%03d.jpg", folder, prefix, number);
    else
      wsprintfW(name, u"%s%s%03d.%s", folder, prefix, number, VideoExtension == 1 ? u"3gp" : u"mp4");
    const bool taken = FileExists(name) != FALSE;
    if (taken && number == 999) return E_FAIL;
    if (number < 999) ++number;
    if (!taken) return CopyName(fileName, name);
  }
}
