/*
 * Turns SDL events into phone input and the phone's panel into the window's picture. run() does
 * both on one thread: it empties the event queue through handle(), looks for a reason to end,
 * draws if something changed and then waits a frame on the phone's scheduler. Two things cause a
 * drawing: a new change count of the panel, and dirty_, which is set where only the picture around
 * the panel changes. keyPressed_ and mousePressed_ remember what is held, for the lit buttons and
 * for matching releases to presses.
 */
#include "window_front_end.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "display/display.h"
#include "display/panel.h"
#include "kernel/kernel.h"

namespace kelo::sim {

namespace {

using namespace command;

// The pause between two rounds of run(), in milliseconds; 1000 / 16 allows about 62 rounds a
// second.
constexpr int kFrameMs = 16;

// The keyboard's phone keys and the buttons they light.
struct PhoneKeyBinding {
  SDL_Keycode key;
  PhoneKey phone;
  PhoneButton button;
};
// Read in both directions: handle() looks up a key, keyOfButton() a button. The shutter has no row
// because it goes through input.shutter() and input.focus() instead of input.key().
constexpr PhoneKeyBinding kPhoneKeys[] = {
    {SDLK_LEFT, PhoneKey::Left, PhoneButton::Left},
    {SDLK_RIGHT, PhoneKey::Right, PhoneButton::Right},
    {SDLK_UP, PhoneKey::Up, PhoneButton::Up},
    {SDLK_DOWN, PhoneKey::Down, PhoneButton::Down},
    {SDLK_RETURN, PhoneKey::Enter, PhoneButton::Centre},
    {SDLK_KP_ENTER, PhoneKey::Enter, PhoneButton::Centre},
    {SDLK_F1, PhoneKey::F1, PhoneButton::SoftLeft},
    {SDLK_F2, PhoneKey::F2, PhoneButton::SoftRight},
    {SDLK_ESCAPE, PhoneKey::Escape, PhoneButton::Back},
    {SDLK_END, PhoneKey::End, PhoneButton::End},
};

// The first row wins, so Centre, which has two rows, gives Enter from the first. A button without
// a row, such as Shutter, gives nullopt.
std::optional<PhoneKey> keyOfButton(PhoneButton button) {
  for (const auto& binding : kPhoneKeys)
    if (binding.button == button) return binding.phone;
  return std::nullopt;
}

// What the user does to the phone besides its keys.
enum class DeskKey { Help, Turn, Card, Ac, Gps, Screenshot, Record };
struct DeskBinding {
  SDL_Keycode key;
  DeskKey action;
};
constexpr DeskBinding kDeskKeys[] = {
    {SDLK_h, DeskKey::Help}, {SDLK_r, DeskKey::Turn},       {SDLK_c, DeskKey::Card},   {SDLK_a, DeskKey::Ac},
    {SDLK_g, DeskKey::Gps},  {SDLK_p, DeskKey::Screenshot}, {SDLK_v, DeskKey::Record},
};

}  // namespace

std::vector<std::string> windowHelpLines() {
  return {
      "kelo-phone: keys and mouse (H shows and hides this)",
      "",
      "  arrows\tthe phone's arrow keys",
      "  Enter\tthe centre key",
      "  F1, F2\tthe left and right soft keys",
      "  Escape\tthe back key",
      "  End\tthe End key",
      "  Space\tthe shutter button, full press (held while held)",
      "  F\tthe shutter's half press: focus (held while held)",
      "  mouse on the screen\tthe stylus (left button)",
      "  mouse on a button\tpresses it while the left button is held",
      "  right button on the shutter\tits half press (left button: full press)",
      "",
      "  R\tturn the phone a quarter turn (its rotation sensor sees it)",
      "  C\tinsert or remove the storage card",
      "  A\tplug or unplug the AC adapter",
      "  G\tswitch the GPS receiver off or on",
      "  P\tscreenshot of the screen as seen, beside the device folder",
      "  V\tstart or stop a screen recording (video and sound) beside it",
      "  drop a file\ta picture or a video becomes what the camera sees",
      "  close the window\tthe camera is asked to leave; the phone shuts down",
  };
}

std::unique_ptr<WindowFrontEnd> WindowFrontEnd::open(const std::string& title, bool heldLandscape, std::string& error) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as missing. The test comes before SDL_Init, so such a
  // host gets this reason and SDL is not started at all.
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("SDL cannot start its video: ") + SDL_GetError();
    return nullptr;
  }
  // The constructor is private, hence new instead of make_unique. From here on a return of null
  // also runs the destructor, which destroys what was created and ends SDL's video.
  std::unique_ptr<WindowFrontEnd> front(new WindowFrontEnd());
  front->frame_.setQuarterTurns(heldLandscape ? 1 : 0);
  int width = front->frame_.windowWidth();
  int height = front->frame_.windowHeight();
  // A desktop smaller than the phone gets it smaller, the same shape.
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    // The 1.0 keeps the window from growing beyond the frame's own size. For a frame of 600 x 1200
    // on a usable area of 1000 x 700 the factors are 1.0, 950 / 600 = 1.58 and 630 / 1200 = 0.525;
    // the smallest gives a window of 315 x 630.
    const double fit = std::min({1.0, usable.w * 0.95 / width, usable.h * 0.9 / height});
    width = static_cast<int>(width * fit);
    height = static_cast<int>(height * fit);
  }
  const std::string fullTitle = title + " - " + kHelpKeyName + ": help";
  front->window_ = SDL_CreateWindow(fullTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    SDL_WINDOW_RESIZABLE);
  if (front->window_) front->renderer_ = SDL_CreateRenderer(front->window_, -1, 0);
  if (front->renderer_) {
    // Whole pixels: the phone's screen is drawn without smoothing.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // SDL takes the scale quality from the hint when a texture is created, and resize() creates
    // it, so the hint has to be set before this call.
    front->resize();
  }
  // One test covers the whole chain: without a window there is no renderer, and without a renderer
  // no texture.
  if (!front->texture_) {
    error = std::string("SDL cannot open the window: ") + SDL_GetError();
    return nullptr;
  }
  return front;
}

