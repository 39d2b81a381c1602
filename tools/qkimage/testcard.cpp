/*
 * Draws a fixed picture by computing each pixel from its coordinates. The left 384 columns hold
 * four bands of 96 rows and the right 128 columns hold two squares of 192 rows, which together
 * cover the card without gaps or overlap. Each loop works out a colour as integers, or as
 * fractions that to_byte rounds, and stores it through put.
 */
#include "testcard.h"

#include <cmath>
#include <numbers>

namespace qktool {

namespace {

void put(Image& image, int32_t x, int32_t y, int r, int g, int b) {
    uint8_t* p = image.at(x, y);
    p[0] = uint8_t(r);
    p[1] = uint8_t(g);
    p[2] = uint8_t(b);
    p[3] = 255;
}

// Clamps before scaling, so the result fits a byte; halves round up, so 0.5 gives 127.5 and then
// 128.
int to_byte(double v) { return int(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0)); }

// Hue in turns (0 to 1), saturation and value 0 to 1.
void put_hsv(Image& image, int32_t x, int32_t y, double hue, double saturation, double value) {
    // Taking off the floor wraps negative hues: -0.25 becomes 0.75, so h is 4.5, sector 4, f 0.5,
    // and at full saturation and value the colour is 128, 0, 255. A tiny negative hue can round to
    // exactly 1, making h 6; the remainder below then brings it back to sector 0.
    const double h = (hue - std::floor(hue)) * 6.0;
    const int sector = int(h) % 6;
    const double f = h - std::floor(h);
    const double p = value * (1 - saturation), q = value * (1 - saturation * f), t = value * (1 - saturation * (1 - f));
    double r = value, g = t, b = p;
    switch (sector) {
        case 1:
            r = q, g = value, b = p;
            break;
        case 2:
            r = p, g = value, b = t;
            break;
        case 3:
            r = p, g = q, b = value;
            break;
        case 4:
            r = t, g = p, b = value;
            break;
        case 5:
            r = value, g = p, b = q;
            break;
        default:
            break;
    }
    put(image, x, y, to_byte(r), to_byte(g), to_byte(b));
}

}  // namespace

Image test_card() {
    Image card = make_image(kTestCardWidth, kTestCardHeight, false);
    constexpr double pi = std::numbers::pi;

    // Left 384 columns, in bands of 96 rows.
    // Bars: white, yellow, cyan, green, magenta, red, blue, black.
    static constexpr int bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (int32_t y = 0; y < 96; ++y)
        for (int32_t x = 0; x < 384; ++x) {
            const int* c = bars[x / 48];
            put(card, x, y, c[0], c[1], c[2]);
        }
    // Ramps from 0 to 255 across, 24 rows each.
    for (int32_t y = 96; y < 192; ++y)
        for (int32_t x = 0; x < 384; ++x) {
            // Adding 191, half of 383, rounds to the nearest level: x 0 gives 0, 1 gives 1 and 383
            // gives 255. The bands run grey, red, green, blue.
            const int v = (x * 255 + 191) / 383, band = (y - 96) / 24;
            put(card, x, y, band == 0 || band == 1 ? v : 0, band == 0 || band == 2 ? v : 0,
                band == 0 || band == 3 ? v : 0);
        }
    // Fine detail, four blocks of 96 x 96: one-pixel checkerboard, two-pixel
    // checkerboard, red and cyan one-pixel stripes, and a sweep that gets finer to the
    // right.
    for (int32_t y = 192; y < 288; ++y)
        for (int32_t x = 0; x < 384; ++x) {
            const int32_t bx = x % 96;
            switch (x / 96) {
                case 0: {
                    const int v = ((x + y) & 1) ? 255 : 0;
                    put(card, x, y, v, v, v);
                    break;
                }
                case 1: {
                    // Dropping the low bit of x and y makes each 2 x 2 square share one value.
                    const int v = (((x >> 1) + (y >> 1)) & 1) ? 255 : 0;
                    put(card, x, y, v, v, v);
                    break;
                }
                case 2:
                    if (x & 1) put(card, x, y, 0, 255, 255);
                    else put(card, x, y, 255, 0, 0);
                    break;
                default: {
                    // The phase grows by pi * (2 * bx + 1) / 96 from one pixel to the next, nearly
                    // pi at the middle of the block, where neighbours alternate: bx 47 gives 0, 48
                    // gives 255, 49 gives 0.
                    const double phase = pi * bx * bx / 96.0;
                    const int v = to_byte(0.5 + 0.5 * std::cos(phase));
                    put(card, x, y, v, v, v);
                }
            }
        }
    // Every 5-bit level, 12 columns each: red, green, blue and grey rows of 24.
    for (int32_t y = 288; y < 384; ++y)
        for (int32_t x = 0; x < 384; ++x) {
            // Columns 0 to 383 give levels 0 to 31. Level 10 becomes 80 | 2 = 82, and 82 >> 3 is
            // 10 again.
            const int level = x / 12, v = level << 3 | level >> 2, band = (y - 288) / 24;
            put(card, x, y, band == 0 || band == 3 ? v : 0, band == 1 || band == 3 ? v : 0,
                band == 2 || band == 3 ? v : 0);
        }

    // Right 128 columns: a colour wheel on mid grey over a zone plate.
    for (int32_t y = 0; y < 192; ++y)
        for (int32_t x = 384; x < 512; ++x) {
            // The centre lies midway between pixels, as columns 384 to 511 and rows 0 to 191 have
            // even counts.
            const double dx = x - 447.5, dy = y - 95.5, radius = std::sqrt(dx * dx + dy * dy);
            if (radius <= 60.0) {
                // Rows grow downwards, so dy is negated to make hue run anticlockwise from red at
                // the right. The radius test keeps saturation within 1.
                put_hsv(card, x, y, std::atan2(-dy, dx) / (2 * pi), radius / 60.0, 1.0);
            } else {
                put(card, x, y, 128, 128, 128);
            }
        }
    for (int32_t y = 192; y < 384; ++y)
        for (int32_t x = 384; x < 512; ++x) {
            const double dx = x - 447.5, dy = y - 287.5;
            // Brightness follows the squared distance from the centre: near 0 it is white, at 256
            // (radius 16) black, at 512 white again, so rings narrow outwards.
            const int v = to_byte(0.5 + 0.5 * std::cos(pi * (dx * dx + dy * dy) / 256.0));
            put(card, x, y, v, v, v);
        }
    return card;
}

}  // namespace qktool
