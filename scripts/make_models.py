#!/usr/bin/python3
"""Writes the game's model files (data/models/*.xml) from the part lists below.

Conventions of the models:
- x is forward, y left, z up; one unit is one world unit.
- A box stands on z = 0 of its frame; the parts here centre it on their node with an
  object matrix, so a part's node origin is its middle and rotations turn it in place.
- Every node has its own transform, even the identity: the server's body builder lets a
  node without one reuse the last transform it met.
- Shapes only for the physics ("rigid_geom" and its members, the four wheel spheres of a
  tank) are renderable="false"; drawn parts carry no physics.
- Tanks: the origin is the hull body's centre of mass (the server puts it there). It lies
  low, a little below the wheels' axles, so that the whole tank's centre of mass sits low
  between its tracks and a tank turning at speed stays on them. The hull's physical box
  reaches low and encloses the track shapes (the wheels' capsules) in front, behind and on
  both sides: a tank that runs into a rock, a tree or another tank meets it with the hull,
  whose contacts are firm, and not with a track, whose soft contacts would let the track
  sink into the obstacle and throw the tank over. The "turret" node lies on the turret's axis at the height of the gun's trunnion,
  the "gun" node on that same point (so that lifting the gun turns it about the point the
  aim is computed from), and "wep" at the muzzle, clear of every physical shape of the tank
  in any aim, or the tank's shots would hit the tank itself.
- Static objects stand with their origin on the ground; projectiles have their origin in
  their middle, inside a sphere that is their physical shape.
- Materials name a texture and, for see-through parts, a transparency: "masked" parts (leaf
  cards) are cut out where their texture's alpha is below one half, "translucent" ones
  (the rocket's flame) are blended over what lies behind them.
- Triangle meshes (shape ("mesh", name)) carry positions, normals and one channel of texture
  coordinates (channel 1, the one every material reads); the server ignores them, so a mesh
  is never a physical shape.

Usage: scripts/make_models.py [repository root]
"""

import math
import os
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "data", "models")



# Matrices are lists of four rows, as the file writes them.

def identity():
    return [[1.0 if r == c else 0.0 for c in range(4)] for r in range(4)]


def multiply(a, b):
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def translation(x, y, z):
    m = identity()
    m[0][3], m[1][3], m[2][3] = x, y, z
    return m


def scaling(x, y, z):
    m = identity()
    m[0][0], m[1][1], m[2][2] = x, y, z
    return m


def rotation(axis, degrees):
    """Right-handed rotation about the x, y or z axis."""
    a = math.radians(degrees)
    c, s = math.cos(a), math.sin(a)
    m = identity()
    i, j = {"x": (1, 2), "y": (2, 0), "z": (0, 1)}[axis]
    m[i][i], m[i][j], m[j][i], m[j][j] = c, -s, s, c
    return m


class Node:
    def __init__(self, name, shape=None, material=None, matrix=None, object_matrix=None,
                 renderable=True, group_head=False, group_member=False, children=()):
        self.name = name
        self.shape = shape
        self.material = material
        self.matrix = matrix or identity()
        self.object_matrix = object_matrix or identity()
        self.renderable = renderable
        self.group_head = group_head
        self.group_member = group_member
        self.children = list(children)


def place(at=(0, 0, 0), turns=(), offset=(0, 0, 0)):
    """Node matrix: translation to 'at', the rotations in order (each in the frame left by
    the previous), then a shift in the turned frame."""
    m = translation(*at)
    for axis, degrees in turns:
        m = multiply(m, rotation(axis, degrees))
    return multiply(m, translation(*offset))


def box(name, size, at, material, turns=(), offset=(0, 0, 0), **flags):
    """A box of (x, y, z) size centred on its node at 'at'."""
    w, l, h = size
    return Node(name, ("box", w, l, h), material, place(at, turns, offset), translation(0, 0, -h / 2.0), **flags)


def ellipsoid(name, radius, stretch, at, material, turns=(), **flags):
    return Node(name, ("sphere", radius), material, place(at, turns), scaling(*stretch), **flags)


def sphere(name, radius, at, material, **flags):
    return Node(name, ("sphere", radius), material, place(at), **flags)


