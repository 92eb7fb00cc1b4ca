// The layout tables: where every element of the camera's screens sits, for the
// two device layouts. Plain data without platform calls, so that the host tool
// that packs the skin checks bitmap sizes against the same table.
#pragma once

#include <array>
#include <cstdint>

// The device layouts in the order of LayoutTable (globals.h): A for variants 0,
// 2 and 3, B for variant 1.
enum class LayoutId { A = 0, B = 1 };

// How an element's four integers are read.
enum class ElementKind : uint8_t {
  Placement,   // x, y, width, height on the canvas: where a bitmap is drawn
  CanvasRect,  // left, top, right, bottom on the canvas: text boxes, cleared regions
  ScreenRect,  // left, top, right, bottom in screen coordinates: a tap target
  Unused,
};

struct LayoutElement {
  std::array<int32_t, 4> values;

  // Placement reading.
  constexpr int32_t x() const { return values[0]; }
  constexpr int32_t y() const { return values[1]; }
  constexpr int32_t width() const { return values[2]; }
  constexpr int32_t height() const { return values[3]; }
  // Rectangle reading (canvas or screen); right and bottom are exclusive.
  constexpr int32_t left() const { return values[0]; }
  constexpr int32_t top() const { return values[1]; }
  constexpr int32_t right() const { return values[2]; }
  constexpr int32_t bottom() const { return values[3]; }
  constexpr bool contains(int32_t px, int32_t py) const {
    return left() <= px && px < right() && top() <= py && py < bottom();
  }
  friend constexpr bool operator==(const LayoutElement&, const LayoutElement&) = default;
};

// Both tables hold elements 0..170. Layout B was designed with all of them;
// layout A was designed with 0..161 and carries 162..170 (saving progress and
// GPS texts) placed for its own screen.
inline constexpr int kLayoutElementCount = 171;
inline constexpr int kLayoutADesignedCount = 162;

using LayoutElements = std::array<LayoutElement, kLayoutElementCount>;

const LayoutElements& LayoutTableOf(LayoutId layout);

// Element `number` of `layout`; null outside 0..170.
const LayoutElement* FindLayoutElement(LayoutId layout, int number);

// The kind is the same in both layouts. Numbers outside the table are Unused.
ElementKind LayoutElementKind(int number);
