// The operations of the library. Made by js/generate.mjs from the library's list of
// operations; do not edit. To remake index.d.ts and its sibling:
//
//   build/linux/bin/qkimage-operation-list | node js/generate.mjs js/src

/** A picture the browser made: bytes r, g, b, a; the library sees b, g, r and a byte of no channel. */
export interface ImageDataLike { readonly data: Uint8ClampedArray; readonly width: number; readonly height: number; }

/** A buffer in one of the library's formats: 1 and 2, 16-bit words (r in bits 11-15, g 6-10, b 0-4);
 * 3, bytes b, g, r; 4, bytes b, g, r and one of no channel. `stride` is the distance of rows in
 * pixels (default `width`). */
export interface RawPicture<T extends Uint8Array | Uint16Array = Uint8Array | Uint16Array> {
  readonly data: T; readonly width: number; readonly height: number; readonly format: 1 | 2 | 3 | 4; readonly stride?: number;
}

export type Picture = ImageDataLike | RawPicture;

export interface Parameter { readonly name: string; readonly type: "int32" | "float32"; readonly english: string; readonly meaning: string; }
export interface Operation {
  readonly word: string; readonly ordinal: number; readonly name: string; readonly english: string; readonly summary: string;
  readonly demo: string; readonly destinationAfter: number; readonly resizes: boolean;
  /** For an ImageData: the index of the argument that goes in each parameter's place. */
  readonly rgbaOrder: readonly number[]; readonly parameters: readonly Parameter[];
}
export declare const OPERATIONS: readonly Operation[];

export interface LoadOptions {
  /** What QKIMAGE_SIMD says elsewhere: "scalar" holds every call at the scalar rows; "simd128" (the default) allows them. */
  simd?: "scalar" | "simd128";
}

