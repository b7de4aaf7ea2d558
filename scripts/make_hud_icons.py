#!/usr/bin/python3
"""Generates the weapon and bonus icons the definition tables name (data/params/weapons.xml,
data/params/bonus.xml) into data/bitmaps/, in the look of the other HUD icons.

Usage: scripts/make_hud_icons.py [repository root]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_gui_images as gui  # noqa: E402

SIZE = 48
RED = (228, 60, 52, 255)
GREEN = (96, 200, 88, 255)
BLUE = (88, 160, 236, 255)
WHITE = (236, 236, 230, 255)


def shell(draw, s, colour=gui.AMBER):
    draw.rectangle([s * 0.40, s * 0.36, s * 0.60, s * 0.82], fill=colour)
    draw.pieslice([s * 0.40, s * 0.16, s * 0.60, s * 0.56], 180, 360, fill=colour)
    draw.rectangle([s * 0.38, s * 0.74, s * 0.62, s * 0.82], fill=gui.OUTLINE)


def cannon(draw, s):
    gui.icon_plate(draw, s)
    shell(draw, s)


def rocket(draw, s):
    gui.icon_plate(draw, s)
    draw.rectangle([s * 0.42, s * 0.30, s * 0.58, s * 0.74], fill=WHITE)
    draw.polygon([(s * 0.42, s * 0.30), (s * 0.50, s * 0.14), (s * 0.58, s * 0.30)], fill=RED)
    draw.polygon([(s * 0.42, s * 0.60), (s * 0.30, s * 0.80), (s * 0.42, s * 0.74)], fill=RED)
    draw.polygon([(s * 0.58, s * 0.60), (s * 0.70, s * 0.80), (s * 0.58, s * 0.74)], fill=RED)


def mortar(draw, s):
    gui.icon_plate(draw, s)
    draw.ellipse([s * 0.26, s * 0.30, s * 0.74, s * 0.78], fill=gui.AMBER)
    draw.line([s * 0.50, s * 0.30, s * 0.66, s * 0.14], fill=WHITE, width=int(s * 0.06))


def machinegun(draw, s):
    gui.icon_plate(draw, s)
    for dx in (-0.18, 0.0, 0.18):
        draw.rectangle([s * (0.45 + dx), s * 0.34, s * (0.55 + dx), s * 0.80], fill=gui.AMBER)
        draw.pieslice([s * (0.45 + dx), s * 0.22, s * (0.55 + dx), s * 0.46], 180, 360, fill=gui.AMBER)


def repair(draw, s):
    gui.icon_plate(draw, s)
    draw.rectangle([s * 0.40, s * 0.18, s * 0.60, s * 0.82], fill=GREEN)
    draw.rectangle([s * 0.18, s * 0.40, s * 0.82, s * 0.60], fill=GREEN)


def armour(draw, s):
    gui.icon_plate(draw, s)
    draw.polygon([(s * 0.50, s * 0.16), (s * 0.80, s * 0.28), (s * 0.74, s * 0.62), (s * 0.50, s * 0.84),
                  (s * 0.26, s * 0.62), (s * 0.20, s * 0.28)], fill=BLUE)


def shells(draw, s):
    gui.icon_plate(draw, s)
    for dx in (-0.14, 0.14):
        draw.rectangle([s * (0.42 + dx), s * 0.38, s * (0.58 + dx), s * 0.80], fill=gui.AMBER)
        draw.pieslice([s * (0.42 + dx), s * 0.22, s * (0.58 + dx), s * 0.54], 180, 360, fill=gui.AMBER)


def nitro(draw, s):
    gui.icon_plate(draw, s)
    draw.polygon([(s * 0.56, s * 0.14), (s * 0.28, s * 0.54), (s * 0.48, s * 0.54), (s * 0.40, s * 0.86),
                  (s * 0.72, s * 0.42), (s * 0.52, s * 0.42)], fill=BLUE)


def damage(draw, s):
    gui.icon_plate(draw, s)
    points = []
    import math
    for i in range(16):
        radius = 0.34 if i % 2 == 0 else 0.16
        angle = math.pi * 2 * i / 16
        points.append((s * (0.5 + radius * math.cos(angle)), s * (0.5 + radius * math.sin(angle))))
    draw.polygon(points, fill=RED)


def rapidfire(draw, s):
    gui.icon_plate(draw, s)
    for dx in (-0.16, 0.08):
        draw.polygon([(s * (0.30 + dx), s * 0.26), (s * (0.52 + dx), s * 0.50), (s * (0.30 + dx), s * 0.74)],
                     fill=gui.AMBER)


ICONS = {
    "icon_cannon.png": cannon,
    "icon_rocket.png": rocket,
    "icon_mortar.png": mortar,
    "icon_machinegun.png": machinegun,
    "icon_repair.png": repair,
    "icon_armour.png": armour,
    "icon_shells.png": shells,
    "icon_nitro.png": nitro,
    "icon_damage.png": damage,
    "icon_rapidfire.png": rapidfire,
}


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else gui.ROOT
    folder = os.path.join(root, "data", "bitmaps")
    for name, draw_function in ICONS.items():
        gui.save(gui.supersampled(SIZE, draw_function), folder, name)


if __name__ == "__main__":
    main()
