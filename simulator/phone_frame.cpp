/*
 * Draws the simulated phone, its body, buttons and screen, and translates between points in the
 * window and places on the phone. The geometry is written down once, for the upright phone in
 * panel pixels; it is then multiplied by the scale S and turned by quarter turns according to
 * turns_. Drawing and hit testing read the same button table, so a key is clicked where it is
 * seen. Drawing goes through a cached picture of the body, which is redrawn when the turn or the
 * pressed buttons change, while the panel is copied over it on every call.
 */
#include "phone_frame.h"

#include <algorithm>
#include <cstdint>

#include "display/panel.h"
#include "gdi/font_engine.h"
#include "strings/unicode.h"

namespace kelo::sim {

namespace {

// Image pixels along one side of a panel pixel; each panel pixel is drawn as a block of S by S.
constexpr int S = PhoneFrame::kScale;

// The upright phone in panel pixels: a desk margin, the body's bezels around the
// panel and the keypad below it.
constexpr int kMargin = 10;
// The bezel left and right of the panel. The soft, Back and End keys are placed from kPanelLeft
// and follow a change here, but the arrow and centre keys have their x written as plain numbers
// and would have to be moved by hand.
constexpr int kBezel = 20;
constexpr int kTop = 36;
constexpr int kKeypad = 96;
// Around the panel this adds 10 + 20 + 20 + 10 = 60 to the width, and the next line adds 10 + 36 +
// 96 + 10 = 152 to the height.
constexpr int kUprightWidth = kMargin + kBezel + kPanelWidth + kBezel + kMargin;
constexpr int kUprightHeight = kMargin + kTop + kPanelHeight + kKeypad + kMargin;
constexpr int kPanelLeft = kMargin + kBezel;
constexpr int kPanelTop = kMargin + kTop;
constexpr int kKeypadTop = kPanelTop + kPanelHeight;

// The members are in the byte order of the image's pixels, three bytes each.
struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kDesk{38, 40, 44};
constexpr Rgb kBody{66, 70, 78};
constexpr Rgb kBodyEdge{112, 118, 130};
constexpr Rgb kButton{96, 101, 112};
constexpr Rgb kButtonEdge{140, 146, 158};
constexpr Rgb kLit{250, 196, 56};
// Used for the shutter alone, the one button drawn differently at a half press.
constexpr Rgb kHalfLit{176, 132, 40};
constexpr Rgb kLabel{236, 238, 242};
constexpr Rgb kLabelLit{24, 24, 24};
constexpr Rgb kHelpText{240, 240, 240};

// One button of the phone. The label is UTF-8, and an empty one means that nothing is written on
// the button. In units, right and bottom are exclusive.
struct ButtonPlace {
  PhoneButton button;
  const char* name;
  const char* label;
  FrameRect units;  // in panel pixels of the upright phone
};

// The order matters in three places: hit() takes the first row that contains the point, buttons()
// lists the buttons in this order, and place() falls back to the first row.
constexpr ButtonPlace kButtons[] = {
    {PhoneButton::SoftLeft, "left soft key", "Soft", {kPanelLeft, kKeypadTop + 8, kPanelLeft + 64, kKeypadTop + 30}},
    {PhoneButton::SoftRight,
     "right soft key",
     "Soft",
     {kPanelLeft + 176, kKeypadTop + 8, kPanelLeft + 240, kKeypadTop + 30}},
    {PhoneButton::Up, "up", "\xE2\x96\xB2", {125, kKeypadTop + 8, 175, kKeypadTop + 30}},
    {PhoneButton::Left, "left", "\xE2\x97\x80", {98, kKeypadTop + 32, 123, kKeypadTop + 62}},
    {PhoneButton::Centre, "centre key", "OK", {125, kKeypadTop + 32, 175, kKeypadTop + 62}},
    {PhoneButton::Right, "right", "\xE2\x96\xB6", {177, kKeypadTop + 32, 202, kKeypadTop + 62}},
    {PhoneButton::Down, "down", "\xE2\x96\xBC", {125, kKeypadTop + 64, 175, kKeypadTop + 86}},
    {PhoneButton::Back, "back key", "Back", {kPanelLeft, kKeypadTop + 64, kPanelLeft + 64, kKeypadTop + 86}},
    {PhoneButton::End, "End key", "End", {kPanelLeft + 176, kKeypadTop + 64, kPanelLeft + 240, kKeypadTop + 86}},
    // On the body's right edge, beside the lower part of the panel: the top
    // edge, near the right, when the phone is held sideways.
    {PhoneButton::Shutter, "shutter button", "", {kUprightWidth - kMargin, 296, kUprightWidth - kMargin + 7, 346}},
};

// An arrow points where its key points on the phone, turned with it.
const char* labelFor(const ButtonPlace& b, int turns) {
  // Both arrays run counter-clockwise from up and must keep the same order, because a turn is a
  // step along them. With turns = 1, Up is at index 0 and gets arrow 1, the one Left carries on
  // the upright phone; Right is at index 3 and gets (3 + 1) % 4 = 0, the one of Up.
  static constexpr PhoneButton kCounterClockwise[] = {PhoneButton::Up, PhoneButton::Left, PhoneButton::Down,
                                                      PhoneButton::Right};
  static constexpr const char* kArrows[] = {"\xE2\x96\xB2", "\xE2\x97\x80", "\xE2\x96\xBC", "\xE2\x96\xB6"};
  for (int i = 0; i < 4; ++i)
    if (kCounterClockwise[i] == b.button) return kArrows[(i + turns) % 4];
  return b.label;
}

// Each PhoneButton needs a row in the table: one without a row would silently get the place and
// name of the left soft key.
const ButtonPlace& place(PhoneButton button) {
  for (const ButtonPlace& p : kButtons)
    if (p.button == button) return p;
  return kButtons[0];
}

FrameRect scaled(const FrameRect& units) {
  return {units.left * S, units.top * S, units.right * S, units.bottom * S};
}

// Points outside the image are dropped, so shapes and text may reach over its border without
// checks of their own.
void put(RgbImage& image, int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  // Rows follow each other without padding. The cast comes first so that the product is computed
  // in size_t and not in int.
  uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
}

// A rectangle with corners rounded to the radius, with an edge of another colour.
void roundRect(RgbImage& image, const FrameRect& r, int radius, Rgb fill, Rgb edge) {
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      // Distance into the nearest corner's square.
      const int cx = x < r.left + radius ? r.left + radius - x : x >= r.right - radius ? x - (r.right - radius - 1) : 0;
      const int cy = y < r.top + radius ? r.top + radius - y : y >= r.bottom - radius ? y - (r.bottom - radius - 1) : 0;
      const int d2 = cx * cx + cy * cy;
      // cx and cy are 0 away from the corners, so this cuts the corners alone. With a radius of 4
      // the outermost corner pixel has cx = cy = 4, and 32 > 16 leaves it out; four rows further
      // down cy is 0, and 16 > 16 is false, so it is drawn.
      if (d2 > radius * radius) continue;
      const bool onEdge =
          x < r.left + 2 || y < r.top + 2 || x >= r.right - 2 || y >= r.bottom - 2 || d2 > (radius - 2) * (radius - 2);
      put(image, x, y, onEdge ? edge : fill);
    }
  }
}

