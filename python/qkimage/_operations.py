"""The operations, one function each. Made by python/generate_operations.py from the
library's list of operations; do not edit. To remake it:

    build/linux/bin/qkimage-operation-list | /usr/bin/python3 python/generate_operations.py > python/qkimage/_operations.py
"""
from ._calls import Parameter, operation, register

OPERATIONS = (
    operation('izgib', 1, 'sine_bend',
              'adds a sine wave to each channel: sin(angle) * H + c, H = 127 (15 in 16-bit)',
              '360 360 360', 3, (
        Parameter('RedAngle', 'float32', 'red',
                  'degrees the red curve reaches at full red (times 0.99947)'),
        Parameter('GreenAngle', 'float32', 'green',
                  'the same for green'),
        Parameter('BlueAngle', 'float32', 'blue',
                  'the same for blue'),
    )),
    operation('lintform', 2, 'colour_matrix',
              '3 x 3 colour matrix; rows make the new red, green and blue; not clamped',
              '0 0 1 1 0 0 0 1 0', 9, (
        Parameter('Koef11', 'float32', 'k11',
                  'share of the old red in the new red'),
        Parameter('Koef12', 'float32', 'k12',
                  'share of the old green in the new red'),
        Parameter('Koef13', 'float32', 'k13',
                  'share of the old blue in the new red'),
        Parameter('Koef21', 'float32', 'k21',
                  'share of the old red in the new green'),
        Parameter('Koef22', 'float32', 'k22',
                  'share of the old green in the new green'),
        Parameter('Koef23', 'float32', 'k23',
                  'share of the old blue in the new green'),
        Parameter('Koef31', 'float32', 'k31',
                  'share of the old red in the new blue'),
        Parameter('Koef32', 'float32', 'k32',
                  'share of the old green in the new blue'),
        Parameter('Koef33', 'float32', 'k33',
                  'share of the old blue in the new blue'),
    )),
    operation('monochrome', 3, 'grey',
              'weighted grey, rounded half to even, clamped at the top',
              '0.299 0.587 0.114', 3, (
        Parameter('RedKoef', 'float32', 'red',
                  'weight of red'),
        Parameter('GreenKoef', 'float32', 'green',
                  'weight of green'),
        Parameter('BlueKoef', 'float32', 'blue',
                  'weight of blue'),
    )),
    operation('multiply', 4, 'multiply',
              'each channel times a factor, rounded and clamped',
              '1.3 1 0.6', 3, (
        Parameter('RedKoef', 'float32', 'red',
                  'factor for red'),
        Parameter('GreenKoef', 'float32', 'green',
                  'factor for green'),
        Parameter('BlueKoef', 'float32', 'blue',
                  'factor for blue'),
    )),
    operation('not', 5, 'invert',
              'bitwise complement of every byte of every pixel',
              '', 0, (
    )),
    operation('porog', 6, 'threshold',
              'per-channel threshold: full at or above, 0 below',
              '128 128 128', 3, (
        Parameter('RedThreshold', 'int32', 'red',
                  'threshold of red, 0-255 scale'),
        Parameter('GreenThreshold', 'int32', 'green',
                  'threshold of green, 0-255 scale'),
        Parameter('BlueThreshold', 'int32', 'blue',
                  'threshold of blue, 0-255 scale'),
    )),
    operation('quadrat', 7, 'circle_darken',
              'quarter-circle tone curve below the diagonal',
              '', 0, (
    )),
    operation('quadrat2', 8, 'circle_lighten',
              'quarter-circle tone curve above the diagonal',
              '', 0, (
    )),
    operation('reduce', 9, 'reduce',
              'each channel down to a multiple of its step',
              '64 64 64', 3, (
        Parameter('RedStep', 'int32', 'red',
                  'step for red, 0-255 scale'),
        Parameter('GreenStep', 'int32', 'green',
                  'step for green, 0-255 scale'),
        Parameter('BlueStep', 'int32', 'blue',
                  'step for blue, 0-255 scale'),
    )),
    operation('scale', 10, 'scale',
              'nearest-neighbour scaling of the top-left rectangle',
              '0 0 320 240 0', 4, (
        Parameter('OldWidth', 'int32', 'old_width',
                  "width of the source rectangle; below 1: the source's"),
        Parameter('OldHeight', 'int32', 'old_height',
                  "height of the source rectangle; below 1: the source's"),
        Parameter('NewWidth', 'int32', 'new_width',
                  "width of the result; below 1: the destination's"),
        Parameter('NewHeight', 'int32', 'new_height',
                  "height of the result; below 1: the destination's"),
        Parameter('Debug', 'int32', 'debug',
                  '1 shows the diagnostic messages'),
    )),
    operation('shl_add', 11, 'shift_left_add',
              '(c << shift) + add, clamped',
              '1 1 1 -128 -128 -128', 6, (
        Parameter('RedShift', 'int32', 'red_shift',
                  'bit count for red (its low 5 bits)'),
        Parameter('GreenShift', 'int32', 'green_shift',
                  'bit count for green'),
        Parameter('BlueShift', 'int32', 'blue_shift',
                  'bit count for blue'),
        Parameter('RedAdd', 'int32', 'red_add',
                  'addend for red, 0-255 scale'),
        Parameter('GreenAdd', 'int32', 'green_add',
                  'the same for green'),
        Parameter('BlueAdd', 'int32', 'blue_add',
                  'the same for blue'),
    )),
    operation('shr_add', 12, 'shift_right_add',
              '(c >> shift) + add, not clamped',
              '1 1 1 64 64 64', 6, (
        Parameter('RedShift', 'int32', 'red_shift',
                  'bit count for red (its low 5 bits)'),
        Parameter('GreenShift', 'int32', 'green_shift',
                  'bit count for green'),
        Parameter('BlueShift', 'int32', 'blue_shift',
                  'bit count for blue'),
        Parameter('RedAdd', 'int32', 'red_add',
                  'addend for red, 0-255 scale'),
        Parameter('GreenAdd', 'int32', 'green_add',
                  'the same for green'),
        Parameter('BlueAdd', 'int32', 'blue_add',
                  'the same for blue'),
    )),
    operation('shr_multiply', 13, 'shift_right_multiply',
              '(c >> shift) * koef, not clamped',
              '6 6 6 85 85 85', 6, (
        Parameter('RedShift', 'int32', 'red_shift',
                  'bit count for red (its low 5 bits)'),
        Parameter('GreenShift', 'int32', 'green_shift',
                  'bit count for green'),
        Parameter('BlueShift', 'int32', 'blue_shift',
                  'bit count for blue'),
        Parameter('RedKoef', 'int32', 'red_factor',
                  'integer multiplier for red'),
        Parameter('GreenKoef', 'int32', 'green_factor',
                  'the same for green'),
        Parameter('BlueKoef', 'int32', 'blue_factor',
                  'the same for blue'),
    )),
    operation('vpadina', 14, 'sine_dip',
              'sine curve dipping from the top: (1 - sin(angle)) * M',
              '90 90 90', 3, (
        Parameter('RedAngle', 'float32', 'red',
                  'degrees the red curve reaches at full red (times 0.99947)'),
        Parameter('GreenAngle', 'float32', 'green',
                  'the same for green'),
        Parameter('BlueAngle', 'float32', 'blue',
                  'the same for blue'),
    )),
    operation('vystup', 15, 'sine_bump',
              'sine curve rising from 0: sin(angle) * M',
              '180 180 180', 3, (
        Parameter('RedAngle', 'float32', 'red',
                  'degrees the red curve reaches at full red (times 0.99947)'),
        Parameter('GreenAngle', 'float32', 'green',
                  'the same for green'),
        Parameter('BlueAngle', 'float32', 'blue',
                  'the same for blue'),
    )),
    operation('zamena', 16, 'replace_colour',
              'replaces a colour within a tolerance, blending toward the new colour',
              '255 0 0 0 160 255 200', 7, (
        Parameter('SearchRed', 'int32', 'search_red',
                  'red of the colour searched, 0-255 scale'),
        Parameter('SearchGreen', 'int32', 'search_green',
                  'green of the colour searched'),
        Parameter('SearchBlue', 'int32', 'search_blue',
                  'blue of the colour searched'),
        Parameter('NewRed', 'int32', 'new_red',
                  'red of the new colour, 0-255 scale'),
        Parameter('NewGreen', 'int32', 'new_green',
                  'green of the new colour'),
        Parameter('NewBlue', 'int32', 'new_blue',
                  'blue of the new colour'),
        Parameter('Tolerance', 'float32', 'tolerance',
                  'largest distance still replaced, 0-255 scale'),
    )),
)
point, scale_call = register(OPERATIONS)


