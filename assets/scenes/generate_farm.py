#!/usr/bin/env python3
"""Writes farm.json, the farm's scene, from the layout below.

The scene is a few thousand lines of JSON in which most objects repeat a pattern (a plot,
a mountain with its slimes, a HUD counter), so the layout lives here and the file is
generated: edit this script and run it, rather than the JSON.

The farm is a grid of 16 x 16 cells. The start area (barn, upgrade house, a cyan mountain)
fills the middle 3 x 3 cells; each land is a strip of plots that leaves it in one direction,
so a plot can only be reached once the plot before it is bought:

    easy land  north  cyan mountains   E1 and E2 are given by the tutorial, E3 and E4 at
                                       every later start; E5 is its last plot
    blue land  east   blue mountains   open from the start; B1 brings the blue counter
    mid land   west   purple mountains opens with E5
    hard land  south  red mountains    opens with M3
"""

import json
import math
import os

CELL = 16.0
# A plot's sale zone reaches a little past the edge it is entered by, toward the plot before
# it, so the farmer standing there (held off by the plot's obstacle) is inside it. It stops
# short of the two side edges by more than the farmer's width, so a farmer between two plots
# or at a corner touches at most one zone, and a plot beside or diagonal to where the farmer
# stands is never bought by it: each plot is reached only from the plot before it.
SALE_ZONE_REACH = 1.5
SALE_ZONE_SIDE_INSET = 1.5
SLIMES_PER_MOUNTAIN = 5

COLOURS = ["Cyan", "Blue", "Purple", "Red"]
RGBA = {
    "Cyan": [0.25, 0.9, 0.95, 1],
    "Blue": [0.25, 0.45, 1.0, 1],
    "Purple": [0.65, 0.35, 0.95, 1],
    "Red": [0.95, 0.25, 0.25, 1],
}
MOUNTAIN_TAGS = {
    "Cyan": "SlimeMountain",
    "Blue": "BlueMountain",
    "Purple": "PurpleMountain",
    "Red": "RedMountain",
}

# (name, column, row, price, colour of its mountain, land)
PLOTS = [
    ("E1", 3, 6, 20, "Cyan", "easy"),
    ("E2", 5, 6, 20, "Cyan", "easy"),
    ("E3", 4, 6, 40, "Cyan", "easy"),
    ("E4", 4, 7, 60, "Cyan", "easy"),
    ("E5", 4, 8, 100, "Cyan", "easy"),
    ("B1", 6, 4, 80, "Blue", "blue"),
    ("B2", 7, 4, 130, "Blue", "blue"),
    ("B3", 8, 4, 200, "Blue", "blue"),
    ("M1", 2, 4, 200, "Purple", "mid"),
    ("M2", 1, 4, 300, "Purple", "mid"),
    ("M3", 0, 4, 400, "Purple", "mid"),
    ("H1", 4, 2, 450, "Red", "hard"),
    ("H2", 4, 1, 600, "Red", "hard"),
    ("H3", 4, 0, 800, "Red", "hard"),
]
SECOND_GROUNDS = ["E1", "E2"]
THIRD_GROUNDS = ["E3", "E4"]
LAND_PARENT = {"easy": "EasyLand", "blue": "BlueLand", "mid": "MidLand", "hard": "HardLand"}
# The direction (x, z) from each land's plots back toward the start area, where the plot
# before each of them lies.
LAND_BACK = {"easy": (0, -1), "blue": (-1, 0), "mid": (1, 0), "hard": (0, 1)}


def cell_centre(column, row):
    return [(column - 4) * CELL, 0.0, (row - 4) * CELL]


def ref(path):
    return {"ref": path}


def comp(type_name, **fields):
    entry = {"type": type_name}
    entry.update(fields)
    return entry


def obj(name, position=None, components=None, children=None, tag=None, active=None):
    entry = {"name": name}
    if tag is not None:
        entry["tag"] = tag
    if active is not None:
        entry["active"] = active
    if position is not None:
        entry["position"] = position
    if components:
        entry["components"] = components
    if children:
        entry["children"] = children
    return entry