// Dims a rectangle towards black, for the help text's ground.
void shade(RgbImage& image, const FrameRect& r) {
  // Clipped here, because the loop writes to the pixels directly and not through put().
  for (int y = std::max(0, r.top); y < std::min(image.height, r.bottom); ++y)
    for (int x = std::max(0, r.left); x < std::min(image.width, r.right); ++x) {
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
      // Keeps a faint trace of the picture: 255 becomes 42 + 8 = 50, and 0 becomes 8.
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(p[i] / 6 + 8);
    }
}

// A negative lfHeight asks GDI for the height of the characters, not of the whole cell. Both
// callers test the result and leave out their text when there is no font.
std::shared_ptr<gdi::SizedFont> font(int pixels) {
  LOGFONTW logical{};
  logical.lfHeight = -pixels;
  logical.lfWeight = FW_NORMAL;
  return gdi::FontEngine::shared().sizedFont(logical);
}

// Adds up the same advances by which text() moves on, which is what makes centring with it come
// out right.
int textWidth(gdi::SizedFont& face, const std::u16string& text) {
  int width = 0;
  for (char16_t c : text) width += face.glyph(c).advance;
  return width;
}

// Text with its baseline at y, from x.
void text(RgbImage& image, gdi::SizedFont& face, int x, int baseline, const std::u16string& line, Rgb colour) {
  for (char16_t c : line) {
    const gdi::Glyph& g = face.glyph(c);
    for (int row = 0; row < g.rows; ++row)
      for (int column = 0; column < g.width; ++column)
        if (g.set(column, row)) put(image, x + g.left + column, baseline - g.top + row, colour);
    x += g.advance;
  }
}

}  // namespace

