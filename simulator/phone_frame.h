// The phone as the desktop window draws it: a plain body around the panel with
// the phone's buttons, turned the way the phone is held, and where a point of
// the window lands (a button, or a pixel of the panel). Nothing here needs a
// display, so the layout and the turn are tested without one.
//
// Coordinates: the upright phone (portrait, earpiece at the top) is laid out in
// window pixels at kScale window pixels to a panel pixel. The window shows it
// turned `quarterTurns` times counter-clockwise: one turn puts the panel's top
// edge on the left, which is how the landscape models are held (their camera's
// screen is drawn onto the panel a quarter turn clockwise).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/rgb_image.h"

namespace kelo::sim {

enum class PhoneButton { SoftLeft, SoftRight, Up, Down, Left, Right, Centre, Back, End, Shutter };

// How far a button is pressed: the shutter has a half press (focus) before its
// full press; the other buttons only the full one.
enum class Press { Half, Full };

struct FramePoint {
  int x = 0;
  int y = 0;
  bool operator==(const FramePoint&) const = default;
};

struct FrameRect {
  int left = 0;
  int top = 0;
  int right = 0;  // exclusive
  int bottom = 0;
  bool contains(FramePoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// What a point of the window is over.
struct FrameHit {
  enum class Kind { Nothing, Panel, Button };
  Kind kind = Kind::Nothing;
  FramePoint panel;  // Panel: the panel pixel (0..239, 0..319)
  PhoneButton button = PhoneButton::Centre;
};

class PhoneFrame {
 public:
  static constexpr int kScale = 2;

  // quarterTurns: counter-clockwise turns of the upright phone, 0..3.
  explicit PhoneFrame(int quarterTurns = 0) { setQuarterTurns(quarterTurns); }

  int quarterTurns() const { return turns_; }
  void setQuarterTurns(int turns) { turns_ = ((turns % 4) + 4) % 4; }

  // The upright phone's size and the window's (swapped on odd turns).
  static int uprightWidth();
  static int uprightHeight();
  int windowWidth() const;
  int windowHeight() const;

  // The panel's rectangle in the upright phone, and in the window.
  static FrameRect uprightPanel();
  FrameRect windowPanel() const;
  // A button's rectangle in the upright phone, and in the window.
  static FrameRect uprightButton(PhoneButton button);
  FrameRect windowButton(PhoneButton button) const;

  // A pixel of the upright phone to the window, and back.
  FramePoint toWindow(FramePoint upright) const;
  FramePoint toUpright(FramePoint window) const;
  // The kScale x kScale block of window pixels that shows a panel pixel.
  FrameRect panelToWindow(FramePoint panel) const;

  FrameHit hit(FramePoint window) const;

  // Draws the window: the body, the buttons (lit while pressed: the shutter
  // dimmer at its half press), the panel's picture (240 x 320) turned, and the
  // help text over everything when it is given. Not thread-safe: the body is
  // kept for the next call.
  RgbImage draw(const RgbImage& panel, const std::vector<std::pair<PhoneButton, Press>>& pressed,
                const std::vector<std::string>* help = nullptr) const;

  // The panel's picture turned as the window shows it, at the panel's size.
  RgbImage turnedPanel(const RgbImage& panel) const;

  static const char* buttonName(PhoneButton button);
  static const std::vector<PhoneButton>& buttons();

 private:
  RgbImage drawBody(const std::vector<std::pair<PhoneButton, Press>>& pressed) const;

  int turns_ = 0;
  // The last body drawn, for the frames that change only the panel.
  mutable std::optional<RgbImage> body_;
  mutable int bodyTurns_ = -1;
  mutable std::vector<std::pair<PhoneButton, Press>> bodyPressed_;
};

}  // namespace kelo::sim
