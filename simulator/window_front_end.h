// The desktop window of kelo-phone (SDL2): the composed panel scaled up, the
// keyboard as the phone's keys and buttons, the mouse as the stylus. Front ends
// only reach the phone through Device and PhoneInput.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "device.h"
#include "phone_input.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kelo::sim {

class WindowFrontEnd {
 public:
  // Opens the window, scale times the panel's size (it can be resized). Null,
  // with the reason, when there is no display or SDL cannot start.
  static std::unique_ptr<WindowFrontEnd> open(const std::string& title, int scale, std::string& error);
  ~WindowFrontEnd();
  WindowFrontEnd(const WindowFrontEnd&) = delete;
  WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

  enum class End { Closed, Stopped };
  // Shows the phone and feeds it the window's input until the window is closed
  // or stop() returns true. The calling thread must be the one that opened the
  // window and must be attached to the phone: each frame it waits on the
  // phone's clock, so on the virtual clock the phone's time moves at most one
  // frame (16 ms) per frame of wall time.
  End run(Device& device, PhoneInput& input, const std::function<bool()>& stop);

 private:
  WindowFrontEnd() = default;
  void handle(const SDL_Event& event, PhoneInput& input, bool& closed);
  void present(Device& device);
  void report(const Outcome& outcome);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool stylusDown_ = false;
  std::set<std::string> reported_;  // failures already shown, each once
};

}  // namespace kelo::sim