int PhoneFrame::uprightWidth() {
  return kUprightWidth * S;
}
int PhoneFrame::uprightHeight() {
  return kUprightHeight * S;
}
// An odd number of quarter turns swaps the sides. turns_ has to stay within 0 to 3: with 5 the
// sides would be swapped here, yet toWindow() would leave the points unturned.
int PhoneFrame::windowWidth() const {
  return turns_ % 2 ? uprightHeight() : uprightWidth();
}
int PhoneFrame::windowHeight() const {
  return turns_ % 2 ? uprightWidth() : uprightHeight();
}

FrameRect PhoneFrame::uprightPanel() {
  return scaled({kPanelLeft, kPanelTop, kPanelLeft + kPanelWidth, kPanelTop + kPanelHeight});
}

FrameRect PhoneFrame::uprightButton(PhoneButton button) {
  return scaled(place(button).units);
}

// Each turn is a quarter counter-clockwise. With one turn the upright phone's top right pixel (w -
// 1, 0) lands on (0, 0), the window's top left. These are pixel indices, so the last one is w - 1
// and not w.
FramePoint PhoneFrame::toWindow(FramePoint p) const {
  const int w = uprightWidth();
  const int h = uprightHeight();
  switch (turns_) {
    case 1:
      return {p.y, w - 1 - p.x};
    case 2:
      return {w - 1 - p.x, h - 1 - p.y};
    case 3:
      return {h - 1 - p.y, p.x};
    default:
      return p;
  }
}

// The exact inverse of toWindow(); change the two together. For one turn (x, y) goes to (y, w - 1
// - x), and from there back to (w - 1 - (w - 1 - x), y) = (x, y).
FramePoint PhoneFrame::toUpright(FramePoint p) const {
  const int w = uprightWidth();
  const int h = uprightHeight();
  switch (turns_) {
    case 1:
      return {w - 1 - p.y, p.x};
    case 2:
      return {w - 1 - p.x, h - 1 - p.y};
    case 3:
      return {p.y, h - 1 - p.x};
    default:
      return p;
  }
}

namespace {
// Turns the first and the last pixel inside the rectangle, since the exclusive edges would land
// one off. Min and max sort the corners again, and + 1 makes the far edges exclusive. With one
// turn {0, 0, 2, 1} gives the corners (0, w - 1) and (0, w - 2), so {0, w - 2, 1, w}: two wide has
// become two high.
FrameRect turned(const PhoneFrame& frame, const FrameRect& r) {
  const FramePoint a = frame.toWindow({r.left, r.top});
  const FramePoint b = frame.toWindow({r.right - 1, r.bottom - 1});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1};
}
}  // namespace

FrameRect PhoneFrame::windowPanel() const {
  return turned(*this, uprightPanel());
}
FrameRect PhoneFrame::windowButton(PhoneButton button) const {
  return turned(*this, uprightButton(button));
}

// The window square covered by one panel pixel, the reverse of the division in hit(). The point is
// not checked against the panel's size.
FrameRect PhoneFrame::panelToWindow(FramePoint panel) const {
  const FrameRect panelRect = uprightPanel();
  const int x = panelRect.left + panel.x * S;
  const int y = panelRect.top + panel.y * S;
  return turned(*this, {x, y, x + S, y + S});
}

FrameHit PhoneFrame::hit(FramePoint window) const {
  FrameHit result;
  if (window.x < 0 || window.y < 0 || window.x >= windowWidth() || window.y >= windowHeight()) return result;
  // Turning the point back once lets all the tests below use the upright rectangles.
  const FramePoint p = toUpright(window);
  const FrameRect panel = uprightPanel();
  if (panel.contains(p)) {
    result.kind = FrameHit::Kind::Panel;
    // The integer division gives all S by S window pixels of a block the same panel pixel.
    result.panel = {(p.x - panel.left) / S, (p.y - panel.top) / S};
    return result;
  }
  // The whole rectangle counts, rounded corners included. For the shutter this is the strip that
  // stands out of the body.
  for (const ButtonPlace& b : kButtons) {
    if (scaled(b.units).contains(p)) {
      result.kind = FrameHit::Kind::Button;
      result.button = b.button;
      return result;
    }
  }
  return result;
}

