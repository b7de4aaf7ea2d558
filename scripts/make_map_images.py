#!/usr/bin/python3
"""Generates the images of the game's maps and effects.

Heightmaps and lightmaps go to data/maps/, terrain tiles, noise images, sky box faces and
particle sprites to data/textures/, loading screens to data/bitmaps/. Everything is drawn
from fixed seeds, so running the script again gives the same files.

Heightmap conventions: grey PNG, one byte per sample, the top row of the image is the far
(+y) edge of the map. Heights below are fractions of the map's white level (scalez).

Usage: scripts/make_map_images.py [repository root]
"""

import os
import sys

import numpy as np
from PIL import Image, ImageFilter

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MAPS = os.path.join(ROOT, "data", "maps")
TEXTURES = os.path.join(ROOT, "data", "textures")
BITMAPS = os.path.join(ROOT, "data", "bitmaps")


def save(image, folder, name):
    os.makedirs(folder, exist_ok=True)
    image.save(os.path.join(folder, name), optimize=True)


# ---------------------------------------------------------------- noise helpers

def smooth_noise(size, cells, seed, wrap=False):
    """Value noise in [0, 1]: random cells upsampled smoothly to size x size."""
    rng = np.random.default_rng(seed)
    if wrap:
        # Tile three by three and cut the middle, so the result repeats without seams.
        base = rng.random((cells, cells))
        tiled = np.tile(base, (3, 3))
        big = Image.fromarray((tiled * 255).astype(np.uint8)).resize((size * 3, size * 3), Image.BICUBIC)
        big = big.filter(ImageFilter.GaussianBlur(size / cells / 3))
        array = np.asarray(big, dtype=np.float64)[size:2 * size, size:2 * size] / 255.0
    else:
        base = rng.random((cells + 1, cells + 1))
        image = Image.fromarray((base * 255).astype(np.uint8)).resize((size, size), Image.BICUBIC)
        array = np.asarray(image, dtype=np.float64) / 255.0
    low, high = array.min(), array.max()
    return (array - low) / max(high - low, 1e-9)


def fractal_noise(size, seed, octaves=((4, 0.55), (9, 0.3), (21, 0.15)), wrap=False):
    total = np.zeros((size, size))
    for index, (cells, weight) in enumerate(octaves):
        total += weight * smooth_noise(size, cells, seed + index, wrap)
    low, high = total.min(), total.max()
    return (total - low) / max(high - low, 1e-9)


