#!/usr/bin/env python3
"""Prints the outlines of the "Quillora" wordmark as SVG path data in font units.

Our own heavy geometric letters: baseline at y = 0, cap height 750 (upward is
negative y), round letters overshoot the baseline by 16, the first glyph's left
edge at x = 73, the whole word advances 5596 units, the dot of the i reaches
y = -816. Solid parts run clockwise on screen and counters anticlockwise, so
the path fills correctly with the non-zero winding rule.
"""
import math

STEM = 150          # stroke weight
XH = 540            # x-height
CAP = 750
OVER = 16           # overshoot of round letters below the baseline
FIRST_LEFT = 73
ADVANCE = 5596
DOT = 160           # diameter of the i's dot, top at -816


def f(v):
    text = f"{v:.1f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def rect(x0, y0, x1, y1):
    return f"M{f(x0)} {f(y0)}L{f(x1)} {f(y0)}L{f(x1)} {f(y1)}L{f(x0)} {f(y1)}Z"


def circle(cx, cy, r, hole=False):
    s = 0 if hole else 1
    return (f"M{f(cx - r)} {f(cy)}A{f(r)} {f(r)} 0 1 {s} {f(cx + r)} {f(cy)}"
            f"A{f(r)} {f(r)} 0 1 {s} {f(cx - r)} {f(cy)}Z")


def ring(cx, cy, ro, ri):
    return circle(cx, cy, ro) + circle(cx, cy, ri, hole=True)


def arc_band(cx, cy, ro, ri, a0, a1):
    """A band between radii ri and ro from angle a0 to a1 (degrees, y down)."""
    def p(r, a):
        return cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))
    large = 1 if abs(a1 - a0) > 180 else 0
    (x0, y0), (x1, y1) = p(ro, a0), p(ro, a1)
    (x2, y2), (x3, y3) = p(ri, a1), p(ri, a0)
    return (f"M{f(x0)} {f(y0)}A{f(ro)} {f(ro)} 0 {large} 1 {f(x1)} {f(y1)}"
            f"L{f(x2)} {f(y2)}A{f(ri)} {f(ri)} 0 {large} 0 {f(x3)} {f(y3)}Z")


def poly(points):
    return "M" + "L".join(f"{f(x)} {f(y)}" for x, y in points) + "Z"


# Each glyph: (width of its outline, function of its left edge -> path data).
def glyph_q(left):
    r = (CAP + OVER) / 2
    cx, cy = left + r, OVER - r
    tail = [(cx + 91, -177), (cx + 197, -283), (cx + 496, OVER), (cx + 284, OVER)]
    return ring(cx, cy, r, r - STEM) + poly(tail)


def glyph_u(left):
    ro = 280
    cx, cy = left + ro, OVER - ro
    return (rect(left, -XH, left + STEM, cy) + arc_band(cx, cy, ro, ro - STEM, 0, 180)
            + rect(left + 2 * ro - STEM, -XH, left + 2 * ro, 0))


def glyph_i(left):
    return rect(left, -XH, left + STEM, 0) + circle(left + STEM / 2, -816 + DOT / 2, DOT / 2)


def glyph_l(left):
    return rect(left, -CAP, left + STEM, 0)


def glyph_o(left):
    r = (XH + 2 * OVER) / 2
    return ring(left + r, OVER - r, r, r - STEM)


def glyph_r(left):
    ro = 290
    cx, cy = left + ro + 10, -XH + ro
    return rect(left, -XH, left + STEM, 0) + arc_band(cx, cy, ro, ro - STEM, 180, 300)


def glyph_a(left):
    r = (XH + 2 * OVER) / 2
    return ring(left + r, OVER - r, r, r - STEM) + rect(left + 2 * r - STEM, -XH, left + 2 * r, 0)


R_SHOULDER = 290 + 10 + 290 * math.cos(math.radians(300))
GLYPHS = [
    (glyph_q, (CAP + OVER) / 2 + 496),
    (glyph_u, 560),
    (glyph_i, STEM),
    (glyph_l, STEM),
    (glyph_l, STEM),
    (glyph_o, XH + 2 * OVER),
    (glyph_r, R_SHOULDER),
    (glyph_a, XH + 2 * OVER),
]


def main():
    widths = sum(w for _, w in GLYPHS)
    # Equal gaps; the last glyph's right side bearing mirrors the first one's.
    gap = (ADVANCE - 2 * FIRST_LEFT - widths) / (len(GLYPHS) - 1)
    left, parts = FIRST_LEFT, []
    for make, width in GLYPHS:
        parts.append(make(left))
        left += width + gap
    print("".join(parts))


if __name__ == "__main__":
    main()