// Goes from the texture to the window because each was made from the next; destroying a renderer
// also frees its textures, so the texture cannot come after it.
WindowFrontEnd::~WindowFrontEnd() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  // Only the video while the host microphone or the sound still use SDL's
  // audio; SDL as a whole (its session bus connection too) once nothing does.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

// Fits the renderer and the texture to the frame's present turn; the window's own size is left to
// the caller. Must run after each setQuarterTurns(), since a quarter turn swaps width and height
// and present() copies a whole picture of the frame's size into the texture. The new texture has
// no picture yet, hence dirty_.
void WindowFrontEnd::resize() {
  if (texture_) SDL_DestroyTexture(texture_);
  // The renderer's logical size turns window positions into frame pixels.
  SDL_RenderSetLogicalSize(renderer_, frame_.windowWidth(), frame_.windowHeight());
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, frame_.windowWidth(),
                               frame_.windowHeight());
  dirty_ = true;
}

// For input that may fail again and again, such as each move of a drag: insert() tells whether the
// message is new, and a repeated one is not printed. Success prints nothing.
void WindowFrontEnd::report(const Outcome& outcome) {
  if (outcome || !reported_.insert(outcome.message()).second) return;
  std::fprintf(stderr, "kelo-phone: %s\n", outcome.message().c_str());
}

// For single actions of the user: prints each time, the given text on success and the reason on
// failure.
void WindowFrontEnd::say(const Outcome& outcome, const std::string& said) {
  std::fprintf(stderr, "kelo-phone: %s\n", outcome ? said.c_str() : outcome.message().c_str());
}

// The mouse's way to a button, called once for the press and once for the release with the same
// button and press. The shutter's full and half presses are separate inputs to the phone; other
// buttons go as the key that kPhoneKeys names for them.
void WindowFrontEnd::pressButton(PhoneButton button, Press press, bool down, PhoneInput& input) {
  if (button == PhoneButton::Shutter) {
    if (press == Press::Full)
      report(input.shutter(down ? ButtonAction::Press : ButtonAction::Release));
    else
      report(input.focus(down ? FocusAction::Press : FocusAction::Release));
  } else if (const auto key = keyOfButton(button)) {
    report(input.key(*key, down ? KeyAction::Down : KeyAction::Up));
  }
  dirty_ = true;
}

// Switches between upright and one quarter turn. The window's old size and position are read
// first, then the frame is turned, and only then do resize(), the desk and the device follow, as
// they take their values from the turned frame.
void WindowFrontEnd::turn(DeskActions& desk, Device& device) {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  SDL_GetWindowSize(window_, &width, &height);
  SDL_GetWindowPosition(window_, &x, &y);
  frame_.setQuarterTurns(frame_.quarterTurns() == 1 ? 0 : 1);
  // Turned about its centre, and kept on the desktop.
  x += (width - height) / 2;
  // Half the difference of the sides keeps the centre in place. A window of 600 x 1200 at (100,
  // 50) has its centre at (400, 650); it moves to (-200, 350) and becomes 1200 x 600, with the
  // same centre. The clamp below then brings x back onto the desktop.
  y += (height - width) / 2;
  SDL_Rect usable;
  // The display index is negative when SDL cannot tell it; the first display is used then.
  if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &usable) == 0) {
    // The new width is the old height. The inner max keeps the upper bound from falling below the
    // lower one when the turned window is wider than the desktop, as std::clamp requires; the
    // window then starts at the left edge.
    x = std::clamp(x, usable.x, std::max(usable.x, usable.x + usable.w - height));
    y = std::clamp(y, usable.y, std::max(usable.y, usable.y + usable.h - width));
  }
  SDL_SetWindowSize(window_, height, width);
  SDL_SetWindowPosition(window_, x, y);
  resize();
  desk.holdLandscape(landscape());
  device.setShownTurns(frame_.quarterTurns());
  std::fprintf(stderr, "kelo-phone: the phone is held %s\n", landscape() ? "sideways" : "upright");
}