# --- Animations ----------------------------------------------------------------------------

SLIME_ANIMATIONS = {
    "parameters": {"isGrowing": False, "isSmalling": False, "isJumping": False, "isCatch": False},
    "states": [
        {"name": "Jumping", "length": 0.8, "loop": True},
        {"name": "Catch", "length": 0.8, "loop": True},
        {"name": "Growing", "length": 1.5},
        {"name": "Smalling", "length": 1.5},
    ],
    "default": "Jumping",
    "transitions": [
        {"from": "any", "to": "Growing", "when": {"isGrowing": True}},
        {"from": "any", "to": "Smalling", "when": {"isSmalling": True}},
        {"from": "Jumping", "to": "Catch", "when": {"isCatch": True}},
        {"from": "Catch", "to": "Jumping", "when": {"isCatch": False}},
    ],
}

# Standing, burning while the farmer's flame is on it, melting down, melted, growing back
# and settling, driven by the mountain's four parameters.
MOUNTAIN_ANIMATIONS = {
    "parameters": {
        "isTrigger": False,
        "isMelting": False,
        "isMeltingBack": False,
        "isBackNormal": False,
    },
    "states": [
        {"name": "Idle", "length": 1, "loop": True},
        {"name": "Burning", "length": 0.5, "loop": True},
        {"name": "Melting", "length": 2},
        {"name": "Melted", "length": 1, "loop": True},
        {"name": "GrowingBack", "length": 5},
        {"name": "Settling", "length": 2},
    ],
    "default": "Idle",
    "transitions": [
        {"from": "Idle", "to": "Burning", "when": {"isTrigger": True}},
        {"from": "Burning", "to": "Melting", "when": {"isMelting": True}},
        {"from": "Burning", "to": "Idle", "when": {"isTrigger": False}},
        {"from": "Melting", "to": "GrowingBack", "when": {"isMeltingBack": True}},
        {"from": "Melting", "to": "Melted", "exitTime": 1},
        {"from": "Melted", "to": "GrowingBack", "when": {"isMeltingBack": True}},
        {"from": "GrowingBack", "to": "Settling", "when": {"isBackNormal": True}},
        {"from": "Settling", "to": "Idle", "when": {"isBackNormal": False}},
    ],
}

FARMER_ANIMATIONS = {
    "parameters": {
        "isStanding": False,
        "isRunning": False,
        "isJumping": False,
        "isFlameThrower": False,
    },
    "states": [
        {"name": "Standing", "length": 1, "loop": True},
        {"name": "Running", "length": 0.6, "loop": True},
        {"name": "FlameThrower", "length": 0.5, "loop": True},
    ],
    "default": "Standing",
    "transitions": [
        {"from": "any", "to": "FlameThrower", "when": {"isFlameThrower": True}},
        {"from": "FlameThrower", "to": "Standing", "when": {"isFlameThrower": False}},
        {"from": "Standing", "to": "Running", "when": {"isRunning": True}},
        {"from": "Running", "to": "Standing", "when": {"isRunning": False}},
    ],
}

PLOT_ANIMATIONS = {
    "parameters": {"isNewGround": False},
    "states": [
        {"name": "ForSale", "length": 1, "loop": True},
        {"name": "Rising", "length": 1},
        {"name": "Grown", "length": 1, "loop": True},
    ],
    "default": "ForSale",
    "transitions": [
        {"from": "ForSale", "to": "Rising", "when": {"isNewGround": True}},
        {"from": "Rising", "to": "Grown", "exitTime": 1},
    ],
}

# --- Slimes and mountains ------------------------------------------------------------------


