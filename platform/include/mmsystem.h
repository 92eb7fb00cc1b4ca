// Sounds: PlaySoundW plays a WAV file or a WAV image in memory through the
// phone's audio output.
#pragma once

#include "windef.h"

// How PlaySoundW finds the sound and how it plays it.
#define SND_SYNC 0x00000000u       // return when the sound has played
#define SND_ASYNC 0x00000001u      // return at once; the sound plays meanwhile
#define SND_NODEFAULT 0x00000002u  // a sound that cannot be played is not replaced by the default sound
#define SND_MEMORY 0x00000004u     // the sound argument points at a WAV image in memory
#define SND_LOOP 0x00000008u       // with SND_ASYNC: repeat until the next PlaySoundW
#define SND_NOSTOP 0x00000010u     // do not interrupt a sound that is playing
#define SND_NOWAIT 0x00002000u
#define SND_ALIAS 0x00010000u      // the sound argument names a system sound
#define SND_FILENAME 0x00020000u   // the sound argument is a file name
#define SND_RESOURCE 0x00040004u   // the sound argument names a resource of the module

// TRUE when the sound is played (or, with a null sound, when playing stops).
// FALSE for a sound that is missing or not a readable WAV when SND_NODEFAULT is
// given; without it the default sound plays instead.
KELO_API BOOL WINAPI PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);
#define PlaySound PlaySoundW