// Handles one event. closed is only ever set here, never cleared, so a close request survives the
// events that follow it in the same round.
void WindowFrontEnd::handle(const SDL_Event& event, PhoneInput& input, DeskActions& desk, Device& device,
                            bool& closed) {
  switch (event.type) {
    case SDL_QUIT:
      closed = true;
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed = true;
      return;
    case SDL_DROPFILE: {
      // SDL hands over the ownership of the dropped name, so it is copied before SDL_free and only
      // the copy is used afterwards.
      const std::string file = event.drop.file ? event.drop.file : "";
      SDL_free(event.drop.file);
      std::string said;
      const Outcome dropped = desk.dropFile(file, said);
      say(dropped, said);
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The phone's keys do not repeat by themselves.
      if (event.key.repeat) return;
      const bool down = event.type == SDL_KEYDOWN;
      const SDL_Keycode key = event.key.keysym.sym;
      // Keeps the list behind the lit buttons: a press is entered once, and a release without an
      // entry changes nothing. It only affects the drawing; the phone gets its input from the
      // separate calls below.
      auto held = [&](PhoneButton button, Press press) {
        const auto entry = std::make_pair(button, press);
        const auto found = std::find(keyPressed_.begin(), keyPressed_.end(), entry);
        if (down && found == keyPressed_.end()) keyPressed_.push_back(entry);
        if (!down && found != keyPressed_.end()) keyPressed_.erase(found);
        dirty_ = true;
      };
      if (key == SDLK_SPACE) {
        held(PhoneButton::Shutter, Press::Full);
        report(input.shutter(down ? ButtonAction::Press : ButtonAction::Release));
        return;
      }
      if (key == SDLK_f) {
        held(PhoneButton::Shutter, Press::Half);
        report(input.focus(down ? FocusAction::Press : FocusAction::Release));
        return;
      }
      for (const auto& binding : kPhoneKeys) {
        if (binding.key != key) continue;
        held(binding.button, Press::Full);
        report(input.key(binding.phone, down ? KeyAction::Down : KeyAction::Up));
        return;
      }
      // The desk keys act on the press alone; without this test each release would toggle the same
      // thing back.
      if (!down) return;
      for (const auto& binding : kDeskKeys) {
        if (binding.key != key) continue;
        std::string said;
        switch (binding.action) {
          case DeskKey::Help:
            help_ = !help_;
            dirty_ = true;
            break;
          case DeskKey::Turn:
            turn(desk, device);
            break;
          case DeskKey::Card: {
            const Outcome outcome = desk.toggleCard(said);
            say(outcome, said);
            break;
          }
          case DeskKey::Ac: {
            const Outcome outcome = desk.toggleAc(said);
            say(outcome, said);
            break;
          }
          case DeskKey::Gps: {
            const Outcome outcome = desk.toggleGps(said);
            say(outcome, said);
            break;
          }
          case DeskKey::Record: {
            const Outcome outcome = desk.toggleRecording(std::time(nullptr), said);
            say(outcome, said);
            break;
          }
          case DeskKey::Screenshot: {
            const RgbImage shown = frame_.turnedPanel(device.phone().display().panel().composeRgb());
            const Outcome outcome = desk.screenshot(shown, std::time(nullptr), said);
            // Success is a key=value line on standard output, flushed so that a reader at a pipe
            // gets it at once. Failures go to standard error with the other messages.
            if (outcome) {
              std::fprintf(stdout, "screenshot=%s\n", said.c_str());
              std::fflush(stdout);
            } else {
              say(outcome, said);
            }
            break;
          }
        }
        return;
      }
      return;
    }
    case SDL_MOUSEMOTION:
      // Only a drag: the stylus touches the screen while the button is held.
      if (stylusDown_) {
        // The point is turned back to the upright phone before it is scaled to panel pixels. With
        // panel.left at 40 and a scale of 2, an upright x of 100 would give (100 - 40) / 2 = 30. A
        // drag that leaves the screen stays at its edge through the clamp.
        const FramePoint upright = frame_.toUpright({event.motion.x, event.motion.y});
        const FrameRect panel = PhoneFrame::uprightPanel();
        const int x = std::clamp((upright.x - panel.left) / PhoneFrame::kScale, 0, kPanelWidth - 1);
        const int y = std::clamp((upright.y - panel.top) / PhoneFrame::kScale, 0, kPanelHeight - 1);
        report(input.stylus(StylusAction::Move, x, y));
      }
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const bool left = event.button.button == SDL_BUTTON_LEFT;
      const bool right = event.button.button == SDL_BUTTON_RIGHT;
      if (!left && !right) return;
      const FrameHit hit = frame_.hit({event.button.x, event.button.y});
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        // One mouse press at a time: while the stylus or a button is down, the other mouse button
        // starts nothing.
        if (stylusDown_ || mousePressed_) return;
        if (hit.kind == FrameHit::Kind::Panel && left) {
          stylusDown_ = true;
          report(input.stylus(StylusAction::Down, hit.panel.x, hit.panel.y));
        } else if (hit.kind == FrameHit::Kind::Button && (left || hit.button == PhoneButton::Shutter)) {
          const Press press = right ? Press::Half : Press::Full;
          mousePressed_ = std::make_pair(hit.button, press);
          pressButton(hit.button, press, true, input);
        }
        return;
      }
      // Taken wherever the pointer is by now, with the position clamped to the panel. If it
      // depended on a hit, a release outside the screen would leave the stylus down on the phone.
      if (stylusDown_ && left) {
        stylusDown_ = false;
        const FramePoint upright = frame_.toUpright({event.button.x, event.button.y});
        const FrameRect panel = PhoneFrame::uprightPanel();
        report(input.stylus(StylusAction::Up,
                            std::clamp((upright.x - panel.left) / PhoneFrame::kScale, 0, kPanelWidth - 1),
                            std::clamp((upright.y - panel.top) / PhoneFrame::kScale, 0, kPanelHeight - 1)));
      } else if (mousePressed_ && (left == (mousePressed_->second == Press::Full))) {
        // The binding is a copy, so it stays valid after the reset.
        const auto [button, press] = *mousePressed_;
        mousePressed_.reset();
        pressButton(button, press, false, input);
      }
      return;
    }
    default:
      return;
  }
}