def sine_bend(a, red, green, blue, out=None):
    """Adds a sine wave to each channel: sin(angle) * H + c, H = 127 (15 in 16-bit).

    Calls qk_image_izgib(source, RedAngle, GreenAngle, BlueAngle, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red (float32, RedAngle): degrees the red curve reaches at full red (times 0.99947)
    green (float32, GreenAngle): the same for green
    blue (float32, BlueAngle): the same for blue
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/izgib.md
    """
    return point(0, a, out, red, green, blue)

izgib = sine_bend


def colour_matrix(a, k11, k12, k13, k21, k22, k23, k31, k32, k33, out=None):
    """3 x 3 colour matrix; rows make the new red, green and blue; not clamped.

    Calls qk_image_lintform(source, Koef11, Koef12, Koef13, Koef21, Koef22, Koef23, Koef31, Koef32, Koef33, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    k11 (float32, Koef11): share of the old red in the new red
    k12 (float32, Koef12): share of the old green in the new red
    k13 (float32, Koef13): share of the old blue in the new red
    k21 (float32, Koef21): share of the old red in the new green
    k22 (float32, Koef22): share of the old green in the new green
    k23 (float32, Koef23): share of the old blue in the new green
    k31 (float32, Koef31): share of the old red in the new blue
    k32 (float32, Koef32): share of the old green in the new blue
    k33 (float32, Koef33): share of the old blue in the new blue
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/lintform.md
    """
    return point(1, a, out, k11, k12, k13, k21, k22, k23, k31, k32, k33)