def slime(name, colour, position, mountain_path=None, tag=None, active=None, walk_radius=6.0):
    controller = comp(
        "SlimeController",
        speed=3.5,
        walkRadius=walk_radius,
        index=COLOURS.index(colour),
        animBoolGrowing="isGrowing",
        animBoolSmalling="isSmalling",
        animBoolJumping="isJumping",
        animBoolCatch="isCatch",
    )
    if mountain_path is not None:
        controller["mountain"] = ref(mountain_path)
    return obj(
        name,
        position=position,
        tag=tag,
        active=active,
        components=[
            comp("SphereCollider", radius=0.6, center=[0, 0.5, 0], isTrigger=True, layer="Slime"),
            comp("Rigidbody", isKinematic=True),
            comp("NavMeshAgent", speed=3.5, acceleration=20, radius=0.4, height=1,
                 stoppingDistance=0.5),
            comp("Animator", controller=SLIME_ANIMATIONS),
            controller,
        ],
        # The look rests at height 0 (the slime mesh stands on its origin), where a caught
        # slime's look is put back when it is put away.
        children=[
            obj("Look", position=[0, 0, 0],
                components=[comp("MeshRenderer", mesh="slime", color=RGBA[colour])]),
        ],
    )


def mountain_with_slimes(parent_path, colour, centre):
    """The mountain and its stuck slimes, as siblings under the parent, around a point in the
    parent's space."""
    mountain_name = colour + "Mountain"
    mountain_path = parent_path + "/" + mountain_name
    slime_names = [colour + "Slime" + str(i + 1) for i in range(SLIMES_PER_MOUNTAIN)]
    mountain = obj(
        mountain_name,
        position=centre,
        tag=MOUNTAIN_TAGS[colour],
        components=[
            comp("BoxCollider", size=[5, 6, 5], center=[0, 3, 0], isTrigger=True, layer="Mountain"),
            comp("Animator", controller=MOUNTAIN_ANIMATIONS),
            comp("MeshRenderer", mesh="mountain", color=RGBA[colour]),
            comp(
                "MountainController",
                FlameThrower=ref(mountain_path + "/Flame"),
                MeltParticule=ref(mountain_path + "/Melt"),
                StuckSlimes=[ref(parent_path + "/" + n) for n in slime_names],
                animBoolIsTrigger="isTrigger",
                animBoolIsMelting="isMelting",
                animBoolIsMeltingBack="isMeltingBack",
                animBoolIsBackNormal="isBackNormal",
                purpleMountainRespwanSpeed=10,
            ),
        ],
        children=[
            obj("Flame", position=[0, 2, 0], active=False,
                components=[comp("ParticleSystem", emissionRate=40, lifetime=0.6, startSpeed=4,
                                 startSize=0.6, color=[1, 0.55, 0.1, 1], shapeRadius=0.5)]),
            obj("Melt", position=[0, 1, 0], active=False,
                components=[comp("ParticleSystem", emissionRate=25, lifetime=1.2, startSpeed=1.5,
                                 startSize=0.5, color=RGBA[colour], shapeRadius=2)]),
        ],
    )
    slimes = []
    for i, name in enumerate(slime_names):
        angle = 2 * math.pi * i / SLIMES_PER_MOUNTAIN
        position = [round(centre[0] + 1.8 * math.cos(angle), 3), 0.0,
                    round(centre[2] + 1.8 * math.sin(angle), 3)]
        slimes.append(slime(name, colour, position, mountain_path, tag="Slime", active=False))
    return [mountain] + slimes


# --- Plots ---------------------------------------------------------------------------------

PLOT_PATHS = {}


def plot_paths():
    for name, _c, _r, _p, _colour, land in PLOTS:
        if name in SECOND_GROUNDS:
            PLOT_PATHS[name] = "SecondGrounds/" + name + "Holder/" + name
        elif name in THIRD_GROUNDS:
            PLOT_PATHS[name] = "ThirdGrounds/" + name + "Holder/" + name
        else:
            PLOT_PATHS[name] = LAND_PARENT[land] + "/" + name


def sale_zone(land):
    """The plot's trigger volume: reaching toward the plot before it, narrower at the sides."""
    back_x, back_z = LAND_BACK[land]
    across = CELL - 2 * SALE_ZONE_SIDE_INSET
    size = [CELL if back_x else across, 6, CELL if back_z else across]
    center = [back_x * SALE_ZONE_REACH if back_x else 0, 2,
              back_z * SALE_ZONE_REACH if back_z else 0]
    return size, center


