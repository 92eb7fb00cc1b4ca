// The desktop window of kelo-phone (SDL2): the phone drawn around its composed
// panel (phone_frame.h), held as its model is held, with its buttons under the
// mouse, the keyboard as the phone's keys and buttons, the mouse as the stylus,
// keys for what a user does to a phone (desk_actions.h) and a help text. Front
// ends only reach the phone through Device, PhoneInput and DeskActions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desk_actions.h"
#include "device.h"
#include "phone_frame.h"
#include "phone_input.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace kelo::sim {

// The key that shows and hides the help text, as the title names it.
inline constexpr const char* kHelpKeyName = "H";

// The lines of the help text: every key and mouse action of the window; a tab
// starts a line's second column.
std::vector<std::string> windowHelpLines();

class WindowFrontEnd {
 public:
  // Opens the window on the phone held upright or, for a model held sideways,
  // turned a quarter turn counter-clockwise (it can be resized). Null, with the
  // reason, when there is no display or SDL cannot start.
  static std::unique_ptr<WindowFrontEnd> open(const std::string& title, bool heldLandscape, std::string& error);
  ~WindowFrontEnd();
  WindowFrontEnd(const WindowFrontEnd&) = delete;
  WindowFrontEnd& operator=(const WindowFrontEnd&) = delete;

  // Whether the window shows the phone sideways (its long side across).
  bool landscape() const { return frame_.quarterTurns() % 2 == 1; }

  enum class End { Closed, Stopped };
  // Shows the phone and feeds it the window's input until the window is closed
  // or stop() returns true. The calling thread must be the one that opened the
  // window and must be attached to the phone: each frame it waits on the
  // phone's clock, so on the virtual clock the phone's time moves at most one
  // frame (16 ms) per frame of wall time.
  End run(Device& device, PhoneInput& input, const std::function<bool()>& stop);

 private:
  WindowFrontEnd() = default;
  void handle(const SDL_Event& event, PhoneInput& input, DeskActions& desk, Device& device, bool& closed);
  void pressButton(PhoneButton button, Press press, bool down, PhoneInput& input);
  void turn(DeskActions& desk, Device& device);
  void resize();
  void present(Device& device);
  void report(const Outcome& outcome);
  void say(const Outcome& outcome, const std::string& said);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  PhoneFrame frame_;
  bool stylusDown_ = false;
  bool help_ = false;
  bool dirty_ = true;  // the frame must be drawn again (a button, the help, the turn)
  // Pressed by the keyboard or the mouse: the buttons lit.
  std::vector<std::pair<PhoneButton, Press>> keyPressed_;
  std::optional<std::pair<PhoneButton, Press>> mousePressed_;
  std::set<std::string> reported_;  // failures already shown, each once
};

}  // namespace kelo::sim