RgbImage PhoneFrame::drawBody(const std::vector<std::pair<PhoneButton, Press>>& pressed) const {
  // The upright phone first; then turned into the window.
  RgbImage upright;
  upright.width = uprightWidth();
  upright.height = uprightHeight();
  upright.pixels.resize(static_cast<size_t>(upright.width) * upright.height * 3);
  for (size_t i = 0; i < upright.pixels.size(); i += 3) {
    upright.pixels[i] = kDesk.r;
    upright.pixels[i + 1] = kDesk.g;
    upright.pixels[i + 2] = kDesk.b;
  }
  // A button may be listed more than once, for instance held by both key and mouse. A full press
  // wins over a half press in whichever order they come.
  auto pressOf = [&](PhoneButton button) -> std::optional<Press> {
    std::optional<Press> press;
    for (const auto& [b, p] : pressed)
      if (b == button && (!press || p == Press::Full)) press = p;
    return press;
  };
  // The shutter stands out of the body's edge, under it.
  const std::optional<Press> shutter = pressOf(PhoneButton::Shutter);
  const FrameRect shutterRect = uprightButton(PhoneButton::Shutter);
  // Starts 8 units further left than the table says, so that the rounded left end disappears under
  // the body. The body must therefore be drawn after it.
  roundRect(upright, {shutterRect.left - 8 * S, shutterRect.top, shutterRect.right, shutterRect.bottom}, 3 * S,
            !shutter                  ? kButton
            : *shutter == Press::Full ? kLit
                                      : kHalfLit,
            kButtonEdge);
  roundRect(upright, scaled({kMargin, kMargin, kUprightWidth - kMargin, kUprightHeight - kMargin}), 16 * S, kBody,
            kBodyEdge);
  // The earpiece.
  roundRect(upright, scaled({kUprightWidth / 2 - 24, kMargin + 14, kUprightWidth / 2 + 24, kMargin + 19}), 2 * S, kDesk,
            kBodyEdge);
  for (const ButtonPlace& b : kButtons) {
    if (b.button == PhoneButton::Shutter) continue;
    const std::optional<Press> press = pressOf(b.button);
    // A half press lights these buttons just like a full one.
    roundRect(upright, scaled(b.units), 4 * S, press ? kLit : kButton, press ? kLit : kButtonEdge);
  }
  RgbImage window;
  window.width = windowWidth();
  window.height = windowHeight();
  // The turned image has as many pixels as the upright one, and toWindow() maps them one to one,
  // so the loop fills the window without gaps.
  window.pixels.resize(upright.pixels.size());
  for (int y = 0; y < upright.height; ++y)
    for (int x = 0; x < upright.width; ++x) {
      const FramePoint w = toWindow({x, y});
      std::copy_n(upright.at(x, y), 3, &window.pixels[(static_cast<size_t>(w.y) * window.width + w.x) * 3]);
    }

  // Labels read upright in the window, whichever way the phone is turned.
  if (auto face = font(7 * S)) {
    for (const ButtonPlace& b : kButtons) {
      if (!*b.label) continue;
      const FrameRect r = windowButton(b.button);
      const std::u16string label = toUtf16(labelFor(b, turns_));
      // Centres the span from ascent to descent. With a height of 44, an ascent of 20 and a
      // descent of 6 the baseline is (44 + 14) / 2 = 29 below the top, which leaves 9 above the
      // text and 9 below.
      const int baseline = r.top + (r.height() + face->metrics().ascent - face->metrics().descent) / 2;
      text(window, *face, r.left + (r.width() - textWidth(*face, label)) / 2, baseline, label,
           pressOf(b.button) ? kLabelLit : kLabel);
    }
  }
  return window;
}