def plot(name, column, row, price, colour, land):
    path = PLOT_PATHS[name]
    centre = cell_centre(column, row)
    gated = land in ("mid", "hard")
    first_of_gated = name in ("M1", "H1")
    contents_path = path + "/Contents"
    zone_size, zone_center = sale_zone(land)
    # The mountain stands off the plot's middle lines, so the farmer crossing the plot on
    # its way to the next one does not start burning it by accident.
    return obj(
        name,
        position=centre,
        tag="NewGround",
        components=[
            comp("NavMeshSource", center=[0, -0.5, 0], size=[CELL, 1, CELL]),
            comp("BoxCollider", size=zone_size, center=zone_center, isTrigger=not first_of_gated,
                 layer="Zone"),
            comp("NavMeshObstacle", center=[0, 1, 0], size=[CELL, 4, CELL]),
            comp("MeshRenderer", mesh="plot", color=[0.45, 0.75, 0.35, 1], enabled=False),
            comp("Animator", controller=PLOT_ANIMATIONS),
            comp(
                "GroundData",
                fieldCost=price,
                horizontalIndex=str(column),
                verticalIndex=str(row),
                anim=ref(path),
                animBoolNewGround="isNewGround",
                canvas=ref(path + "/Price"),
                amountText=ref(path + "/Price/Amount"),
                SaleSign=ref(path + "/SaleSign"),
                groundObstaclesList=[ref(path + "/Rocks")],
                easyLandLastGround=ref(PLOT_PATHS["E5"]),
                midLandFirstGround=ref(PLOT_PATHS["M1"]),
                midLandLastGround=ref(PLOT_PATHS["M3"]),
                hardLandFirstGround=ref(PLOT_PATHS["H1"]),
                BlueLandFirstGround=ref(PLOT_PATHS["B1"]),
                midGroundList=[ref(PLOT_PATHS[n]) for n in ("M1", "M2", "M3")],
                hardGroundList=[ref(PLOT_PATHS[n]) for n in ("H1", "H2", "H3")],
            ),
        ],
        children=[
            obj("Contents", active=False,
                children=mountain_with_slimes(contents_path, colour, [4.5, 0.0, 4.5])),
            obj("ForSale", components=[comp("MeshRenderer", mesh="plot_for_sale",
                                            color=[0.55, 0.5, 0.4, 1])]),
            obj("OpenLand", active=not gated,
                components=[comp("MeshRenderer", mesh="plot_marker", color=[1, 0.9, 0.3, 1])]),
            obj("SaleSign", position=[0, 0, -CELL / 2 + 1],
                components=[comp("MeshRenderer", mesh="sign", color=[0.9, 0.8, 0.6, 1])]),
            # The price tag hangs over the plot in the world, not on the screen.
            obj("Price", components=[comp("Canvas", worldSpace=True)], children=[
                obj("Amount", components=[comp("Widget", size=[200, 80]),
                                          comp("Label", text=str(price), fontSize=48)]),
            ]),
            obj("Rocks", position=[0, 0.5, 0],
                components=[comp("NavMeshObstacle", size=[6, 2, 6]),
                            comp("MeshRenderer", mesh="rocks", color=[0.5, 0.5, 0.5, 1])]),
        ],
    )


def lands():
    groups = {"SecondGrounds": [], "ThirdGrounds": []}
    strips = {v: [] for v in LAND_PARENT.values()}
    for entry in PLOTS:
        name = entry[0]
        built = plot(*entry)
        if name in SECOND_GROUNDS:
            groups["SecondGrounds"].append(obj(name + "Holder", children=[built]))
        elif name in THIRD_GROUNDS:
            groups["ThirdGrounds"].append(obj(name + "Holder", children=[built]))
        else:
            strips[LAND_PARENT[entry[5]]].append(built)
    objects = [obj("SecondGrounds", tag="SecondGrounds", children=groups["SecondGrounds"]),
               obj("ThirdGrounds", tag="ThirdGrounds", children=groups["ThirdGrounds"])]
    for name in ("EasyLand", "BlueLand", "MidLand", "HardLand"):
        objects.append(obj(name, children=strips[name]))
    return objects


