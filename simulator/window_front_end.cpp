/*
 * Shows the phone's composed panel in an SDL window and turns SDL events into phone input. open
 * builds the window, the renderer and the texture in that order and hands out the object only when
 * all three exist, so present uses them without a check. run then loops on one thread: it empties
 * the event queue through handle, leaves when the window was closed or stop returns true, calls
 * present when the picture or the window changed, and waits one frame on the phone's clock. Failed
 * inputs come back as an Outcome, which report prints to stderr once per distinct message.
 */
#include "window_front_end.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "display/display.h"
#include "display/panel.h"
#include "kernel/kernel.h"

namespace kelo::sim {

namespace {

using namespace command;

// Used both for the pause on the host and for the wait on the phone's clock, so on the virtual
// clock the two advance by the same step.
constexpr int kFrameMs = 16;

// nullopt means the host key has no counterpart, and handle then drops it. Space and F never get
// here: handle takes them first as shutter and focus.
std::optional<PhoneKey> phoneKey(SDL_Keycode key) {
  switch (key) {
    case SDLK_LEFT:
      return PhoneKey::Left;
    case SDLK_RIGHT:
      return PhoneKey::Right;
    case SDLK_UP:
      return PhoneKey::Up;
    case SDLK_DOWN:
      return PhoneKey::Down;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return PhoneKey::Enter;
    case SDLK_F1:
      return PhoneKey::F1;
    case SDLK_F2:
      return PhoneKey::F2;
    case SDLK_ESCAPE:
      return PhoneKey::Escape;
    case SDLK_END:
      return PhoneKey::End;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<WindowFrontEnd> WindowFrontEnd::open(const std::string& title, int scale, std::string& error) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as not set.
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("SDL cannot start its video: ") + SDL_GetError();
    return nullptr;
  }
  // From here on an early return destroys front, and its destructor copes with members that are
  // still null.
  std::unique_ptr<WindowFrontEnd> front(new WindowFrontEnd());
  front->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kPanelWidth * scale,
                                    kPanelHeight * scale, SDL_WINDOW_RESIZABLE);
  // Each step runs only when the one before gave an object, so a failure at any point leaves
  // texture_ null and one test below covers all three.
  if (front->window_) front->renderer_ = SDL_CreateRenderer(front->window_, -1, 0);
  if (front->renderer_) {
    // Whole pixels: the phone's screen is drawn without smoothing.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_RenderSetLogicalSize(front->renderer_, kPanelWidth, kPanelHeight);
    // SDL reads the scale hint when a texture is created, so the hint has to be set before this
    // call. RGB24 takes three bytes a pixel, which is the row length present passes.
    front->texture_ = SDL_CreateTexture(front->renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                        kPanelWidth, kPanelHeight);
  }
  if (!front->texture_) {
    error = std::string("SDL cannot open the window: ") + SDL_GetError();
    return nullptr;
  }
  return front;
}

WindowFrontEnd::~WindowFrontEnd() {
  // Reverse order of creation: destroying the renderer first would free its textures too, and
  // texture_ would then be destroyed twice.
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  // Only the video while the host microphone or the sound still use SDL's
  // audio; SDL as a whole (its session bus connection too) once nothing does.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void WindowFrontEnd::report(const Outcome& outcome) {
  // insert reports false in second for a message it already holds, so a drag that fails on each
  // move prints one line.
  if (outcome || !reported_.insert(outcome.message()).second) return;
  std::fprintf(stderr, "kelo-phone: %s\n", outcome.message().c_str());
}

void WindowFrontEnd::handle(const SDL_Event& event, PhoneInput& input, bool& closed) {
  switch (event.type) {
    case SDL_QUIT:
      closed = true;
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed = true;
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // The phone's keys do not repeat by themselves.
      if (event.key.repeat) return;
      const bool down = event.type == SDL_KEYDOWN;
      const SDL_Keycode key = event.key.keysym.sym;
      if (key == SDLK_SPACE) {
        report(input.shutter(down ? ButtonAction::Press : ButtonAction::Release));
      } else if (key == SDLK_f) {
        report(input.focus(down ? FocusAction::Press : FocusAction::Release));
      } else if (const auto phone = phoneKey(key)) {
        report(input.key(*phone, down ? KeyAction::Down : KeyAction::Up));
      }
      return;
    }
    // Positions outside the panel are clamped, not dropped: an x of -7 is sent as 0, so the stroke
    // slides along the edge.
    case SDL_MOUSEMOTION:
      // Only a drag: the stylus touches the screen while the button is held.
      if (stylusDown_)
        report(input.stylus(StylusAction::Move, std::clamp(event.motion.x, 0, kPanelWidth - 1),
                            std::clamp(event.motion.y, 0, kPanelHeight - 1)));
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (event.button.button != SDL_BUTTON_LEFT) return;
      // The renderer's logical size turns window positions into panel pixels.
      const int x = event.button.x;
      const int y = event.button.y;
      const bool inside = x >= 0 && y >= 0 && x < kPanelWidth && y < kPanelHeight;
      if (event.type == SDL_MOUSEBUTTONDOWN) {
        // A press outside the panel starts no stroke, and because stylusDown_ stays false its
        // release is ignored too.
        if (!inside) return;
        stylusDown_ = true;
        report(input.stylus(StylusAction::Down, x, y));
      } else if (stylusDown_) {
        // The release is sent wherever it happens, clamped to the panel, so that a stroke begun
        // inside does not leave the stylus down on the phone.
        stylusDown_ = false;
        report(input.stylus(StylusAction::Up, std::clamp(x, 0, kPanelWidth - 1), std::clamp(y, 0, kPanelHeight - 1)));
      }
      return;
    }
    default:
      return;
  }
}

void WindowFrontEnd::present(Device& device) {
  const RgbImage image = device.phone().display().panel().composeRgb();
  SDL_UpdateTexture(texture_, nullptr, image.pixels.data(), image.width * 3);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // The clear also blackens the bars that the logical size leaves when the window has another
  // shape than the panel.
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

WindowFrontEnd::End WindowFrontEnd::run(Device& device, PhoneInput& input, const std::function<bool()>& stop) {
  Panel& panel = device.phone().display().panel();
  Scheduler& scheduler = device.phone().kernel().scheduler();
  const bool virtualClock = device.phone().kernel().clock().mode() == ClockMode::Virtual;
  uint64_t shown = panel.changeCount() + 1;  // draw the first frame whatever the count
  for (;;) {
    bool closed = false;
    bool redraw = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      handle(event, input, closed);
      if (event.type == SDL_WINDOWEVENT) redraw = true;  // exposed, resized, restored
    }
    // Tested before stop, so a frame in which both are true ends as Closed.
    if (closed) return End::Closed;
    if (stop()) return End::Stopped;
    if (const uint64_t count = panel.changeCount(); count != shown || redraw) {
      // The count was read before the panel is composed: a change that arrives during present
      // gives a different count next time and is drawn then.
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