def smoothstep(edge0, edge1, x):
    t = np.clip((x - edge0) / (edge1 - edge0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


# ---------------------------------------------------------------- terrain shapes

class Terrain:
    """A height field in map metres: x to the right, y up the image."""

    def __init__(self, samples, size):
        self.samples = samples
        self.size = size
        coordinates = np.linspace(0.0, size, samples)
        self.x, self.y = np.meshgrid(coordinates, coordinates)  # row index is y
        self.height = np.zeros((samples, samples))

    def add_hill(self, cx, cy, radius, height):
        d2 = (self.x - cx) ** 2 + (self.y - cy) ** 2
        self.height += height * np.exp(-d2 / (2 * (radius / 2.0) ** 2))

    def add_ridge(self, x0, y0, x1, y1, width, height):
        """A long hill along a segment: cover to hide behind."""
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy
        t = np.clip(((self.x - x0) * dx + (self.y - y0) * dy) / length2, 0.0, 1.0)
        px, py = x0 + t * dx, y0 + t * dy
        d2 = (self.x - px) ** 2 + (self.y - py) ** 2
        self.height += height * np.exp(-d2 / (2 * (width / 2.0) ** 2))

    def add_rim(self, width, height, seed):
        """Mountains along the edges that keep tanks on the map."""
        edge = np.minimum.reduce([self.x, self.y, self.size - self.x, self.size - self.y])
        # A wavy foot and an uneven crest, so the rim reads as hills and not as a wall.
        edge = edge + (fractal_noise(self.samples, seed) - 0.5) * width * 0.6
        crest = 0.7 + 0.6 * fractal_noise(self.samples, seed + 7)
        self.height += height * crest * smoothstep(width, 0.0, edge)

    def add_noise(self, amplitude, seed):
        self.height += amplitude * fractal_noise(self.samples, seed)

    def flatten(self, cx, cy, radius, level, blend):
        """Levels a round area to open ground, blending into its surroundings."""
        d = np.sqrt((self.x - cx) ** 2 + (self.y - cy) ** 2)
        weight = smoothstep(radius + blend, radius, d)
        self.height = self.height * (1 - weight) + level * weight

    def carve(self, points, width, depth_level, wall):
        """A canyon along a polyline, floor at depth_level, walls wall metres wide."""
        distance = np.full(self.height.shape, np.inf)
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            dx, dy = x1 - x0, y1 - y0
            length2 = dx * dx + dy * dy
            t = np.clip(((self.x - x0) * dx + (self.y - y0) * dy) / length2, 0.0, 1.0)
            d = np.sqrt((self.x - x0 - t * dx) ** 2 + (self.y - y0 - t * dy) ** 2)
            distance = np.minimum(distance, d)
        weight = smoothstep(width / 2 + wall, width / 2, distance)
        self.height = self.height * (1 - weight) + depth_level * weight

    def image(self):
        grey = np.clip(self.height, 0.0, 1.0) * 255.0 + 0.5
        # Row 0 of the array is y = 0, the bottom of the map: the image's last row.
        return Image.fromarray(np.flipud(grey.astype(np.uint8)), mode="L")


def lightmap(terrain, scalez, size):
    """Grey shading of the relief for a light from +x, +z, as the scene lights it."""
    h = terrain.height * scalez
    spacing = terrain.size / (terrain.samples - 1)
    gy, gx = np.gradient(h, spacing)
    normal = np.dstack((-gx, -gy, np.ones_like(h)))
    normal /= np.linalg.norm(normal, axis=2, keepdims=True)
    light = np.array([0.7, 0.25, 0.67])
    light /= np.linalg.norm(light)
    shade = np.clip(normal @ light, 0.0, 1.0)
    grey = (0.42 + 0.58 * shade) * 255.0
    image = Image.fromarray(np.flipud(grey.astype(np.uint8)), mode="L").resize((size, size), Image.BILINEAR)
    return image.convert("RGB")


def loading_image(terrain, name_colours):
    """A small coloured relief of the map for the loading screen."""
    h = np.clip(terrain.height, 0, 1)
    low, high = np.array(name_colours[0], float), np.array(name_colours[1], float)
    rgb = low[None, None, :] * (1 - h[..., None]) + high[None, None, :] * h[..., None]
    image = Image.fromarray(np.flipud(rgb.astype(np.uint8)), mode="RGB")
    return image.resize((256, 256), Image.BILINEAR)


# ---------------------------------------------------------------- the three maps

def green_valley():
    """Rolling meadows between wooded hills; a long ridge across the middle for cover."""
    t = Terrain(257, 1024.0)
    t.height += 0.08
    t.add_noise(0.1, 11)
    t.add_hill(270, 280, 200, 0.5)
    t.add_hill(760, 270, 220, 0.55)
    t.add_hill(250, 770, 200, 0.45)
    t.add_hill(780, 780, 180, 0.62)
    t.add_ridge(380, 600, 650, 640, 60, 0.2)
    t.add_ridge(560, 330, 700, 420, 50, 0.16)
    t.add_hill(520, 880, 120, 0.2)
    t.flatten(500, 470, 90, 0.14, 110)
    t.add_rim(130, 0.6, 12)
    return t


def desert_canyon():
    """A high plateau cut by canyons that meet in an open basin with rock pillars."""
    t = Terrain(129, 768.0)
    t.height += 0.55
    t.add_noise(0.08, 21)
    floor = 0.12
    t.carve([(60, 120), (220, 220), (384, 384)], 70, floor, 45)
    t.carve([(700, 110), (560, 250), (384, 384)], 70, floor, 45)
    t.carve([(384, 384), (300, 560), (140, 680)], 70, floor, 45)
    t.carve([(384, 384), (520, 520), (660, 690)], 80, floor, 45)
    t.flatten(384, 384, 120, floor, 60)
    # Ramps from the basin up to the plateau, gentle enough to drive.
    t.carve([(384, 250), (384, 120)], 40, 0.33, 70)
    t.carve([(250, 384), (120, 384)], 40, 0.33, 70)
    t.add_hill(330, 420, 24, 0.18)
    t.add_hill(450, 350, 20, 0.16)
    t.add_hill(410, 460, 18, 0.14)
    t.add_rim(90, 0.35, 22)
    return t


def frozen_lake():
    """A flat frozen lake with two islands, ringed by snowy hills."""
    t = Terrain(129, 512.0)
    t.height += 0.25
    t.add_noise(0.15, 31)
    t.add_hill(110, 120, 120, 0.3)
    t.add_hill(400, 390, 130, 0.32)
    t.add_hill(120, 400, 100, 0.25)
    t.add_hill(400, 110, 90, 0.2)
    t.flatten(256, 256, 110, 0.1, 70)
    t.add_hill(215, 270, 34, 0.12)
    t.add_hill(305, 235, 28, 0.1)
    t.add_rim(70, 0.5, 32)
    return t


# ---------------------------------------------------------------- textures

def tile(seed, dark, light, cells=((8, 0.5), (16, 0.3), (32, 0.2)), spread=22.0):
    """A seamless 128 x 128 detail tile between two colours.

    Only a tile's grey level reaches the terrain, as light and shade around mid grey over the
    layer's colour, so every tile is brought to a mean grey of 128 with the given spread."""
    noise = fractal_noise(128, seed, cells, wrap=True)
    dark, light = np.array(dark, float), np.array(light, float)
    rgb = dark[None, None, :] * (1 - noise[..., None]) + light[None, None, :] * noise[..., None]
    grey = rgb @ np.array([0.299, 0.587, 0.114])
    target = 128.0 + (noise - noise.mean()) / max(noise.std(), 1e-9) * spread
    rgb = np.clip(rgb * (target / np.maximum(grey, 1.0))[..., None], 0.0, 255.0)
    return Image.fromarray(rgb.astype(np.uint8), mode="RGB")


def noise_image(seed, cells):
    noise = fractal_noise(64, seed, cells, wrap=True)
    return Image.fromarray((noise * 255).astype(np.uint8), mode="L")


def sky_faces(zenith, horizon, ground, cloud_seed):
    """Six 128 x 128 faces; the sides fade from zenith at the top row to horizon."""
    size = 128
    rows = np.linspace(0.0, 1.0, size)[:, None, None]
    zenith, horizon, ground = (np.array(c, float) for c in (zenith, horizon, ground))
    side = zenith * (1 - rows ** 1.6) + horizon * rows ** 1.6
    side = np.broadcast_to(side, (size, size, 3))
    faces = {name: Image.fromarray(side.astype(np.uint8), mode="RGB")
             for name in ("left", "right", "front", "back")}
    clouds = smooth_noise(size, 6, cloud_seed, wrap=True)
    cover = smoothstep(0.55, 0.85, clouds)[..., None]
    top = zenith[None, None, :] * (1 - cover) + np.array([235.0, 238, 242])[None, None, :] * cover
    faces["top"] = Image.fromarray(top.astype(np.uint8), mode="RGB")
    faces["bottom"] = Image.new("RGB", (size, size), tuple(int(c) for c in ground))
    return faces


def sprite(colour, falloff, with_alpha=True):
    """A round 32 x 32 particle, brightest in the middle."""
    size = 32
    coordinates = np.linspace(-1.0, 1.0, size)
    x, y = np.meshgrid(coordinates, coordinates)
    radial = np.clip(1.0 - np.sqrt(x * x + y * y), 0.0, 1.0) ** falloff
    rgb = np.array(colour, float)[None, None, :] * (0.6 + 0.4 * radial[..., None])
    if not with_alpha:
        return Image.fromarray(rgb.astype(np.uint8), mode="RGB"), radial
    rgba = np.dstack((rgb, radial * 255.0))
    return Image.fromarray(rgba.astype(np.uint8), mode="RGBA"), radial


def make_textures():
    tiles = {
        "tile_grass.png": tile(101, (52, 92, 36), (110, 150, 70)),
        "tile_dirt.png": tile(102, (96, 74, 50), (150, 124, 90)),
        "tile_rock.png": tile(103, (88, 86, 82), (150, 146, 140), ((6, 0.4), (20, 0.35), (40, 0.25)), 30.0),
        "tile_snow.png": tile(104, (205, 212, 222), (250, 252, 255)),
        "tile_sand.png": tile(105, (176, 142, 92), (226, 196, 140)),
        "tile_sandstone.png": tile(106, (140, 86, 52), (196, 136, 90), ((5, 0.5), (24, 0.5)), 28.0),
        "tile_ice.png": tile(107, (150, 180, 205), (215, 232, 245), ((3, 0.7), (12, 0.3))),
    }
    for name, image in tiles.items():
        save(image, TEXTURES, name)
    save(noise_image(201, ((4, 0.6), (8, 0.4))), TEXTURES, "noise_soft.png")
    save(noise_image(202, ((8, 0.5), (16, 0.5))), TEXTURES, "noise_patchy.png")

    skies = {
        "sky_day": sky_faces((62, 110, 190), (190, 210, 230), (90, 100, 80), 301),
        "sky_dusk": sky_faces((60, 60, 120), (235, 150, 90), (80, 60, 45), 302),
    }
    for prefix, faces in skies.items():
        for face, image in faces.items():
            save(image, TEXTURES, "%s_%s.png" % (prefix, face))

    fire, _ = sprite((255, 170, 60), 1.5)
    spark, _ = sprite((255, 230, 160), 3.0)
    dust, _ = sprite((170, 150, 120), 1.0)
    smoke, radial = sprite((120, 120, 120), 1.0, with_alpha=False)
    save(fire, TEXTURES, "particle_fire.png")
    save(spark, TEXTURES, "particle_spark.png")
    save(dust, TEXTURES, "particle_dust.png")
    save(smoke, TEXTURES, "particle_smoke.png")
    save(Image.fromarray((radial * 200).astype(np.uint8), mode="L"), TEXTURES, "particle_smoke_alpha.png")


def make_maps():
    maps = [
        ("green_valley", green_valley(), 90.0, 256, ((60, 90, 40), (200, 210, 190))),
        ("desert_canyon", desert_canyon(), 70.0, 128, ((150, 90, 50), (230, 200, 150))),
        ("frozen_lake", frozen_lake(), 50.0, 128, ((140, 170, 200), (250, 250, 255))),
    ]
    for name, terrain, scalez, light_size, colours in maps:
        save(terrain.image(), MAPS, name + "_height.png")
        save(lightmap(terrain, scalez, light_size), MAPS, name + "_light.png")
        save(loading_image(terrain, colours), BITMAPS, "loading_" + name + ".png")


if __name__ == "__main__":
    make_textures()
    make_maps()
