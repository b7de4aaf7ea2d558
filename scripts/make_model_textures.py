#!/usr/bin/python3
"""Makes the small textures the game's models use, into data/textures/.

Every texture is 64 x 64 and keeps its base colour at the corners and on average, so that a
part drawn with one constant texture coordinate still shows that colour. Textures of
see-through materials carry alpha: the leaf cards are cut out (alpha 0 or 255), the exhaust
glow is half transparent. Run from anywhere; the output is deterministic.
"""

import os

import numpy as np
from PIL import Image

SIZE = 64
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "textures")


def rng(seed):
    return np.random.default_rng(seed)


def smooth_noise(seed, cells):
    """Value noise in [0, 1]: a coarse random grid, bilinearly upsampled, tiling."""
    grid = rng(seed).random((cells, cells))
    coords = np.arange(SIZE) * cells / SIZE
    i0 = np.floor(coords).astype(int)
    t = coords - i0
    i1 = (i0 + 1) % cells
    rows = grid[i0][:, i0] * (1 - t)[None, :] + grid[i0][:, i1] * t[None, :]
    rows1 = grid[i1][:, i0] * (1 - t)[None, :] + grid[i1][:, i1] * t[None, :]
    return rows * (1 - t)[:, None] + rows1 * t[:, None]


def shade(base, amount):
    """base colour scaled by 1 + amount (amount may be an array)."""
    base = np.array(base, dtype=float)
    image = base[None, None, :] * (1.0 + np.asarray(amount)[..., None])
    return np.clip(image, 0, 255)


def grain(seed, strength):
    return (rng(seed).random((SIZE, SIZE)) - 0.5) * strength


def camo(seed, colours):
    """Blotches of up to three colours over the base (the first)."""
    image = np.empty((SIZE, SIZE, 3))
    image[:] = colours[0]
    for k, colour in enumerate(colours[1:]):
        mask = smooth_noise(seed + k, 5) > 0.62
        image[mask] = colour
    image = image * (1.0 + grain(seed + 10, 0.08))[..., None]
    return with_base_corners(image, colours[0])


def with_base_corners(image, base):
    for y in (0, SIZE - 1):
        for x in (0, SIZE - 1):
            image[y, x] = base
    return image


def track():
    image = shade((58, 56, 52), grain(21, 0.15))
    for x in range(0, SIZE, 8):
        image[:, x : x + 2] = (34, 33, 31)
    return with_base_corners(image, (58, 56, 52))


def metal(seed, base):
    return with_base_corners(shade(base, grain(seed, 0.12) + (smooth_noise(seed, 4) - 0.5) * 0.1), base)


def crate():
    base = (176, 128, 62)
    image = shade(base, grain(31, 0.1))
    for y in range(0, SIZE, 16):
        image[y : y + 1, :] = (120, 84, 38)
    image[:, :4] = image[:, -4:] = image[:4, :] = image[-4:, :] = (196, 160, 40)
    return with_base_corners(image, base)


def rock(seed, base):
    return with_base_corners(shade(base, (smooth_noise(seed, 8) - 0.5) * 0.35 + grain(seed + 1, 0.15)), base)


def bark():
    base = (92, 64, 40)
    stripes = np.sin(np.arange(SIZE) * 0.9)[None, :] * 0.12
    return with_base_corners(shade(base, stripes + grain(41, 0.2)), base)


def leaves(seed, base):
    return with_base_corners(shade(base, (smooth_noise(seed, 16) - 0.5) * 0.5 + grain(seed + 1, 0.2)), base)


def concrete():
    base = (150, 148, 140)
    image = shade(base, (smooth_noise(51, 6) - 0.5) * 0.15 + grain(52, 0.12))
    image[::16, :] *= 0.85
    return with_base_corners(image, base)


def flat(base, seed):
    return with_base_corners(shade(base, grain(seed, 0.05)), base)


def with_alpha(image, alpha):
    return np.concatenate([image, np.broadcast_to(np.asarray(alpha, dtype=float), image.shape[:2])[..., None]], axis=2)


def leaf_cards():
    """Leaves scattered over a transparent card, denser in the middle."""
    generator = rng(81)
    image = np.zeros((SIZE, SIZE, 3))
    alpha = np.zeros((SIZE, SIZE))
    ys, xs = np.mgrid[0:SIZE, 0:SIZE]
    for _ in range(70):
        cx, cy = generator.normal(SIZE / 2, SIZE / 5, 2)
        rx, ry = generator.uniform(2.5, 5.0), generator.uniform(1.5, 3.0)
        angle = generator.uniform(0, np.pi)
        dx, dy = xs - cx, ys - cy
        u = (dx * np.cos(angle) + dy * np.sin(angle)) / rx
        v = (-dx * np.sin(angle) + dy * np.cos(angle)) / ry
        leaf = u * u + v * v <= 1.0
        shade_amount = generator.uniform(-0.25, 0.25)
        image[leaf] = np.clip(np.array((64, 118, 46)) * (1.0 + shade_amount), 0, 255)
        alpha[leaf] = 255
    return with_alpha(image, alpha)


def exhaust_glow():
    """A hot core fading out, half transparent at the rim."""
    ys, xs = np.mgrid[0:SIZE, 0:SIZE]
    d = np.hypot(xs - SIZE / 2 + 0.5, ys - SIZE / 2 + 0.5) / (SIZE / 2)
    heat = np.clip(1.0 - d, 0.0, 1.0)
    image = np.stack([np.full_like(heat, 255), 150 + 100 * heat, 50 + 150 * heat * heat], axis=2)
    return with_alpha(image, 110 + 145 * heat)


TEXTURES = {
    "tex_hornet_camo.png": lambda: camo(1, [(92, 110, 58), (62, 78, 40), (128, 120, 80)]),
    "tex_mammoth_camo.png": lambda: camo(5, [(150, 132, 96), (112, 98, 72), (178, 164, 124)]),
    "tex_track.png": track,
    "tex_gunmetal.png": lambda: metal(11, (70, 72, 74)),
    "tex_brass.png": lambda: metal(12, (196, 156, 70)),
    "tex_rocket_body.png": lambda: metal(13, (214, 214, 206)),
    "tex_warhead.png": lambda: flat((190, 40, 32), 14),
    "tex_exhaust_glow.png": exhaust_glow,
    "tex_leaf_cards.png": leaf_cards,
    "tex_mortar_shell.png": lambda: metal(16, (76, 84, 58)),
    "tex_headlight.png": lambda: flat((250, 240, 190), 17),
    "tex_crate.png": crate,
    "tex_bonus_mark.png": lambda: flat((220, 36, 36), 18),
    "tex_rock.png": lambda: rock(61, (128, 124, 118)),
    "tex_rock_moss.png": lambda: rock(62, (104, 118, 84)),
    "tex_bark.png": bark,
    "tex_leaves.png": lambda: leaves(71, (58, 108, 44)),
    "tex_leaves_light.png": lambda: leaves(72, (88, 136, 56)),
    "tex_concrete.png": concrete,
    "tex_slit.png": lambda: flat((24, 24, 26), 19),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, make in TEXTURES.items():
        image = np.clip(make(), 0, 255).astype(np.uint8)
        Image.fromarray(image, "RGBA" if image.shape[2] == 4 else "RGB").save(os.path.join(OUT, name), optimize=True)
        print("wrote", name)


if __name__ == "__main__":
    main()
