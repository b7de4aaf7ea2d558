#!/usr/bin/python3
"""Generates the images of the HUD, the score table, the menu background and the GUI cursor.

HUD and score-table images go to data/bitmaps/, the cursor imageset's image and the
main-menu background to data/menu/. Drawn with fixed seeds, so running the script again
gives the same files.

Usage: scripts/make_gui_images.py [repository root]
"""

import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BITMAPS = os.path.join(ROOT, "data", "bitmaps")
MENU = os.path.join(ROOT, "data", "menu")

# The HUD's palette: warm amber on dark steel.
AMBER = (255, 196, 64, 255)
STEEL = (38, 44, 52, 200)
OUTLINE = (12, 14, 18, 255)


def save(image, folder, name):
    os.makedirs(folder, exist_ok=True)
    image.save(os.path.join(folder, name), optimize=True)


def supersampled(size, draw_function, factor=4):
    """Draws at a larger size and scales down, for smooth edges."""
    big = Image.new("RGBA", (size * factor, size * factor), (0, 0, 0, 0))
    draw_function(ImageDraw.Draw(big), size * factor)
    return big.resize((size, size), Image.LANCZOS)


def icon_plate(draw, s):
    draw.rounded_rectangle([s * 0.04, s * 0.04, s * 0.96, s * 0.96], radius=s * 0.18, fill=STEEL,
                           outline=OUTLINE, width=int(s * 0.04))


def kills_icon(draw, s):
    icon_plate(draw, s)
    # A skull: round head, two eyes, a jaw.
    draw.ellipse([s * 0.24, s * 0.18, s * 0.76, s * 0.66], fill=AMBER)
    draw.rectangle([s * 0.34, s * 0.56, s * 0.66, s * 0.80], fill=AMBER)
    for x in (0.36, 0.64):
        draw.ellipse([s * (x - 0.09), s * 0.36, s * (x + 0.09), s * 0.52], fill=OUTLINE)
    for x in (0.42, 0.50, 0.58):
        draw.line([s * x, s * 0.66, s * x, s * 0.80], fill=OUTLINE, width=int(s * 0.03))


def lives_icon(draw, s):
    icon_plate(draw, s)
    # A red cross of repair.
    red = (228, 60, 52, 255)
    draw.rectangle([s * 0.40, s * 0.18, s * 0.60, s * 0.82], fill=red)
    draw.rectangle([s * 0.18, s * 0.40, s * 0.82, s * 0.60], fill=red)


def armour_icon(draw, s):
    icon_plate(draw, s)
    # A shield.
    blue = (92, 160, 235, 255)
    points = [(0.5, 0.14), (0.82, 0.26), (0.78, 0.56), (0.5, 0.86), (0.22, 0.56), (0.18, 0.26)]
    draw.polygon([(s * x, s * y) for x, y in points], fill=blue, outline=OUTLINE)
    draw.line([s * 0.5, s * 0.22, s * 0.5, s * 0.78], fill=(220, 235, 255, 255), width=int(s * 0.04))


def radar(size):
    """A round scope: dark glass, range rings, cross hairs, a soft rim."""
    y, x = np.mgrid[0:size, 0:size].astype(np.float64)
    c = (size - 1) / 2.0
    r = np.hypot(x - c, y - c) / c
    image = np.zeros((size, size, 4), dtype=np.float64)
    inside = r <= 1.0
    glow = np.clip(1.0 - r, 0.0, 1.0)
    image[..., 0] = 10 + 20 * glow
    image[..., 1] = 40 + 60 * glow
    image[..., 2] = 24 + 30 * glow
    image[..., 3] = np.where(inside, 170, 0)
    ring = np.zeros_like(r)
    for radius in (1.0 / 3.0, 2.0 / 3.0):
        ring = np.maximum(ring, np.clip(1.0 - np.abs(r - radius) * c / 1.0, 0.0, 1.0))
    cross = np.maximum(np.clip(1.0 - np.abs(x - c), 0, 1), np.clip(1.0 - np.abs(y - c), 0, 1)) * inside
    rim = np.clip(1.0 - np.abs(r - 0.985) * c / 1.5, 0.0, 1.0)
    line = np.maximum(np.maximum(ring, cross) * 0.6, rim)
    for channel, value in enumerate((120, 255, 140)):
        image[..., channel] = image[..., channel] * (1 - line) + value * line
    image[..., 3] = np.maximum(image[..., 3], rim * 255)
    return Image.fromarray(np.clip(image, 0, 255).astype(np.uint8), "RGBA")


def gunsight(size, colour):
    def draw_function(draw, s):
        width = int(s * 0.05)
        draw.ellipse([s * 0.2, s * 0.2, s * 0.8, s * 0.8], outline=colour, width=width)
        for a, b in (((0.5, 0.02), (0.5, 0.3)), ((0.5, 0.7), (0.5, 0.98)),
                     ((0.02, 0.5), (0.3, 0.5)), ((0.7, 0.5), (0.98, 0.5))):
            draw.line([s * a[0], s * a[1], s * b[0], s * b[1]], fill=colour, width=width)
        draw.ellipse([s * 0.47, s * 0.47, s * 0.53, s * 0.53], fill=colour)
    return supersampled(size, draw_function)


def gunsight_small(size):
    def draw_function(draw, s):
        colour = (255, 255, 255, 230)
        draw.line([s * 0.5, s * 0.1, s * 0.5, s * 0.9], fill=colour, width=int(s * 0.1))
        draw.line([s * 0.1, s * 0.5, s * 0.9, s * 0.5], fill=colour, width=int(s * 0.1))
    return supersampled(size, draw_function)