# --- The start area ------------------------------------------------------------------------

BARN_YARD = [-13.0, 0.0, -11.0]
UPGRADE_HOUSE = [13.0, 0.0, -11.0]
START_MOUNTAIN = [-9.0, 0.0, 9.0]
FARMER_START = [0.0, 0.0, -4.0]


def start_area():
    # The barn's yard is fenced: released slimes stay inside it until they are harvested,
    # and the barn's trigger reaches out past the fence to where the farmer stands.
    half = 4.25
    fences = [
        ("FenceNorth", [0, 1, half], [2 * half + 0.5, 2, 0.5]),
        ("FenceSouth", [0, 1, -half], [2 * half + 0.5, 2, 0.5]),
        ("FenceEast", [half, 1, 0], [0.5, 2, 2 * half + 0.5]),
        ("FenceWest", [-half, 1, 0], [0.5, 2, 2 * half + 0.5]),
    ]
    yard_children = [
        # The barn's direct children are its coin effect, shown for a moment at a harvest.
        obj("Barn", tag="Barn", components=[
            comp("BoxCollider", size=[13, 30, 13], center=[0, 5, 0], isTrigger=True, layer="Barn"),
            comp("MeshRenderer", mesh="barn", color=[0.75, 0.3, 0.2, 1]),
            comp("BarnController"),
        ], children=[
            obj("CoinBurst", position=[0, 4, 0], active=False,
                components=[comp("ParticleSystem", emissionRate=30, lifetime=1.5, startSpeed=3,
                                 startSize=0.4, color=[1, 0.85, 0.1, 1], shapeRadius=1)]),
        ]),
        obj("DropPoint", tag="BarnLocation"),
    ]
    for name, position, size in fences:
        yard_children.append(obj(name, position=position, components=[
            comp("NavMeshObstacle", size=size),
            comp("MeshRenderer", mesh="fence", color=[0.6, 0.45, 0.3, 1]),
        ]))
    start_children = [
        obj("Floor", components=[comp("NavMeshSource", center=[0, -0.5, 0], size=[48, 1, 48]),
                                 comp("MeshRenderer", mesh="ground",
                                      color=[0.45, 0.75, 0.35, 1])]),
        obj("BarnYard", position=BARN_YARD, children=yard_children),
        obj("UpgradeHouse", position=UPGRADE_HOUSE, tag="Upgrade", components=[
            comp("BoxCollider", size=[8, 30, 8], center=[0, 5, 0], isTrigger=True, layer="Zone"),
        ], children=[
            obj("House", components=[comp("NavMeshObstacle", size=[3, 3, 3], center=[0, 1.5, 0]),
                                     comp("MeshRenderer", mesh="house",
                                          color=[0.3, 0.5, 0.8, 1])]),
        ]),
    ]
    start_children += mountain_with_slimes("Start", "Cyan", START_MOUNTAIN)
    return obj("Start", children=start_children)


# --- The farmer, the pointer, the camera and the registry ----------------------------------


def farmer():
    return obj("Farmer", position=FARMER_START, tag="Farmer", components=[
        comp("CapsuleCollider", radius=0.8, height=2, center=[0, 1, 0], layer="Farmer"),
        comp("Rigidbody", isKinematic=True),
        comp("NavMeshAgent", speed=16, acceleration=200, angularSpeed=720, radius=0.5,
             height=2, stoppingDistance=0, updateRotation=False),
        comp("Animator", controller=FARMER_ANIMATIONS),
        comp("MeshRenderer", mesh="farmer", color=[0.95, 0.8, 0.55, 1]),
        comp(
            "PlayerController",
            joystick=ref("HUD/Joystick"),
            anim=ref("Farmer"),
            animBoolStanding="isStanding",
            animBoolRunning="isRunning",
            animBoolJumping="isJumping",
            animBoolFlameThrower="isFlameThrower",
            barnLocation=ref("Start/BarnYard/DropPoint"),
            slimeVacuum=ref("Farmer/Vacuum"),
            myAgent=ref("Farmer"),
            CollectedSlimes=[0, 0, 0, 0],
            CloneTemplates=[{"template": c + "Slime"} for c in COLOURS],
        ),
    ], children=[
        obj("Vacuum", position=[0, 1, 1],
            components=[comp("ParticleSystem", playOnAwake=False, emissionRate=30, lifetime=0.5,
                             startSpeed=-4, startSize=0.3, color=[0.8, 0.95, 1, 1],
                             shapeRadius=1)]),
    ])