void WindowFrontEnd::present(Device& device) {
  const RgbImage panel = device.phone().display().panel().composeRgb();
  std::vector<std::pair<PhoneButton, Press>> lit = keyPressed_;
  if (mousePressed_) lit.push_back(*mousePressed_);
  const std::vector<std::string> help = windowHelpLines();
  const RgbImage image = frame_.draw(panel, lit, help_ ? &help : nullptr);
  // The row length is width * 3 bytes: three bytes a pixel without padding, which fits the
  // texture's RGB24 format.
  SDL_UpdateTexture(texture_, nullptr, image.pixels.data(), image.width * 3);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // When the window's shape differs from the frame's, the logical size leaves bars at the sides;
  // clearing paints them black.
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  dirty_ = false;
}

// Ends only through the window or stop(); if both happen in one round, Closed is returned.
WindowFrontEnd::End WindowFrontEnd::run(Device& device, PhoneInput& input, const std::function<bool()>& stop) {
  Panel& panel = device.phone().display().panel();
  Scheduler& scheduler = device.phone().kernel().scheduler();
  DeskActions desk(device, input);
  const bool virtualClock = device.phone().kernel().clock().mode() == ClockMode::Virtual;
  uint64_t shown = panel.changeCount() + 1;  // draw the first frame whatever the count
  for (;;) {
    bool closed = false;
    SDL_Event event;
    // The whole queue is handled before the drawing, so a burst of mouse moves costs one picture,
    // not one each.
    while (SDL_PollEvent(&event)) {
      handle(event, input, desk, device, closed);
      if (event.type == SDL_WINDOWEVENT) dirty_ = true;  // exposed, resized, restored
    }
    if (closed) return End::Closed;
    if (stop()) return End::Stopped;
    // The count is read before the panel is composed. A change that arrives during the drawing
    // therefore gives a different count in the next round and is drawn then.
    if (const uint64_t count = panel.changeCount(); count != shown || dirty_) {
      shown = count;
      present(device);
    }
    // On the virtual clock the wait below returns as soon as the phone is idle;
    // the host pause keeps its time near the wall's while the window is shown.
    if (virtualClock) std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
    scheduler.sleepFor(millisecondsToDuration(kFrameMs));
  }
}

}  // namespace kelo::sim
