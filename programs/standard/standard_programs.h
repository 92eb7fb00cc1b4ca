// The phone's programs that the camera talks to, each the least the camera
// needs from it: messaging (tmail.exe), contacts (Contact.exe), Pictures
// (pimg.exe), the media player (MediaPlayer.exe) that the shell's "Open" verb
// starts for a clip, and the first-start wizard (Welcome.exe) and start screen
// (Shell32.exe) that keep the camera from starting.
#pragma once

#include <string>

namespace kelo {
class Phone;
}

namespace kelo::programs {

inline constexpr char16_t kMessagingPath[] = u"\\Windows\\tmail.exe";
inline constexpr char16_t kContactsPath[] = u"\\Windows\\Contact.exe";
inline constexpr char16_t kPicturesPath[] = u"\\Windows\\pimg.exe";
inline constexpr char16_t kMediaPlayerPath[] = u"\\Windows\\MediaPlayer.exe";
inline constexpr char16_t kWelcomePath[] = u"\\Windows\\Welcome.exe";
inline constexpr char16_t kStartScreenPath[] = u"\\Windows\\Shell32.exe";
// The process that registers the phone's in-process servers at boot.
inline constexpr char16_t kSetupPath[] = u"\\Windows\\Setup.exe";

// Where the programs leave what they were asked, one numbered text file
// (UTF-8) per request: "0001.txt", "0002.txt", ...
inline constexpr char16_t kMessagingOutbox[] = u"\\Windows\\Messaging\\Outbox";
inline constexpr char16_t kContactsInbox[] = u"\\Windows\\Contacts\\Pictures";
inline constexpr char16_t kPicturesRequests[] = u"\\Windows\\Pictures\\Requests";
inline constexpr char16_t kMediaPlayerPlays[] = u"\\Windows\\Media Player\\Plays";

// Registers every program above in the phone's shell, the file types the shell
// opens with them (".mp4" and ".3gp" with the media player, ".jpg" with
// Pictures; a type the registry already associates keeps its program), and
// sets up the phone's shell and device services, as a booted phone has them.
// Call it once per phone, from any thread.
void registerStandardPrograms(Phone& phone);

// Registers the Pictures application's extensions (Albumhook.dll, Snapverb.dll)
// by calling their DllRegisterServer in a process of the phone, each one whose
// class is not registered yet; returns when that is done. A failure is written
// to the debug output and the rest goes on. Call it from a host thread that is
// no thread of the phone, after the phone's \Windows has its modules.
void registerShellExtensions(Phone& phone);

// The programs' entry points (their first thread's body).
int messagingMain(const std::u16string& commandLine);
int contactsMain(const std::u16string& commandLine);
int picturesMain(const std::u16string& commandLine);
int mediaPlayerMain(const std::u16string& commandLine);
int welcomeMain(const std::u16string& commandLine);
int startScreenMain(const std::u16string& commandLine);

}  // namespace kelo::programs