def pointer():
    return obj("Arrow", position=[FARMER_START[0], 10, FARMER_START[2]], tag="WayPointer",
               components=[
                   comp("SphereCollider", radius=1, isTrigger=True, layer="Pointer"),
                   comp("Rigidbody", isKinematic=True),
                   comp("MeshRenderer", mesh="arrow", color=[1, 0.85, 0.2, 1]),
                   comp("WayPointer",
                        SlimeMountain=ref("Start/CyanMountain"),
                        Barn=ref("Start/BarnYard/Barn"),
                        UpgradeHouse=ref("Start/UpgradeHouse"),
                        isStart=True, isMountainDone=False, isBarnDone=False, isAllDone=False,
                        SecondGrounds=ref("SecondGrounds"),
                        ThirdGrounds=ref("ThirdGrounds")),
               ])


def camera():
    return obj("MainCamera", position=[FARMER_START[0], 22, FARMER_START[2] - 16], components=[
        comp("CameraController", offset=[0, 22, -16], smoothTime=8, rotationOffset=[52, 0, 0]),
    ])


def services():
    # The services client's host. Its secret key comes from the run's configuration
    # (--config or the environment), never from the scene.
    return obj("KesGm", components=[comp(
        "KesGmController",
        gameId=42,
        gameSettings={"appStoreId": "com.slimefarm.game", "persistentProgressEnabled": True},
    )])


def registry():
    return obj("Game", components=[comp(
        "GameController",
        resetGrounds=False,
        TagBarn="Barn",
        TagCollectedSlime="CollectedSlime",
        TagBarnLocation="BarnLocation",
        TagFarmer="Farmer",
        TagHarvastedSlime="HarvestedSlime",
        TagShootedSlime="ShootedSlime",
        TagGunLocation="GunLocation",
        TagNewGround="NewGround",
        TagUpgrade="Upgrade",
        TagSlimeMountain="SlimeMountain",
        TagBlueMountain="BlueMountain",
        TagPurpleMountain="PurpleMountain",
        TagRedMountain="RedMountain",
        TagSlime="Slime",
        TagCyanSlime="CyanSlime",
        TagBlueSlime="BlueSlime",
        TagPurpleSlime="PurpleSlime",
        TagRedSlime="RedSlime",
        TagWayPointer="WayPointer",
        TagSecondGrounds="SecondGrounds",
        TagThirdGrounds="ThirdGrounds",
    )])


# --- The HUD -------------------------------------------------------------------------------


def widget(name, anchor, pivot, offset, size, *components, active=None, children=None):
    return obj(name, active=active,
               components=[comp("Widget", anchor=anchor, pivot=pivot, offset=offset, size=size)]
               + list(components),
               children=children)


def label(text, size=48, alignment="MiddleCenter", color=None):
    fields = {"text": text, "fontSize": size, "alignment": alignment}
    if color is not None:
        fields["color"] = color
    return comp("Label", **fields)