lintform = colour_matrix


def grey(a, red, green, blue, out=None):
    """Weighted grey, rounded half to even, clamped at the top.

    Calls qk_image_monochrome(source, RedKoef, GreenKoef, BlueKoef, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red (float32, RedKoef): weight of red
    green (float32, GreenKoef): weight of green
    blue (float32, BlueKoef): weight of blue
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/monochrome.md
    """
    return point(2, a, out, red, green, blue)

monochrome = grey


def multiply(a, red, green, blue, out=None):
    """Each channel times a factor, rounded and clamped.

    Calls qk_image_multiply(source, RedKoef, GreenKoef, BlueKoef, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red (float32, RedKoef): factor for red
    green (float32, GreenKoef): factor for green
    blue (float32, BlueKoef): factor for blue
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/multiply.md
    """
    return point(3, a, out, red, green, blue)


def invert(a, out=None):
    """Bitwise complement of every byte of every pixel.

    Calls qk_image_not(source, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/not.md
    """
    return point(4, a, out)

not_ = invert


def threshold(a, red, green, blue, out=None):
    """Per-channel threshold: full at or above, 0 below.

    Calls qk_image_porog(source, RedThreshold, GreenThreshold, BlueThreshold, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red (int32, RedThreshold): threshold of red, 0-255 scale
    green (int32, GreenThreshold): threshold of green, 0-255 scale
    blue (int32, BlueThreshold): threshold of blue, 0-255 scale
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/porog.md
    """
    return point(5, a, out, red, green, blue)

porog = threshold


def circle_darken(a, out=None):
    """Quarter-circle tone curve below the diagonal.

    Calls qk_image_quadrat(source, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/quadrat.md
    """
    return point(6, a, out)

quadrat = circle_darken


def circle_lighten(a, out=None):
    """Quarter-circle tone curve above the diagonal.

    Calls qk_image_quadrat2(source, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/quadrat2.md
    """
    return point(7, a, out)

quadrat2 = circle_lighten


def reduce(a, red, green, blue, out=None):
    """Each channel down to a multiple of its step.

    Calls qk_image_reduce(source, RedStep, GreenStep, BlueStep, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red (int32, RedStep): step for red, 0-255 scale
    green (int32, GreenStep): step for green, 0-255 scale
    blue (int32, BlueStep): step for blue, 0-255 scale
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/reduce.md
    """
    return point(8, a, out, red, green, blue)


def scale(a, width=None, height=None, out=None, *, debug=False):
    """Nearest-neighbour scaling of the top-left rectangle: the whole of a to width x height.

    Calls qk_image_scale(source, OldWidth, OldHeight, NewWidth, NewHeight, destination, Debug) with the old size 0 (the whole source);
    to scale a part of a picture, pass that part: scale(a[y0:y1, x0:x1], ...).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    width, height: the size of the result; with out, at most out's and by default out's
    out: where the result goes, top-left, an array with a's dtype and pixels;
            out=a scales in place into a's top-left corner. None: a new array
    debug: True passes Debug 1: 1 shows the diagnostic messages
            (on standard error outside Windows)

    Returns the result, an array of the new size: a new array, or out (the
    top-left height x width of out where that is smaller).

    Manual: docs/operations/scale.md
    """
    return scale_call(9, a, width, height, out, debug)


def shift_left_add(a, red_shift, green_shift, blue_shift, red_add, green_add, blue_add, out=None):
    """(c << shift) + add, clamped.

    Calls qk_image_shl_add(source, RedShift, GreenShift, BlueShift, RedAdd, GreenAdd, BlueAdd, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red_shift (int32, RedShift): bit count for red (its low 5 bits)
    green_shift (int32, GreenShift): bit count for green
    blue_shift (int32, BlueShift): bit count for blue
    red_add (int32, RedAdd): addend for red, 0-255 scale
    green_add (int32, GreenAdd): the same for green
    blue_add (int32, BlueAdd): the same for blue
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/shl_add.md
    """
    return point(10, a, out, red_shift, green_shift, blue_shift, red_add, green_add, blue_add)

shl_add = shift_left_add