def stats_window(width, height):
    """The score table's glass panel: a vertical gradient with a bright top edge."""
    y = np.linspace(0.0, 1.0, height)[:, None] * np.ones((1, width))
    x = np.linspace(0.0, 1.0, width)[None, :] * np.ones((height, 1))
    image = np.zeros((height, width, 4))
    image[..., 0] = 18 + 14 * (1 - y)
    image[..., 1] = 24 + 18 * (1 - y)
    image[..., 2] = 34 + 26 * (1 - y)
    edge = np.minimum(np.minimum(x, 1 - x) * width, np.minimum(y, 1 - y) * height)
    image[..., 3] = np.where(edge < 2, 255, 190)
    border = edge < 2
    image[border, 0:3] = (255, 196, 64)
    return Image.fromarray(np.clip(image, 0, 255).astype(np.uint8), "RGBA")


def ready_mark(size):
    def draw_function(draw, s):
        green = (90, 220, 90, 255)
        draw.ellipse([s * 0.05, s * 0.05, s * 0.95, s * 0.95], fill=(20, 60, 20, 220), outline=green,
                     width=int(s * 0.07))
        draw.line([(s * 0.27, s * 0.52), (s * 0.44, s * 0.70), (s * 0.74, s * 0.32)], fill=green,
                  width=int(s * 0.11), joint="curve")
    return supersampled(size, draw_function)


def menu_background(width, height):
    """Dusk over rolling hills, with the silhouette of a tank on the ridge."""
    rng = np.random.default_rng(1307)
    y = np.linspace(0.0, 1.0, height)[:, None]
    sky_top = np.array([14, 20, 38], dtype=np.float64)
    sky_low = np.array([196, 112, 54], dtype=np.float64)
    t = np.clip(y / 0.7, 0.0, 1.0) ** 1.6
    image = (sky_top * (1 - t) + sky_low * t)[:, None, :] * np.ones((1, width, 1))
    xs = np.arange(width)
    # Two ranges of hills from summed sines with fixed phases.
    for base, amplitude, colour, seed in ((0.62, 0.06, (48, 38, 46), 1), (0.74, 0.05, (22, 20, 26), 2)):
        phases = rng.uniform(0, 2 * math.pi, 4)
        ridge = base + amplitude * sum(np.sin(xs / width * math.pi * f + p) / f for f, p in zip((1.5, 3.1, 6.3, 12.7), phases))
        mask = np.arange(height)[:, None] >= (ridge * height)[None, :]
        image[mask] = colour
    picture = Image.fromarray(np.clip(image, 0, 255).astype(np.uint8), "RGB").convert("RGBA")
    draw = ImageDraw.Draw(picture)
    # The tank: hull, tracks, turret and a gun raised towards the sky.
    cx, cy, s = int(width * 0.68), int(height * 0.745), width / 1024.0
    dark = (10, 9, 12, 255)
    draw.rounded_rectangle([cx - 70 * s, cy - 22 * s, cx + 70 * s, cy + 4 * s], radius=10 * s, fill=dark)
    draw.polygon([(cx - 46 * s, cy - 22 * s), (cx - 30 * s, cy - 46 * s), (cx + 26 * s, cy - 46 * s),
                  (cx + 40 * s, cy - 22 * s)], fill=dark)
    draw.line([cx + 20 * s, cy - 38 * s, cx + 120 * s, cy - 74 * s], fill=dark, width=int(9 * s))
    picture = picture.filter(ImageFilter.SMOOTH)
    # A faint vignette keeps the buttons readable at the edges.
    yy, xx = np.mgrid[0:height, 0:width]
    r = np.hypot((xx - width / 2) / (width / 2), (yy - height / 2) / (height / 2))
    shade = np.clip(1.0 - 0.35 * np.clip(r - 0.6, 0, 1), 0, 1)
    array = np.asarray(picture).astype(np.float64)
    array[..., 0:3] *= shade[..., None]
    return Image.fromarray(np.clip(array, 0, 255).astype(np.uint8), "RGBA")


def mouse_arrow(size):
    def draw_function(draw, s):
        points = [(0.06, 0.04), (0.06, 0.78), (0.25, 0.62), (0.40, 0.94), (0.52, 0.88), (0.38, 0.57), (0.62, 0.57)]
        draw.polygon([(s * x, s * y) for x, y in points], fill=(255, 214, 96, 255), outline=OUTLINE)
        draw.line([(s * x, s * y) for x, y in points + [points[0]]], fill=OUTLINE, width=int(s * 0.05))
    return supersampled(size, draw_function)


def main():
    save(supersampled(48, kills_icon), BITMAPS, "hud_kills.png")
    save(supersampled(48, lives_icon), BITMAPS, "hud_lives.png")
    save(supersampled(48, armour_icon), BITMAPS, "hud_armour.png")
    save(radar(128), BITMAPS, "hud_radar.png")
    save(gunsight(64, (120, 255, 120, 235)), BITMAPS, "hud_gunsight.png")
    save(gunsight(64, (255, 80, 64, 235)), BITMAPS, "hud_gunsight_out.png")
    save(gunsight_small(16), BITMAPS, "hud_gunsight_small.png")
    save(stats_window(512, 512), BITMAPS, "stats_window.png")
    save(ready_mark(32), BITMAPS, "stats_ready.png")
    save(menu_background(1024, 768), MENU, "menu_background.png")
    # The cursor's imageset image: the arrow in the top-left corner of a 32 x 32 sheet.
    save(mouse_arrow(32), MENU, "zudozorozu.png")


if __name__ == "__main__":
    main()