def mesh(name, mesh_name, at, material, turns=(), **flags):
    return Node(name, ("mesh", mesh_name), material, place(at, turns), **flags)


def group(name, at=(0, 0, 0), children=(), **flags):
    return Node(name, None, None, place(at), children=children, **flags)


def rigid(*members):
    """The physical shape, never drawn: one box or sphere, or a group of them."""
    for member in members:
        member.renderable = False
    if len(members) == 1:
        members[0].name = "rigid_geom"
        return members[0]
    for member in members:
        member.group_member = True
    return Node("rigid_geom", renderable=False, group_head=True, children=members)


# Triangle meshes: name -> (positions, normals, uvs, triangles), each triangle three indices
# (0-based here) into all three lists.

MESHES = {}


def normalised(v):
    length = math.sqrt(sum(c * c for c in v))
    return tuple(c / length for c in v)


def icosphere(subdivisions):
    """Unit sphere vertices and triangles (counter-clockwise seen from outside)."""
    t = (1.0 + math.sqrt(5.0)) / 2.0
    vertices = [normalised(v) for v in [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
                                        (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(subdivisions):
        middles = {}

        def middle(a, b):
            key = (min(a, b), max(a, b))
            if key not in middles:
                vertices.append(normalised(tuple((p + q) / 2.0 for p, q in zip(vertices[a], vertices[b]))))
                middles[key] = len(vertices) - 1
            return middles[key]

        refined = []
        for a, b, c in faces:
            ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
            refined += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = refined
    return vertices, faces


def boulder_mesh(seed, size):
    """A lumpy stone: an icosphere with each corner pushed in or out, flattened underneath."""
    directions, faces = icosphere(2)
    positions = []
    for k, (x, y, z) in enumerate(directions):
        lump = 1.0 + 0.16 * math.sin(seed + 7.1 * k) * math.cos(1.3 * seed + 3.7 * k)
        positions.append((x * size[0] * lump, y * size[1] * lump, max(z, -0.35) * size[2] * lump))
    normals = face_normals_at_vertices(positions, faces)
    # Texture wraps around z; the coordinates repeat, so the seam only shows as a jump.
    uvs = [(0.5 + math.atan2(y, x) / (2 * math.pi), 0.5 + z / 2.0) for x, y, z in directions]
    return positions, normals, uvs, faces


def face_normals_at_vertices(positions, faces):
    sums = [[0.0, 0.0, 0.0] for _ in positions]
    for a, b, c in faces:
        u = [positions[b][i] - positions[a][i] for i in range(3)]
        v = [positions[c][i] - positions[a][i] for i in range(3)]
        n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
        for corner in (a, b, c):
            for i in range(3):
                sums[corner][i] += n[i]
    return [normalised(n) for n in sums]


def leaf_cards_mesh(radius, height, cards):
    """Vertical quads crossing on the z axis; each shows the masked leaf texture."""
    positions, normals, uvs, faces = [], [], [], []
    for k in range(cards):
        a = math.pi * k / cards
        dx, dy = radius * math.cos(a), radius * math.sin(a)
        normal = (-math.sin(a), math.cos(a), 0.0)
        base = len(positions)
        for (x, y, z), uv in (((-dx, -dy, -height / 2), (0, 0)), ((dx, dy, -height / 2), (1, 0)),
                              ((dx, dy, height / 2), (1, 1)), ((-dx, -dy, height / 2), (0, 1))):
            positions.append((x, y, z))
            normals.append(normal)
            uvs.append(uv)
        faces += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
    return positions, normals, uvs, faces


MESHES["boulder"] = boulder_mesh(1.0, (2.6 * 1.25, 2.6 * 0.95, 2.6 * 0.7))
MESHES["leaf_cards"] = leaf_cards_mesh(3.4, 5.0, 3)
MESHES["leaf_cards_small"] = leaf_cards_mesh(2.4, 3.6, 3)


# Writing.

def number(value):
    text = "%.6f" % value
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


class ModelFile:
    def __init__(self, title, materials):
        self.title = title
        self.materials = materials  # name -> texture file, or (texture file, transparency)
        self.material_ids = {name: i + 1 for i, name in enumerate(materials)}
        self.shapes = {}

    def shape_id(self, shape):
        if shape not in self.shapes:
            self.shapes[shape] = len(self.shapes) + 1
        return self.shapes[shape]

    def collect_shapes(self, node):
        if node.shape:
            self.shape_id(node.shape)
        for child in node.children:
            self.collect_shapes(child)

    def write(self, path, root):
        self.collect_shapes(root)
        lines = ['<?xml version="1.0"?>', "<!-- Written by scripts/make_models.py. -->", "<model>"]
        lines += ["  <header>", "    <name>%s</name>" % self.title, "  </header>"]
        lines += self.geometry_lines()
        lines += self.material_lines()
        lines += ["  <hierarchy>"] + self.node_lines(root, 2) + ["  </hierarchy>", "</model>"]
        with open(path, "w") as out:
            out.write("\n".join(lines) + "\n")

    def geometry_lines(self):
        lines = ["  <geometry>"]
        for shape, ident in sorted(self.shapes.items(), key=lambda item: item[1]):
            if shape[0] == "box":
                sizes = "<width>%s</width><length>%s</length><height>%s</height>" % tuple(map(number, shape[1:]))
                lines.append('    <gobj id="%d"><box>%s</box></gobj>' % (ident, sizes))
            elif shape[0] == "mesh":
                lines += self.mesh_lines(ident, MESHES[shape[1]])
            else:
                lines.append('    <gobj id="%d"><sphere><radius>%s</radius></sphere></gobj>' % (ident, number(shape[1])))
        return lines + ["  </geometry>"]

    @staticmethod
    def mesh_lines(ident, data):
        positions, normals, uvs, faces = data
        indices = " ".join("%d %d %d" % (a + 1, b + 1, c + 1) for a, b, c in faces)

        def channel(name, triples):
            values = " ".join(number(v) for triple in triples for v in triple)
            return ['        <channel id="%s">' % name, "          <vertices>%s</vertices>" % values,
                    "          <indices>%s</indices>" % indices, "        </channel>"]

        lines = ['    <gobj id="%d">' % ident, "      <trimesh>", "      <channels>"]
        lines += channel("mesh", positions) + channel("normals", normals)
        lines += channel("1", [(u, v, 0.0) for u, v in uvs])
        return lines + ["      </channels>", "      </trimesh>", "    </gobj>"]

    def material_lines(self):
        lines = ["  <materials>"]
        for name, texture in self.materials.items():
            texture, transparency = texture if isinstance(texture, tuple) else (texture, None)
            lines += ['    <material id="%d">' % self.material_ids[name], "      <name>%s</name>" % name]
            if transparency:
                lines += ['      <color_texture file_name="%s" explicit_map_channel="1">' % texture,
                          "        <transparency>%s</transparency>" % transparency,
                          "      </color_texture>"]
            else:
                lines.append('      <color_texture file_name="%s" explicit_map_channel="1"/>' % texture)
            lines.append("    </material>")
        return lines + ["  </materials>"]

    def node_lines(self, node, depth):
        pad = "  " * depth
        attributes = ""
        if node.shape:
            attributes += ' gobj="%d"' % self.shape_id(node.shape)
        if node.material:
            attributes += ' material="%d"' % self.material_ids[node.material]
        if not node.renderable:
            attributes += ' renderable="false"'
        if node.group_head:
            attributes += ' group_head="true"'
        if node.group_member:
            attributes += ' group_member="true"'
        lines = ["%s<node%s>" % (pad, attributes), "%s  <name>%s</name>" % (pad, node.name)]
        lines += ["%s  <attributes>" % pad, "%s    <transform>" % pad]
        lines += self.matrix_lines("node_transform", node.matrix, depth + 3)
        if node.object_matrix != identity():
            lines += self.matrix_lines("object_transform", node.object_matrix, depth + 3)
        lines += ["%s    </transform>" % pad, "%s  </attributes>" % pad]
        if node.children:
            lines.append("%s  <children>" % pad)
            for child in node.children:
                lines += self.node_lines(child, depth + 2)
            lines.append("%s  </children>" % pad)
        lines.append("%s</node>" % pad)
        return lines

    @staticmethod
    def matrix_lines(tag, matrix, depth):
        pad = "  " * depth
        rows = ["%s    <r>%s</r>" % (pad, "".join("<c>%s</c>" % number(v) for v in row)) for row in matrix]
        return ["%s<%s>" % (pad, tag), "%s  <matrix>" % pad] + rows + ["%s  </matrix>" % pad, "%s</%s>" % (pad, tag)]


# The tanks. Each is described in a frame with z = 0 on the ground under the tracks, then
# lowered so that the model's origin lies origin_height above that ground.

TANK_MATERIALS = {
    "track": "tex_track.png",
    "gunmetal": "tex_gunmetal.png",
    "headlight": "tex_headlight.png",
}


def wheels(x, y, radius):
    """The four physical wheels; the server lays a track capsule along each side."""
    nodes = []
    for front_back, wx in (("front", x), ("back", -x)):
        for side, wy in (("left", y), ("right", -y)):
            nodes.append(sphere("wheel_%s_%s" % (front_back, side), radius, (wx, wy, radius), None, renderable=False))
    return nodes


def track_side(side, y, length, width, radius):
    """One drawn track: a belt with rounded ends."""
    ends = [ellipsoid("track_%s_%s" % (side, end), radius, (1.0, width / (2.0 * radius), 1.0),
                      (sign * length / 2.0, y, radius), "track")
            for end, sign in (("front", 1), ("rear", -1))]
    return [box("track_%s" % side, (length, width, 2.0 * radius), (0, y, radius), "track")] + ends


def hornet():
    """Light and fast: low hull, small turret, long thin gun."""
    r, wx, wy = 1.0, 2.5, 1.9
    origin_height = 0.6  # above the bottom of the wheels: the hull's centre of mass
    chassis_bottom, chassis_top = 0.5, 2.6
    middle = (chassis_bottom + chassis_top) / 2.0
    turret_at = (-0.3, 0.0, 3.15)  # on the deck, at trunnion height
    muzzle = 6.9  # from the trunnion, along the gun

    gun = group("gun", (0, 0, 0), [
        box("mantlet", (0.5, 1.2, 0.8), (2.25, 0, 0), "gunmetal"),
        box("barrel", (3.6, 0.3, 0.3), (4.3, 0, 0), "gunmetal"),
        box("muzzle_brake", (0.5, 0.5, 0.45), (6.35, 0, 0), "gunmetal"),
        group("wep", (muzzle, 0, 0)),
    ])
    turret = Node("turret", ("box", 3.0, 3.0, 1.1), "hull", place(turret_at), translation(-0.1, 0, -0.55), children=[
        box("turret_front", (0.6, 2.2, 0.8), (1.7, 0, -0.1), "hull"),
        box("turret_bustle", (0.8, 2.4, 0.8), (-1.9, 0, 0.05), "hull"),
        ellipsoid("cupola", 0.5, (1.0, 1.0, 0.6), (-0.6, 0.7, 0.55), "hull"),
        box("hatch", (0.7, 0.7, 0.12), (-0.6, -0.7, 0.6), "gunmetal"),
        box("antenna", (0.06, 0.06, 2.4), (-1.4, -1.1, 1.75), "gunmetal"),
        gun,
    ])
    hull = group("hull", (0, 0, 0), [
        box("hull_lower", (7.0, 2.6, 1.4), (0, 0, 1.3), "hull"),
        box("hull_deck", (7.6, 4.8, 0.6), (-0.1, 0, 2.3), "hull"),
        box("glacis", (1.4, 4.6, 0.3), (3.55, 0, 2.15), "hull", turns=(("y", 28),)),
        box("engine_grille", (1.8, 3.4, 0.1), (-2.9, 0, 2.64), "gunmetal"),
        box("exhaust_left", (0.4, 0.35, 0.35), (-3.95, 1.5, 2.2), "gunmetal"),
        box("exhaust_right", (0.4, 0.35, 0.35), (-3.95, -1.5, 2.2), "gunmetal"),
        sphere("headlight_left", 0.18, (3.75, 1.85, 2.4), "headlight"),
        sphere("headlight_right", 0.18, (3.75, -1.85, 2.4), "headlight"),
    ] + track_side("left", wy, 7.0, 1.1, r) + track_side("right", -wy, 7.0, 1.1, r))

    physics = rigid(
        box("rigid_hull", (9.6, 5.8, chassis_top - chassis_bottom), (0, 0, middle), None),
        box("rigid_turret", (3.0, 3.0, 1.1), (turret_at[0] - 0.1, 0, turret_at[2]), None),
    )
    root = group("tank_hornet", (0, 0, -origin_height), [physics] + wheels(wx, wy, r) + [hull, turret])
    return root, dict(TANK_MATERIALS, hull="tex_hornet_camo.png")


def mammoth():
    """Heavy: wide hull with side skirts, big turret, thick gun."""
    r, wx, wy = 1.2, 3.2, 2.5
    origin_height = 0.8
    chassis_bottom, chassis_top = 0.6, 3.1
    middle = (chassis_bottom + chassis_top) / 2.0
    turret_at = (-0.6, 0.0, 3.8)
    muzzle = 8.3

    gun = group("gun", (0, 0, 0), [
        box("mantlet", (0.6, 1.6, 1.0), (2.8, 0, 0), "gunmetal"),
        box("barrel", (4.6, 0.45, 0.45), (5.4, 0, 0), "gunmetal"),
        box("fume_extractor", (0.9, 0.62, 0.62), (5.0, 0, 0), "gunmetal"),
        box("muzzle_brake", (0.7, 0.7, 0.6), (7.75, 0, 0), "gunmetal"),
        group("wep", (muzzle, 0, 0)),
    ])
    turret = Node("turret", ("box", 4.4, 4.0, 1.4), "hull", place(turret_at), translation(0, 0, -0.7), children=[
        box("turret_front", (0.6, 3.2, 1.1), (2.45, 0, -0.05), "hull"),
        box("turret_bustle", (1.2, 3.4, 1.0), (-2.7, 0, 0.1), "hull"),
        ellipsoid("cupola", 0.6, (1.0, 1.0, 0.55), (-0.9, 1.0, 0.7), "hull"),
        box("machine_gun", (1.4, 0.14, 0.14), (-0.2, 1.0, 0.95), "gunmetal"),
        box("hatch", (0.9, 0.9, 0.14), (-0.9, -1.0, 0.75), "gunmetal"),
        box("smoke_launchers_left", (0.5, 0.5, 0.3), (1.8, 1.9, 0.55), "gunmetal", turns=(("z", 30),)),
        box("smoke_launchers_right", (0.5, 0.5, 0.3), (1.8, -1.9, 0.55), "gunmetal", turns=(("z", -30),)),
        gun,
    ])
    hull = group("hull", (0, 0, 0), [
        box("hull_lower", (9.0, 3.6, 1.6), (0, 0, 1.6), "hull"),
        box("hull_deck", (9.8, 6.2, 0.7), (0, 0, 2.75), "hull"),
        box("glacis", (1.8, 6.0, 0.4), (4.7, 0, 2.5), "hull", turns=(("y", 32),)),
        box("skirt_left", (8.6, 0.15, 1.0), (0, 3.15, 2.0), "hull"),
        box("skirt_right", (8.6, 0.15, 1.0), (0, -3.15, 2.0), "hull"),
        box("engine_grille", (2.4, 4.6, 0.1), (-3.6, 0, 3.14), "gunmetal"),
        box("exhaust_left", (0.5, 0.5, 0.4), (-4.95, 2.0, 2.5), "gunmetal"),
        box("exhaust_right", (0.5, 0.5, 0.4), (-4.95, -2.0, 2.5), "gunmetal"),
        box("tow_hook", (0.3, 1.2, 0.3), (-4.95, 0, 1.9), "gunmetal"),
        sphere("headlight_left", 0.22, (4.8, 2.5, 2.95), "headlight"),
        sphere("headlight_right", 0.22, (4.8, -2.5, 2.95), "headlight"),
    ] + track_side("left", wy, 8.8, 1.4, r) + track_side("right", -wy, 8.8, 1.4, r))

    physics = rigid(
        box("rigid_hull", (11.6, 7.4, chassis_top - chassis_bottom), (0, 0, middle), None),
        box("rigid_turret", (4.4, 4.0, 1.4), turret_at, None),
    )
    root = group("tank_mammoth", (0, 0, -origin_height), [physics] + wheels(wx, wy, r) + [hull, turret])
    return root, dict(TANK_MATERIALS, hull="tex_mammoth_camo.png")


# Projectiles fly along their x axis.

def shell():
    return group("proj_shell", children=[
        rigid(sphere("rigid_ball", 0.3, (0, 0, 0), None)),
        box("case", (0.9, 0.34, 0.34), (-0.25, 0, 0), "brass"),
        box("driving_band", (0.1, 0.38, 0.38), (0.15, 0, 0), "band"),
        ellipsoid("nose", 0.16, (2.6, 1.0, 1.0), (0.2, 0, 0), "brass"),
    ]), {"brass": "tex_brass.png", "band": "tex_gunmetal.png"}


def rocket():
    fins = [box("fin_%d" % k, (0.5, 0.04, 0.35), (-0.6, 0, 0), "body", turns=(("x", 45 + 90 * k),),
                offset=(0, 0, 0.3)) for k in range(4)]
    return group("proj_rocket", children=[
        rigid(sphere("rigid_ball", 0.4, (0, 0, 0), None)),
        box("body", (1.6, 0.32, 0.32), (0, 0, 0), "body"),
        ellipsoid("warhead", 0.2, (2.2, 1.0, 1.0), (0.8, 0, 0), "warhead"),
        sphere("flame", 0.22, (-0.9, 0, 0), "flame"),
    ] + fins), {"body": "tex_rocket_body.png", "warhead": "tex_warhead.png", "flame": ("tex_exhaust_glow.png", "translucent")}


def mortar():
    fins = [box("fin_%d" % k, (0.35, 0.04, 0.3), (-0.75, 0, 0), "shell", turns=(("x", 90 * k),),
                offset=(0, 0, 0.2)) for k in range(4)]
    return group("proj_mortar", children=[
        rigid(sphere("rigid_ball", 0.45, (0, 0, 0), None)),
        ellipsoid("shell_body", 0.3, (1.7, 1.0, 1.0), (0.1, 0, 0), "shell"),
        box("tail", (0.6, 0.14, 0.14), (-0.55, 0, 0), "shell"),
    ] + fins), {"shell": "tex_mortar_shell.png"}


# The bonus box falls from the sky, so its physical box is centred on its origin.

def bonus_box():
    size = 2.0
    edge = 0.16
    half = (size - edge) / 2.0
    edges = []
    for axis, extent in (("x", (size, edge, edge)), ("y", (edge, size, edge)), ("z", (edge, edge, size))):
        for a in (-half, half):
            for b in (-half, half):
                at = {"x": (0, a, b), "y": (a, 0, b), "z": (a, b, 0)}[axis]
                edges.append(box("edge_%s_%d" % (axis, len(edges)), extent, at, "frame"))
    marks = [box("mark_top_a", (1.2, 0.3, 0.04), (0, 0, size / 2.0), "mark"),
             box("mark_top_b", (0.3, 1.2, 0.04), (0, 0, size / 2.0), "mark")]
    for side, (at, turn) in enumerate((((size / 2.0, 0, 0), 0), ((0, size / 2.0, 0), 90),
                                      ((-size / 2.0, 0, 0), 180), ((0, -size / 2.0, 0), 270))):
        marks.append(box("mark_side_%d_a" % side, (0.04, 1.2, 0.3), at, "mark", turns=(("z", turn),)))
        marks.append(box("mark_side_%d_b" % side, (0.04, 0.3, 1.2), at, "mark", turns=(("z", turn),)))
    return group("bonus_box", children=[
        rigid(box("rigid_crate", (size, size, size), (0, 0, 0), None)),
        box("crate", (size - 0.02, size - 0.02, size - 0.02), (0, 0, 0), "crate"),
    ] + edges + marks), {"crate": "tex_crate.png", "frame": "tex_gunmetal.png", "mark": "tex_bonus_mark.png"}


# Static objects stand on the ground at their origin.

def rock():
    return group("rock", children=[
        rigid(box("rigid_block", (6.4, 5.0, 3.0), (0, 0, 1.5), None)),
        mesh("boulder", "boulder", (0, 0, 1.3), "stone", turns=(("z", 20),)),
        ellipsoid("boulder_east", 1.6, (1.0, 0.8, 0.75), (2.1, 1.3, 0.7), "moss", turns=(("z", -35),)),
        ellipsoid("boulder_west", 1.3, (1.2, 1.0, 0.6), (-2.2, -1.4, 0.5), "stone"),
        box("slab", (2.2, 1.6, 1.2), (1.0, -1.8, 0.4), "stone", turns=(("z", 25), ("y", 12))),
    ]), {"stone": "tex_rock.png", "moss": "tex_rock_moss.png"}


def tree():
    return group("tree", children=[
        rigid(box("rigid_trunk", (0.9, 0.9, 7.0), (0, 0, 3.5), None),
              sphere("rigid_crown", 3.0, (0, 0, 8.5), None)),
        box("trunk", (0.9, 0.9, 4.0), (0, 0, 2.0), "bark"),
        box("trunk_top", (0.6, 0.6, 3.4), (0, 0, 5.6), "bark"),
        box("branch", (2.2, 0.3, 0.3), (0.9, 0, 6.2), "bark", turns=(("y", -35),)),
        ellipsoid("crown", 3.0, (1.0, 1.0, 0.85), (0, 0, 8.5), "leaves"),
        ellipsoid("crown_east", 2.2, (1.0, 1.0, 0.8), (1.9, 0.9, 7.4), "leaves_light"),
        ellipsoid("crown_west", 2.0, (1.0, 1.0, 0.8), (-1.6, -1.2, 7.2), "leaves_light"),
        ellipsoid("crown_top", 1.8, (1.0, 1.0, 0.9), (0.3, -0.3, 10.4), "leaves"),
        mesh("foliage", "leaf_cards", (0, 0, 8.6), "leaf_cards", turns=(("z", 15),)),
        mesh("foliage_top", "leaf_cards_small", (0.3, -0.3, 10.6), "leaf_cards", turns=(("z", 40),)),
    ]), {"bark": "tex_bark.png", "leaves": "tex_leaves.png", "leaves_light": "tex_leaves_light.png",
         "leaf_cards": ("tex_leaf_cards.png", "masked")}


def bunker():
    sandbags = [ellipsoid("sandbag_%d" % k, 0.5, (1.4, 0.8, 0.5), (-3.0 + 1.4 * k, 3.5, 0.25), "sand")
                for k in range(5)]
    return group("bunker", children=[
        rigid(box("rigid_walls", (8.0, 6.0, 3.0), (0, 0, 1.5), None),
              box("rigid_roof", (9.0, 7.0, 0.6), (0, 0, 3.3), None)),
        box("walls", (8.0, 6.0, 3.0), (0, 0, 1.5), "concrete"),
        box("roof", (9.0, 7.0, 0.6), (0, 0, 3.3), "concrete"),
        box("front_berm", (2.8, 6.4, 0.5), (4.9, 0, 0.75), "concrete", turns=(("y", 35),)),
        box("firing_slit", (0.1, 3.6, 0.35), (4.02, 0, 2.3), "slit"),
        box("side_slit_left", (1.6, 0.1, 0.3), (0.5, 3.02, 2.3), "slit"),
        box("side_slit_right", (1.6, 0.1, 0.3), (0.5, -3.02, 2.3), "slit"),
        box("door", (0.1, 1.4, 2.0), (-4.02, 1.5, 1.0), "slit"),
        box("vent", (0.6, 0.6, 0.5), (-2.5, -2.0, 3.85), "concrete"),
    ] + sandbags), {"concrete": "tex_concrete.png", "slit": "tex_slit.png", "sand": "tex_rock_moss.png"}


MODELS = {
    "tank_hornet.xml": hornet,
    "tank_mammoth.xml": mammoth,
    "proj_shell.xml": shell,
    "proj_rocket.xml": rocket,
    "proj_mortar.xml": mortar,
    "bonus_box.xml": bonus_box,
    "rock.xml": rock,
    "tree.xml": tree,
    "bunker.xml": bunker,
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for file_name, make in MODELS.items():
        root, materials = make()
        ModelFile(root.name, materials).write(os.path.join(OUT, file_name), root)
        print("wrote", file_name)


if __name__ == "__main__":
    main()