def shift_right_add(a, red_shift, green_shift, blue_shift, red_add, green_add, blue_add, out=None):
    """(c >> shift) + add, not clamped.

    Calls qk_image_shr_add(source, RedShift, GreenShift, BlueShift, RedAdd, GreenAdd, BlueAdd, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red_shift (int32, RedShift): bit count for red (its low 5 bits)
    green_shift (int32, GreenShift): bit count for green
    blue_shift (int32, BlueShift): bit count for blue
    red_add (int32, RedAdd): addend for red, 0-255 scale
    green_add (int32, GreenAdd): the same for green
    blue_add (int32, BlueAdd): the same for blue
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/shr_add.md
    """
    return point(11, a, out, red_shift, green_shift, blue_shift, red_add, green_add, blue_add)

shr_add = shift_right_add


def shift_right_multiply(a, red_shift, green_shift, blue_shift, red_factor, green_factor, blue_factor, out=None):
    """(c >> shift) * koef, not clamped.

    Calls qk_image_shr_multiply(source, RedShift, GreenShift, BlueShift, RedKoef, GreenKoef, BlueKoef, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red_shift (int32, RedShift): bit count for red (its low 5 bits)
    green_shift (int32, GreenShift): bit count for green
    blue_shift (int32, BlueShift): bit count for blue
    red_factor (int32, RedKoef): integer multiplier for red
    green_factor (int32, GreenKoef): the same for green
    blue_factor (int32, BlueKoef): the same for blue
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/shr_multiply.md
    """
    return point(12, a, out, red_shift, green_shift, blue_shift, red_factor, green_factor, blue_factor)

shr_multiply = shift_right_multiply


def sine_dip(a, red, green, blue, out=None):
    """Sine curve dipping from the top: (1 - sin(angle)) * M.

    Calls qk_image_vpadina(source, RedAngle, GreenAngle, BlueAngle, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red (float32, RedAngle): degrees the red curve reaches at full red (times 0.99947)
    green (float32, GreenAngle): the same for green
    blue (float32, BlueAngle): the same for blue
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/vpadina.md
    """
    return point(13, a, out, red, green, blue)

vpadina = sine_dip


def sine_bump(a, red, green, blue, out=None):
    """Sine curve rising from 0: sin(angle) * M.

    Calls qk_image_vystup(source, RedAngle, GreenAngle, BlueAngle, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    red (float32, RedAngle): degrees the red curve reaches at full red (times 0.99947)
    green (float32, GreenAngle): the same for green
    blue (float32, BlueAngle): the same for blue
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/vystup.md
    """
    return point(14, a, out, red, green, blue)

vystup = sine_bump


def replace_colour(a, search_red, search_green, search_blue, new_red, new_green, new_blue, tolerance, out=None):
    """Replaces a colour within a tolerance, blending toward the new colour.

    Calls qk_image_zamena(source, SearchRed, SearchGreen, SearchBlue, NewRed, NewGreen, NewBlue, Tolerance, destination).

    a: the picture: H x W x 3 uint8 (b, g, r), H x W x 4 uint8 (b, g, r, x) or H x W uint16
        (5-5-5: r in bits 11-15, g in 6-10, b in 0-4); or a dask array of one of those
        (the result is lazy, made chunk by chunk), or a Pillow Image in mode RGB, RGBA
        (alpha kept) or L (the result an Image of the same mode; L becomes RGB where a
        result pixel is not grey)
    search_red (int32, SearchRed): red of the colour searched, 0-255 scale
    search_green (int32, SearchGreen): green of the colour searched
    search_blue (int32, SearchBlue): blue of the colour searched
    new_red (int32, NewRed): red of the new colour, 0-255 scale
    new_green (int32, NewGreen): green of the new colour
    new_blue (int32, NewBlue): blue of the new colour
    tolerance (float32, Tolerance): largest distance still replaced, 0-255 scale
    out: where the result goes, an array like a (out=a works in place); None: a new array.
        Either way the result is what the operation gives on a copy of a

    Returns the result: a new array (of a's kind: a dask array, an Image), or out.

    Manual: docs/operations/zamena.md
    """
    return point(15, a, out, search_red, search_green, search_blue, new_red, new_green, new_blue, tolerance)

zamena = replace_colour


__all__ = [
    'sine_bend',
    'izgib',
    'colour_matrix',
    'lintform',
    'grey',
    'monochrome',
    'multiply',
    'invert',
    'not_',
    'threshold',
    'porog',
    'circle_darken',
    'quadrat',
    'circle_lighten',
    'quadrat2',
    'reduce',
    'scale',
    'shift_left_add',
    'shl_add',
    'shift_right_add',
    'shr_add',
    'shift_right_multiply',
    'shr_multiply',
    'sine_dip',
    'vpadina',
    'sine_bump',
    'vystup',
    'replace_colour',
    'zamena',
]