def hud():
    top_left = [0, 1]
    counters = []
    for i, colour in enumerate(COLOURS):
        shown = colour == "Cyan"
        y = -150 - 90 * i
        counters.append(widget(colour + "Image", top_left, top_left, [40, y], [70, 70],
                               comp("Image", color=RGBA[colour], sprite="slime"),
                               active=shown))
        counters.append(widget(colour + "Count", top_left, top_left, [130, y], [200, 70],
                               label("0", 48, "MiddleLeft"), active=shown))
    # No widget of its own: its children anchor to the canvas, which a wide window widens,
    # so the coins and counters stay in the screen's corner.
    in_game = obj("InGame", components=[comp("Panel", color=[0, 0, 0, 0])], children=[
                         widget("CoinIcon", top_left, top_left, [40, -40], [80, 80],
                                comp("Image", color=[1, 0.85, 0.1, 1], sprite="coin")),
                         widget("Coins", top_left, top_left, [140, -40], [300, 80],
                                label("0", 56, "MiddleLeft")),
                     ] + counters)

    def upgrade_row(key, caption, y):
        return [
            widget(key + "Button", [0.5, 0.5], [0.5, 0.5], [-180, y], [360, 120],
                   comp("Image", color=[0.3, 0.7, 0.3, 1], sprite="button"),
                   comp("Button", interactable=True), label(caption, 44)),
            widget(key + "Price", [0.5, 0.5], [0.5, 0.5], [110, y], [160, 100],
                   label("10", 44)),
            widget(key + "Level", [0.5, 0.5], [0.5, 0.5], [290, y], [140, 100],
                   label("0", 44)),
        ]

    # Its own canvas, sorted above the HUD's, keeps the open panel over everything else, the
    # tutorial's hints included, which may be shown at the same time; it is opaque, so
    # nothing under it reads through its title.
    upgrades = widget("Upgrades", [0.5, 0.5], [0.5, 0.5], [0, 0], [900, 1000],
                      comp("Canvas", referenceResolution=[1080, 1920], sortingOrder=1),
                      comp("Panel", color=[0.1, 0.1, 0.15, 1]), active=False, children=(
                          [widget("Title", [0.5, 1], [0.5, 1], [0, -40], [800, 100],
                                  label("Upgrades", 60)),
                           widget("PriceHeader", [0.5, 0.5], [0.5, 0.5], [110, 300], [160, 80],
                                  label("Price", 36)),
                           widget("LevelHeader", [0.5, 0.5], [0.5, 0.5], [290, 300], [140, 80],
                                  label("Level", 36))]
                          + upgrade_row("Speed", "Speed", 170)
                          + upgrade_row("Gun", "Flame", 20)
                          + upgrade_row("Capacity", "Capacity", -130)
                          + [widget("SpeedInactive", [0.5, 0.5], [0.5, 0.5], [-180, 170],
                                    [360, 120], comp("Image", color=[0.4, 0.4, 0.4, 0.9],
                                                     sprite="locked"), active=False),
                             widget("GunInactive", [0.5, 0.5], [0.5, 0.5], [-180, 20],
                                    [360, 120], comp("Image", color=[0.4, 0.4, 0.4, 0.9],
                                                     sprite="locked"), active=False),
                             widget("ExitButton", [0.5, 0], [0.5, 0], [0, 60], [300, 110],
                                    comp("Image", color=[0.7, 0.3, 0.3, 1], sprite="button"),
                                    comp("Button", interactable=True), label("Close", 44))]))

    # Below the four counters (which end 490 reference pixels from the top), so a hint never
    # hides what the player has caught.
    tutorial = widget("Tutorial", [0.5, 1], [0.5, 1], [0, -540], [1000, 220],
                      comp("Panel", color=[0, 0, 0, 0.6]), active=False, children=[
                          widget("HintMountain", [0.5, 0.5], [0.5, 0.5], [0, 0], [960, 200],
                                 label("Stand in the slime mountain to melt it, then catch "
                                       "five slimes", 40), active=False),
                          widget("HintBarn", [0.5, 0.5], [0.5, 0.5], [0, 0], [960, 200],
                                 label("Bring the slimes to the barn", 40), active=False),
                          widget("HintUpgrade", [0.5, 0.5], [0.5, 0.5], [0, 0], [960, 200],
                                 label("Visit the upgrade house and buy more capacity", 40),
                                 active=False),
                      ])
    joystick = widget("Joystick", [0.5, 0], [0.5, 0], [0, 300], [300, 300],
                      comp("Joystick", deadZone=0.1, handleRange=150))

    u = "HUD/Upgrades/"
    i = "HUD/InGame/"
    controller = comp(
        "UIController",
        PanelDevelopment=ref("HUD/Upgrades"),
        buttonGunDev=ref(u + "GunButton"),
        buttonPlayerDev=ref(u + "SpeedButton"),
        buttonExitPanel=ref(u + "ExitButton"),
        buttonCapacityDev=ref(u + "CapacityButton"),
        ImagePlayerInactive=ref(u + "SpeedInactive"),
        ImageGunInactive=ref(u + "GunInactive"),
        PanelInGame=ref("HUD/InGame"),
        textCoinAmount=ref(i + "Coins"),
        imageBlueSlime=ref(i + "BlueImage"),
        imagePurpleSlime=ref(i + "PurpleImage"),
        imageRedSlime=ref(i + "RedImage"),
        textCyanSlime=ref(i + "CyanCount"),
        textBlueSlime=ref(i + "BlueCount"),
        textPurpleSlime=ref(i + "PurpleCount"),
        textRedSlime=ref(i + "RedCount"),
        PanelTutorial=ref("HUD/Tutorial"),
        textMountain=ref("HUD/Tutorial/HintMountain"),
        textBarn=ref("HUD/Tutorial/HintBarn"),
        textUpgrade=ref("HUD/Tutorial/HintUpgrade"),
        textUpgradeGunCost=ref(u + "GunPrice"),
        textUpgradePlayerCost=ref(u + "SpeedPrice"),
        textUpgradeCapacity=ref(u + "CapacityPrice"),
        textGunLevel=ref(u + "GunLevel"),
        textPlayerLevel=ref(u + "SpeedLevel"),
        textCapacityLevel=ref(u + "CapacityLevel"),
        onClick=[
            {"button": ref(u + "GunButton"), "call": "GunUpgradeButton"},
            {"button": ref(u + "SpeedButton"), "call": "PlayerUpgradeButton"},
            {"button": ref(u + "CapacityButton"), "call": "CapacityUpgradeButton"},
            {"button": ref(u + "ExitButton"), "call": "CloseUpgradePanel"},
        ],
    )
    return obj("HUD", components=[comp("Canvas", referenceResolution=[1080, 1920]), controller],
               children=[in_game, upgrades, tutorial, joystick])


