// The two layout tables, built once at compile time from the groups of the screen
// design. Groups that follow a rule are filled by their rule, k counting from 0.
#include "layout_table.h"

#include <cstddef>

namespace {

// Carries no meaning of its own: whether c and d are a size or a right and bottom edge depends on
// what KindOf says for the element's number.
constexpr LayoutElement E(int32_t a, int32_t b, int32_t c, int32_t d) { return LayoutElement{{a, b, c, d}}; }

// Elements placed the same way in both layouts.
constexpr void FillShared(LayoutElements& t) {
  t[12] = E(120, 80, 80, 80);
  t[13] = E(134, 94, 52, 52);
  t[19] = E(40, 181, 240, 33);
  // Elements 20 to 25 run upwards from y = 157 in steps of 24, ending at 157 - 24 * 5 = 37.
  for (int k = 0; k < 6; ++k) t[20 + k] = E(40, 157 - 24 * k, 240, 24);
  // Listed rather than computed, because the first step is 51 and the later ones are 24.
  constexpr int32_t kTitleY[6] = {154, 103, 79, 55, 31, 7};
  for (int k = 0; k < 6; ++k) t[26 + k] = E(40, kTitleY[k], 240, 27);
  // Each 3-pixel line starts where a 27-pixel title ends: element 32 + k belongs to title 27 + k,
  // as in 103 + 27 = 130. Move both together. Element 26 has no line in this group.
  constexpr int32_t kUnderlineY[5] = {130, 106, 82, 58, 34};
  for (int k = 0; k < 5; ++k) t[32 + k] = E(40, kUnderlineY[k], 240, 3);
  t[37] = E(43, 194, 4, 7);
  // Seven pairs 32 pixels apart, even numbers from 38 and odd ones from 39. The odd one is larger
  // and starts 2 pixels further left and 1 higher, so it surrounds its partner. For k = 6 they are
  // elements 50 and 51, at x = 242 and 240.
  for (int k = 0; k < 7; ++k) {
    t[38 + 2 * k] = E(50 + 32 * k, 187, 27, 22);
    t[39 + 2 * k] = E(48 + 32 * k, 186, 31, 24);
  }
  t[52] = E(273, 194, 4, 7);
  // Elements 53 to 57 have their tops at 190, 166, 142, 118 and 94.
  for (int k = 0; k < 5; ++k) t[53 + k] = E(40, 190 - 24 * k, 240, 24);
  t[58] = E(40, 88, 240, 27);
  t[59] = E(40, 115, 240, 3);
  t[61] = E(0, 0, 240, 320);
  t[64] = E(50, 2, 67, 19);
  t[65] = E(173, 2, 190, 19);
  t[66] = E(68, 2, 172, 19);
  t[67] = E(6, 239, 24, 319);
  t[68] = E(216, 239, 234, 319);
  // The narrow (even) and wide (odd) forms share a right edge: 234 + 18 and 225 + 27 are both 252.
  // Changing one width means moving its x as well.
  for (int k = 0; k < 6; ++k) {
    t[92 + 2 * k] = E(234, 160 - 24 * k, 18, 18);
    t[93 + 2 * k] = E(225, 160 - 24 * k, 27, 18);
  }
  // From here the third number of the text groups is a right edge, not a width as in the
  // placements above. The tops are listed because their spacing is not constant.
  constexpr int32_t kRowTextY[6] = {162, 138, 114, 91, 66, 42};
  for (int k = 0; k < 6; ++k) t[104 + k] = E(95, kRowTextY[k], 240, kRowTextY[k] + 15);
  t[110] = E(48, 161, 240, 176);
  // Each text box starts 6 pixels below the top of its title, element 27 + k: 103 + 6 = 109.
  constexpr int32_t kTitleTextY[5] = {109, 85, 61, 37, 13};
  for (int k = 0; k < 5; ++k) t[111 + k] = E(48, kTitleTextY[k], 240, kTitleTextY[k] + 15);
  // Each box starts 3 pixels below the top of row 53 + k: 190 + 3 = 193.
  constexpr int32_t kReviewTextY[5] = {193, 169, 145, 121, 97};
  for (int k = 0; k < 5; ++k) t[118 + k] = E(95, kReviewTextY[k], 280, kReviewTextY[k] + 15);
  t[123] = E(48, 93, 280, 108);
  t[125] = E(120, 80, 80, 80);
  t[126] = E(134, 94, 52, 52);
  t[127] = E(39, 39, 242, 161);
  t[128] = E(91, 164, 58, 21);
  t[129] = E(90, 163, 60, 23);
  t[130] = E(165, 164, 58, 21);
  t[131] = E(164, 163, 60, 23);
  t[132] = E(127, 163, 60, 23);
  t[133] = E(48, 46, 220, 60);
  t[134] = E(88, 78, 270, 158);
  t[135] = E(91, 167, 148, 181);
  t[136] = E(165, 167, 222, 181);
  t[137] = E(128, 167, 185, 181);
  t[141] = E(40, 112, 240, 27);
  t[142] = E(40, 139, 240, 3);
  t[143] = E(48, 119, 280, 134);
  t[147] = E(80, 110, 239, 130);
  t[148] = E(133, 103, 55, 35);
  t[149] = E(144, 104, 32, 32);
  t[160] = E(39, 49, 242, 141);
  // The saving-progress box sits in the middle of the canvas in both layouts, so
  // its percentage, bar and region are the same too.
  t[162] = E(39, 78, 271, 158);
  t[163] = E(59, 109, 200, 16);
  t[164] = E(38, 48, 282, 191);
}

constexpr LayoutElements BuildLayoutA() {
  LayoutElements t{};
  FillShared(t);
  for (int k = 0; k < 9; ++k) t[k] = E(87 + 20 * k, 6, 18, 18);
  t[9] = E(87 + 20 * 9, 6, 27, 18);
  t[10] = E(300, 5, 17, 15);
  t[11] = E(87, 30, 18, 18);
  t[14] = E(300, 50, 18, 141);
  t[15] = E(0, 6, 80, 24);
  t[16] = E(0, 216, 240, 234);
  t[17] = E(0, 111, 42, 20);
  t[18] = E(3, 112, 19, 19);
  t[60] = E(80, 200, 240, 216);
  // The top list's title starts past the left soft-key tab, which sits over the
  // title bar's left end on this layout.
  t[115] = E(60, 13, 240, 28);
  t[62] = E(0, 118, 40, 19);
  t[63] = E(5, 3, 19, 19);
  t[69] = E(187, 270, 208, 279);
  constexpr int32_t kSlotY[7][2] = {{243, 269}, {211, 237}, {179, 205}, {147, 173}, {115, 141}, {83, 109}, {51, 77}};
  for (int k = 0; k < 7; ++k) t[70 + k] = E(187, kSlotY[k][0], 208, kSlotY[k][1]);
  t[77] = E(187, 40, 208, 50);
  for (int k = 0; k < 6; ++k) t[78 + k] = E(158 - 24 * k, 53, 179 - 24 * k, 267);
  t[84] = E(118, 300, 136, 319);
  t[85] = E(118, 280, 136, 299);
  t[86] = E(111, 275, 130, 316);
  for (int k = 0; k < 5; ++k) t[87 + k] = E(191 - 24 * k, 53, 212 - 24 * k, 267);
  t[116] = E(87, 30, 240, 47);
  t[117] = E(110, 30, 240, 47);
  // Wide enough for a whole date and time.
  t[124] = E(176, 199, 316, 215);
  t[138] = E(164, 171, 184, 229);
  t[139] = E(164, 98, 184, 154);
  t[140] = E(164, 134, 184, 191);
  t[144] = E(287, 205, 21, 28);
  t[145] = E(255, 188, 313, 203);
  t[146] = E(188, 3, 232, 41);
  for (int k = 0; k < 9; ++k) t[150 + k] = E(6, 267 - 20 * k, 24, 285 - 20 * k);
  t[159] = E(6, 87, 24, 114);
  t[161] = E(48, 56, 220, 70);
  // GPS texts: layout A has its menu tab on the left, so they go to the right,
  // up to the zoom bar. The short date and time keep right of the focus icon;
  // the long latitude and longitude run into it between its corner marks.
  t[165] = E(202, 61, 300, 79);
  t[166] = E(202, 81, 300, 99);
  t[167] = E(170, 101, 300, 119);
  t[168] = E(170, 119, 300, 137);
  t[169] = E(168, 61, 300, 137);
  // Indicator slot 1 (GPS icon) as a rectangle.
  t[170] = E(t[1].x(), t[1].y(), t[1].x() + t[1].width(), t[1].y() + t[1].height());
  return t;
}

constexpr LayoutElements BuildLayoutB() {
  LayoutElements t{};
  FillShared(t);
  for (int k = 0; k < 9; ++k) t[k] = E(25 + 20 * k, 6, 18, 18);
  t[9] = E(25 + 20 * 9, 6, 27, 18);
  t[10] = E(3, 5, 17, 15);
  t[11] = E(45, 30, 18, 18);
  t[14] = E(2, 50, 18, 141);
  t[15] = E(190, 6, 319, 24);
  t[16] = E(79, 216, 319, 234);
  t[17] = E(278, 111, 42, 20);
  t[18] = E(298, 112, 19, 19);
  t[60] = E(110, 200, 210, 218);
  t[62] = E(280, 118, 40, 19);
  t[63] = E(218, 3, 240, 19);
  t[69] = E(32, 41, 53, 50);
  constexpr int32_t kSlotY[7][2] = {{51, 77}, {83, 109}, {115, 141}, {147, 173}, {179, 205}, {211, 237}, {243, 270}};
  for (int k = 0; k < 7; ++k) t[70 + k] = E(32, kSlotY[k][0], 53, kSlotY[k][1]);
  t[77] = E(32, 270, 53, 280);
  for (int k = 0; k < 6; ++k) t[78 + k] = E(61 + 24 * k, 53, 82 + 24 * k, 267);
  t[84] = E(104, 280, 122, 299);
  t[85] = E(104, 300, 122, 319);
  t[86] = E(110, 275, 129, 316);
  for (int k = 0; k < 5; ++k) t[87 + k] = E(28 + 24 * k, 53, 49 + 24 * k, 267);
  t[116] = E(45, 30, 200, 48);
  t[117] = E(68, 30, 200, 48);
  t[124] = E(155, 200, 295, 218);
  t[138] = E(56, 92, 76, 149);
  t[139] = E(56, 66, 76, 223);
  t[140] = E(56, 129, 76, 196);
  t[144] = E(12, 205, 21, 28);
  t[145] = E(35, 210, 100, 228);
  t[146] = E(3, 8, 41, 52);
  for (int k = 0; k < 9; ++k) t[150 + k] = E(216, 25 + 20 * k, 234, 43 + 20 * k);
  t[159] = E(216, 205, 234, 232);
  t[161] = E(48, 56, 220, 72);
  // GPS texts right of the zoom bar, placed as layout A's.
  t[165] = E(22, 61, 118, 79);
  t[166] = E(22, 81, 118, 99);
  t[167] = E(22, 101, 152, 119);
  t[168] = E(22, 119, 152, 137);
  t[169] = E(20, 61, 152, 137);
  t[170] = E(45, 6, 63, 24);
  return t;
}

// Evaluated by the compiler, so an index outside the array in the builders stops the build, and
// the tables need no start-up code.
constexpr LayoutElements kLayoutA = BuildLayoutA();
constexpr LayoutElements kLayoutB = BuildLayoutB();

// The tests run in order, and each relies on the earlier ones having removed their numbers.
// Element 60 is caught as CanvasRect before the ScreenRect range up to 91 could take it, and 61 is
// Unused while 62 is a Placement. Keep single exceptions ahead of the ranges that contain them.
constexpr ElementKind KindOf(int n) {
  using enum ElementKind;
  if (n < 0 || n >= kLayoutElementCount) return Unused;
  if (n <= 11 || n == 14) return Placement;
  if (n == 12 || n == 13 || n == 61 || n == 126) return Unused;
  if (n == 15 || n == 16 || n == 60) return CanvasRect;
  if (n <= 59 || n == 62) return Placement;
  if (n <= 91) return ScreenRect;
  if (n <= 103) return Placement;
  if (n <= 124) return CanvasRect;
  if (n == 125 || (n >= 127 && n <= 132)) return Placement;
  if (n <= 137) return CanvasRect;
  if (n <= 140) return ScreenRect;
  if (n == 141 || n == 142 || n == 144 || n == 148 || n == 149 || n == 160 || n == 163) return Placement;
  if (n == 146 || (n >= 150 && n <= 159)) return ScreenRect;
  return CanvasRect;  // 143, 145, 147, 161, 162, 164..170
}

}  // namespace

// Any value other than B selects layout A.
const LayoutElements& LayoutTableOf(LayoutId layout) { return layout == LayoutId::B ? kLayoutB : kLayoutA; }

const LayoutElement* FindLayoutElement(LayoutId layout, int number) {
  if (number < 0 || number >= kLayoutElementCount) return nullptr;
  // Points into the constant table, so it stays valid for the whole run and must not be freed.
  return &LayoutTableOf(layout)[static_cast<std::size_t>(number)];
}

ElementKind LayoutElementKind(int number) { return KindOf(number); }