RgbImage PhoneFrame::draw(const RgbImage& panel, const std::vector<std::pair<PhoneButton, Press>>& pressed,
                          const std::vector<std::string>* help) const {
  // The body changes with the buttons only; the panel with every frame.
  if (!body_ || bodyTurns_ != turns_ || bodyPressed_ != pressed) {
    // The cache is written from a const method and without a lock here, so calls on the same frame
    // must not overlap.
    body_ = drawBody(pressed);
    bodyTurns_ = turns_;
    bodyPressed_ = pressed;
  }
  // A copy, so that the panel and the help text do not end up in the cached body.
  RgbImage window = *body_;
  const FrameRect panelRect = uprightPanel();
  // A panel image that is too large is cropped; where it is too small, the body's colour stays
  // visible.
  for (int y = 0; y < kPanelHeight && y < panel.height; ++y)
    for (int x = 0; x < kPanelWidth && x < panel.width; ++x) {
      const uint8_t* p = panel.at(x, y);
      for (int dy = 0; dy < S; ++dy)
        for (int dx = 0; dx < S; ++dx) {
          const FramePoint w = toWindow({panelRect.left + x * S + dx, panelRect.top + y * S + dy});
          std::copy_n(p, 3, &window.pixels[(static_cast<size_t>(w.y) * window.width + w.x) * 3]);
        }
    }
  if (help && !help->empty()) {
    // The size is not multiplied by S, unlike that of the labels.
    if (auto face = font(13)) {
      const int lineHeight = face->metrics().height + 2;
      // Two columns: what is before a line's tab, and what follows it.
      std::vector<std::pair<std::u16string, std::u16string>> lines;
      // The widest text before a tab, after a tab, and in lines without one. The last is kept
      // apart so that a long heading does not push the second column to the right.
      int first = 0, second = 0, whole = 0;
      for (const std::string& line : *help) {
        const size_t tab = line.find('\t');
        lines.emplace_back(toUtf16(line.substr(0, tab)),
                           tab == std::string::npos ? u"" : toUtf16(line.substr(tab + 1)));
        if (tab == std::string::npos) {
          whole = std::max(whole, textWidth(*face, lines.back().first));
        } else {
          first = std::max(first, textWidth(*face, lines.back().first));
          second = std::max(second, textWidth(*face, lines.back().second));
        }
      }
      // With first = 60, second = 150 and whole = 180 the second column starts at 76, the text is
      // max(180, 226) = 226 wide, and the box gets 226 + 32 = 258, which is 16 of padding on each
      // side.
      const int column = first + 16;
      const int width = std::max(whole, column + second);
      const int boxWidth = std::min(window.width - 16, width + 32);
      // 12 of padding above and below the lines, with at least 8 of the window left free at either
      // end.
      const int boxHeight = std::min(window.height - 16, static_cast<int>(lines.size()) * lineHeight + 24);
      const int left = (window.width - boxWidth) / 2;
      const int top = (window.height - boxHeight) / 2;
      shade(window, {left, top, left + boxWidth, top + boxHeight});
      int baseline = top + 12 + face->metrics().ascent;
      for (const auto& [key, what] : lines) {
        // In a low window the box is shorter than the text; the lines that no longer fit are left
        // out.
        if (baseline + face->metrics().descent > top + boxHeight) break;
        text(window, *face, left + 16, baseline, key, kHelpText);
        if (!what.empty()) text(window, *face, left + 16 + column, baseline, what, kHelpText);
        baseline += lineHeight;
      }
    }
  }
  return window;
}

// The panel alone, turned like the window but without body or scale. The formulas are those of
// toWindow(), repeated because they need the panel's size instead of the phone's; a change of
// direction has to be made in both.
RgbImage PhoneFrame::turnedPanel(const RgbImage& panel) const {
  RgbImage out;
  const bool odd = turns_ % 2;
  out.width = odd ? panel.height : panel.width;
  out.height = odd ? panel.width : panel.height;
  out.pixels.resize(panel.pixels.size());
  const int w = panel.width;
  const int h = panel.height;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      FramePoint t{x, y};
      switch (turns_) {
        case 1:
          t = {y, w - 1 - x};
          break;
        case 2:
          t = {w - 1 - x, h - 1 - y};
          break;
        case 3:
          t = {h - 1 - y, x};
          break;
        default:
          break;
      }
      std::copy_n(panel.at(x, y), 3, &out.pixels[(static_cast<size_t>(t.y) * out.width + t.x) * 3]);
    }
  return out;
}

const char* PhoneFrame::buttonName(PhoneButton button) {
  return place(button).name;
}

// Built from the table on the first call and kept for the rest of the program, so the reference
// stays valid.
const std::vector<PhoneButton>& PhoneFrame::buttons() {
  static const std::vector<PhoneButton> all = [] {
    std::vector<PhoneButton> list;
    for (const ButtonPlace& b : kButtons) list.push_back(b.button);
    return list;
  }();
  return all;
}

}  // namespace kelo::sim