def templates():
    # Released slimes: created by the farmer at the barn's drop point and tagged by colour;
    # they walk inside the barn's yard until the barn harvests them.
    return [slime(c + "Slime", c, [0, 0, 0], walk_radius=3.0) for c in COLOURS]


# Trigger contacts happen only between layers that a rule of the game listens to: the farmer
# catches slimes, melts mountains, delivers at the barn and buys plots and upgrades; slimes
# are counted by the barn and put back into mountains; the tutorial arrow stops over the
# barn and the upgrade house. Slimes touching slimes or plots concern no rule.
LAYERS = {
    "names": ["Default", "Farmer", "Slime", "Zone", "Barn", "Mountain", "Pointer"],
    "contacts": {
        "Farmer": ["Slime", "Zone", "Barn", "Mountain"],
        "Slime": ["Barn", "Mountain"],
        "Pointer": ["Barn", "Zone"],
    },
}


def scene():
    plot_paths()
    return {
        "layers": LAYERS,
        "templates": templates(),
        "objects": [services(), registry(), camera(), farmer(), pointer(), hud(), start_area()] + lands(),
    }


def dump(value, indent=0):
    """JSON with one entry per line, except that a value short enough stays on one line."""
    flat = json.dumps(value)
    if len(flat) + indent <= 96 or not isinstance(value, (dict, list)) or not value:
        return flat
    inner = " " * (indent + 2)
    if isinstance(value, dict):
        items = [inner + json.dumps(k) + ": " + dump(v, indent + 2) for k, v in value.items()]
        return "{\n" + ",\n".join(items) + "\n" + " " * indent + "}"
    items = [inner + dump(v, indent + 2) for v in value]
    return "[\n" + ",\n".join(items) + "\n" + " " * indent + "]"


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "farm.json")
    with open(path, "w", encoding="utf-8") as out:
        out.write(dump(scene()) + "\n")


if __name__ == "__main__":
    main()