export interface Qkimage {
  /** What load() was given: "scalar" holds calls at the scalar rows; "simd128" lets them use the SIMD128 rows. */
  readonly simd: "scalar" | "simd128";
  /** Bytes of memory the module holds now; it grows for large pictures and is reused, never leaked. */
  memoryBytes(): number;
  /** The same picture with its own copy of the pixels. */
  copy<P extends Picture>(picture: P): P;
  /**
   * Adds a sine wave to each channel: sin(angle) * H + c, H = 127 (15 in 16-bit).
   *
   * Calls qk_image_izgib(source, RedAngle, GreenAngle, BlueAngle, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (float32, RedAngle) degrees the red curve reaches at full red (times 0.99947)
   * @param green (float32, GreenAngle) the same for green
   * @param blue (float32, BlueAngle) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  sineBend<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Adds a sine wave to each channel: sin(angle) * H + c, H = 127 (15 in 16-bit).
   *
   * Calls qk_image_izgib(source, RedAngle, GreenAngle, BlueAngle, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (float32, RedAngle) degrees the red curve reaches at full red (times 0.99947)
   * @param green (float32, GreenAngle) the same for green
   * @param blue (float32, BlueAngle) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  izgib<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * 3 x 3 colour matrix; rows make the new red, green and blue; not clamped.
   *
   * Calls qk_image_lintform(source, Koef11, Koef12, Koef13, Koef21, Koef22, Koef23, Koef31, Koef32, Koef33, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param k11 (float32, Koef11) share of the old red in the new red
   * @param k12 (float32, Koef12) share of the old green in the new red
   * @param k13 (float32, Koef13) share of the old blue in the new red
   * @param k21 (float32, Koef21) share of the old red in the new green
   * @param k22 (float32, Koef22) share of the old green in the new green
   * @param k23 (float32, Koef23) share of the old blue in the new green
   * @param k31 (float32, Koef31) share of the old red in the new blue
   * @param k32 (float32, Koef32) share of the old green in the new blue
   * @param k33 (float32, Koef33) share of the old blue in the new blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  colourMatrix<P extends Picture>(picture: P, k11: number, k12: number, k13: number, k21: number, k22: number, k23: number, k31: number, k32: number, k33: number, out?: P): P;
  /**
   * 3 x 3 colour matrix; rows make the new red, green and blue; not clamped.
   *
   * Calls qk_image_lintform(source, Koef11, Koef12, Koef13, Koef21, Koef22, Koef23, Koef31, Koef32, Koef33, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param k11 (float32, Koef11) share of the old red in the new red
   * @param k12 (float32, Koef12) share of the old green in the new red
   * @param k13 (float32, Koef13) share of the old blue in the new red
   * @param k21 (float32, Koef21) share of the old red in the new green
   * @param k22 (float32, Koef22) share of the old green in the new green
   * @param k23 (float32, Koef23) share of the old blue in the new green
   * @param k31 (float32, Koef31) share of the old red in the new blue
   * @param k32 (float32, Koef32) share of the old green in the new blue
   * @param k33 (float32, Koef33) share of the old blue in the new blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  lintform<P extends Picture>(picture: P, k11: number, k12: number, k13: number, k21: number, k22: number, k23: number, k31: number, k32: number, k33: number, out?: P): P;
  /**
   * Weighted grey, rounded half to even, clamped at the top.
   *
   * Calls qk_image_monochrome(source, RedKoef, GreenKoef, BlueKoef, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (float32, RedKoef) weight of red
   * @param green (float32, GreenKoef) weight of green
   * @param blue (float32, BlueKoef) weight of blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  grey<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Weighted grey, rounded half to even, clamped at the top.
   *
   * Calls qk_image_monochrome(source, RedKoef, GreenKoef, BlueKoef, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (float32, RedKoef) weight of red
   * @param green (float32, GreenKoef) weight of green
   * @param blue (float32, BlueKoef) weight of blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  monochrome<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Each channel times a factor, rounded and clamped.
   *
   * Calls qk_image_multiply(source, RedKoef, GreenKoef, BlueKoef, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (float32, RedKoef) factor for red
   * @param green (float32, GreenKoef) factor for green
   * @param blue (float32, BlueKoef) factor for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  multiply<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Bitwise complement of every byte of every pixel.
   *
   * Calls qk_image_not(source, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  invert<P extends Picture>(picture: P, out?: P): P;
  /**
   * Bitwise complement of every byte of every pixel.
   *
   * Calls qk_image_not(source, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  not<P extends Picture>(picture: P, out?: P): P;
  /**
   * Per-channel threshold: full at or above, 0 below.
   *
   * Calls qk_image_porog(source, RedThreshold, GreenThreshold, BlueThreshold, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (int32, RedThreshold) threshold of red, 0-255 scale
   * @param green (int32, GreenThreshold) threshold of green, 0-255 scale
   * @param blue (int32, BlueThreshold) threshold of blue, 0-255 scale
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  threshold<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Per-channel threshold: full at or above, 0 below.
   *
   * Calls qk_image_porog(source, RedThreshold, GreenThreshold, BlueThreshold, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (int32, RedThreshold) threshold of red, 0-255 scale
   * @param green (int32, GreenThreshold) threshold of green, 0-255 scale
   * @param blue (int32, BlueThreshold) threshold of blue, 0-255 scale
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  porog<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Quarter-circle tone curve below the diagonal.
   *
   * Calls qk_image_quadrat(source, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  circleDarken<P extends Picture>(picture: P, out?: P): P;
  /**
   * Quarter-circle tone curve below the diagonal.
   *
   * Calls qk_image_quadrat(source, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  quadrat<P extends Picture>(picture: P, out?: P): P;
  /**
   * Quarter-circle tone curve above the diagonal.
   *
   * Calls qk_image_quadrat2(source, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  circleLighten<P extends Picture>(picture: P, out?: P): P;
  /**
   * Quarter-circle tone curve above the diagonal.
   *
   * Calls qk_image_quadrat2(source, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  quadrat2<P extends Picture>(picture: P, out?: P): P;
  /**
   * Each channel down to a multiple of its step.
   *
   * Calls qk_image_reduce(source, RedStep, GreenStep, BlueStep, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (int32, RedStep) step for red, 0-255 scale
   * @param green (int32, GreenStep) step for green, 0-255 scale
   * @param blue (int32, BlueStep) step for blue, 0-255 scale
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  reduce<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Nearest-neighbour scaling of the top-left rectangle: the whole picture to width x height.
   *
   * Calls qk_image_scale(source, OldWidth, OldHeight, NewWidth, NewHeight, destination, Debug) with the old size 0 (the whole source).
   * @param picture the picture; alpha moves with its pixels
   * @param width the width of the result (with `out`, at most and by default its width)
   * @param height the height of the result
   * @param out where the result goes, top-left; `picture` itself scales in place; none: a new picture
   * @returns the result: a new picture of the new size, or `out`
   */
  scale<P extends Picture>(picture: P, width?: number, height?: number, out?: P): P;
  /**
   * (c << shift) + add, clamped.
   *
   * Calls qk_image_shl_add(source, RedShift, GreenShift, BlueShift, RedAdd, GreenAdd, BlueAdd, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param redShift (int32, RedShift) bit count for red (its low 5 bits)
   * @param greenShift (int32, GreenShift) bit count for green
   * @param blueShift (int32, BlueShift) bit count for blue
   * @param redAdd (int32, RedAdd) addend for red, 0-255 scale
   * @param greenAdd (int32, GreenAdd) the same for green
   * @param blueAdd (int32, BlueAdd) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  shiftLeftAdd<P extends Picture>(picture: P, redShift: number, greenShift: number, blueShift: number, redAdd: number, greenAdd: number, blueAdd: number, out?: P): P;
  /**
   * (c << shift) + add, clamped.
   *
   * Calls qk_image_shl_add(source, RedShift, GreenShift, BlueShift, RedAdd, GreenAdd, BlueAdd, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param redShift (int32, RedShift) bit count for red (its low 5 bits)
   * @param greenShift (int32, GreenShift) bit count for green
   * @param blueShift (int32, BlueShift) bit count for blue
   * @param redAdd (int32, RedAdd) addend for red, 0-255 scale
   * @param greenAdd (int32, GreenAdd) the same for green
   * @param blueAdd (int32, BlueAdd) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  shl_add<P extends Picture>(picture: P, redShift: number, greenShift: number, blueShift: number, redAdd: number, greenAdd: number, blueAdd: number, out?: P): P;
  /**
   * (c >> shift) + add, not clamped.
   *
   * Calls qk_image_shr_add(source, RedShift, GreenShift, BlueShift, RedAdd, GreenAdd, BlueAdd, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param redShift (int32, RedShift) bit count for red (its low 5 bits)
   * @param greenShift (int32, GreenShift) bit count for green
   * @param blueShift (int32, BlueShift) bit count for blue
   * @param redAdd (int32, RedAdd) addend for red, 0-255 scale
   * @param greenAdd (int32, GreenAdd) the same for green
   * @param blueAdd (int32, BlueAdd) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  shiftRightAdd<P extends Picture>(picture: P, redShift: number, greenShift: number, blueShift: number, redAdd: number, greenAdd: number, blueAdd: number, out?: P): P;
  /**
   * (c >> shift) + add, not clamped.
   *
   * Calls qk_image_shr_add(source, RedShift, GreenShift, BlueShift, RedAdd, GreenAdd, BlueAdd, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param redShift (int32, RedShift) bit count for red (its low 5 bits)
   * @param greenShift (int32, GreenShift) bit count for green
   * @param blueShift (int32, BlueShift) bit count for blue
   * @param redAdd (int32, RedAdd) addend for red, 0-255 scale
   * @param greenAdd (int32, GreenAdd) the same for green
   * @param blueAdd (int32, BlueAdd) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  shr_add<P extends Picture>(picture: P, redShift: number, greenShift: number, blueShift: number, redAdd: number, greenAdd: number, blueAdd: number, out?: P): P;
  /**
   * (c >> shift) * koef, not clamped.
   *
   * Calls qk_image_shr_multiply(source, RedShift, GreenShift, BlueShift, RedKoef, GreenKoef, BlueKoef, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param redShift (int32, RedShift) bit count for red (its low 5 bits)
   * @param greenShift (int32, GreenShift) bit count for green
   * @param blueShift (int32, BlueShift) bit count for blue
   * @param redFactor (int32, RedKoef) integer multiplier for red
   * @param greenFactor (int32, GreenKoef) the same for green
   * @param blueFactor (int32, BlueKoef) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  shiftRightMultiply<P extends Picture>(picture: P, redShift: number, greenShift: number, blueShift: number, redFactor: number, greenFactor: number, blueFactor: number, out?: P): P;
  /**
   * (c >> shift) * koef, not clamped.
   *
   * Calls qk_image_shr_multiply(source, RedShift, GreenShift, BlueShift, RedKoef, GreenKoef, BlueKoef, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param redShift (int32, RedShift) bit count for red (its low 5 bits)
   * @param greenShift (int32, GreenShift) bit count for green
   * @param blueShift (int32, BlueShift) bit count for blue
   * @param redFactor (int32, RedKoef) integer multiplier for red
   * @param greenFactor (int32, GreenKoef) the same for green
   * @param blueFactor (int32, BlueKoef) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  shr_multiply<P extends Picture>(picture: P, redShift: number, greenShift: number, blueShift: number, redFactor: number, greenFactor: number, blueFactor: number, out?: P): P;
  /**
   * Sine curve dipping from the top: (1 - sin(angle)) * M.
   *
   * Calls qk_image_vpadina(source, RedAngle, GreenAngle, BlueAngle, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (float32, RedAngle) degrees the red curve reaches at full red (times 0.99947)
   * @param green (float32, GreenAngle) the same for green
   * @param blue (float32, BlueAngle) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  sineDip<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Sine curve dipping from the top: (1 - sin(angle)) * M.
   *
   * Calls qk_image_vpadina(source, RedAngle, GreenAngle, BlueAngle, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (float32, RedAngle) degrees the red curve reaches at full red (times 0.99947)
   * @param green (float32, GreenAngle) the same for green
   * @param blue (float32, BlueAngle) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  vpadina<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Sine curve rising from 0: sin(angle) * M.
   *
   * Calls qk_image_vystup(source, RedAngle, GreenAngle, BlueAngle, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (float32, RedAngle) degrees the red curve reaches at full red (times 0.99947)
   * @param green (float32, GreenAngle) the same for green
   * @param blue (float32, BlueAngle) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  sineBump<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Sine curve rising from 0: sin(angle) * M.
   *
   * Calls qk_image_vystup(source, RedAngle, GreenAngle, BlueAngle, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param red (float32, RedAngle) degrees the red curve reaches at full red (times 0.99947)
   * @param green (float32, GreenAngle) the same for green
   * @param blue (float32, BlueAngle) the same for blue
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  vystup<P extends Picture>(picture: P, red: number, green: number, blue: number, out?: P): P;
  /**
   * Replaces a colour within a tolerance, blending toward the new colour.
   *
   * Calls qk_image_zamena(source, SearchRed, SearchGreen, SearchBlue, NewRed, NewGreen, NewBlue, Tolerance, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param searchRed (int32, SearchRed) red of the colour searched, 0-255 scale
   * @param searchGreen (int32, SearchGreen) green of the colour searched
   * @param searchBlue (int32, SearchBlue) blue of the colour searched
   * @param newRed (int32, NewRed) red of the new colour, 0-255 scale
   * @param newGreen (int32, NewGreen) green of the new colour
   * @param newBlue (int32, NewBlue) blue of the new colour
   * @param tolerance (float32, Tolerance) largest distance still replaced, 0-255 scale
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  replaceColour<P extends Picture>(picture: P, searchRed: number, searchGreen: number, searchBlue: number, newRed: number, newGreen: number, newBlue: number, tolerance: number, out?: P): P;
  /**
   * Replaces a colour within a tolerance, blending toward the new colour.
   *
   * Calls qk_image_zamena(source, SearchRed, SearchGreen, SearchBlue, NewRed, NewGreen, NewBlue, Tolerance, destination).
   * @param picture the picture (an ImageData keeps its alpha)
   * @param searchRed (int32, SearchRed) red of the colour searched, 0-255 scale
   * @param searchGreen (int32, SearchGreen) green of the colour searched
   * @param searchBlue (int32, SearchBlue) blue of the colour searched
   * @param newRed (int32, NewRed) red of the new colour, 0-255 scale
   * @param newGreen (int32, NewGreen) green of the new colour
   * @param newBlue (int32, NewBlue) blue of the new colour
   * @param tolerance (float32, Tolerance) largest distance still replaced, 0-255 scale
   * @param out where the result goes, a picture like `picture` (`picture` itself: in place); none: a new picture
   * @returns the result: a new picture, or `out`
   */
  zamena<P extends Picture>(picture: P, searchRed: number, searchGreen: number, searchBlue: number, newRed: number, newGreen: number, newBlue: number, tolerance: number, out?: P): P;
}

/** Loads the WebAssembly module; one instance serves any number of calls. */
export declare function load(options?: LoadOptions): Promise<Qkimage>;
