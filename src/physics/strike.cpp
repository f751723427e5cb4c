// strike.cpp -- choosing a stroke's slope and speed from the ballistics table.
#include "physics/strike.h"

#include <cmath>
#include <cstdint>

#include "physics/ballistics.h"

// The launch direction (256 across, o up) is scaled by this divisor rather
// than by its length; the table's speeds reach their targets only with it.
// This is the one place the game uses floating point.
int32_t dir_norm(int32_t o)
{
    return static_cast<int32_t>(256.0 * std::sqrt(1.0 + std::pow(2.0, o / 256.0)));
}

// Lowest clearance: a stroke must pass mid-distance at least this high.
constexpr int32_t clearance = 640;

void ball_throw(ball *bl, box b, int32_t min_k)
{
    // The ordinary stroke aims 128 above the court at the target line.
    int32_t row = lut_row_for_height(bl->y);

    // A rising, jumping player meeting a low ball plays a lob, aimed to pass
    // the target line well above its own height -- but never on a serve.
    bool lob = (b.state == st_jump || b.state == st_fly) && b.vy > 0 && bl->y <= 320;
    if (lob && service == 0) {
        ball_jump = 1;
        if (min_k < 80)
            min_k = 80;
        row = lut_row_for_rise(1408);
    } else {
        ball_jump = 0;
        // From high up even the flattest clearing stroke may be played.
        if (bl->y > 832)
            min_k = 0;
        if (row < 0)
            row = 0;
        if (row > lut_rows - 1)
            row = lut_rows - 1;
    }

    // The target is the opponent's net-side line, 2816 beyond the net, at tgt_x.
    int32_t az = std::abs(bl->z) + 2816;
    int32_t dx = bl->x - tgt_x;
    int32_t dist = distance(tgt_x, 0, bl->x, az);
    int32_t column = lut_column_for_distance(dist);
    if (column < 0)
        column = 0;
    if (column > lut_columns - 1)
        column = lut_columns - 1;

    // The flattest usable slope that also clears mid-court.
    const lut_entry *cell = lut[row][column];
    int32_t k = min_angle[row][column];
    if (k < min_k)
        k = min_k;
    if (k > lut_steps - 1)
        k = lut_steps - 1;
    while (cell[k].mid_height + bl->y < clearance && k < lut_steps - 1)
        k++;

    int32_t m = cell[k].speed;
    int32_t o = lut_step_slope(k);
    int32_t u = dir_norm(o);
    bl->vy = (m * o) / u;
    int32_t h = -((m * 256) / u);
    // From a box far off the court dx is large and dx * h passes 2^31; |vx|
    // itself stays within |h|, as dist is at least |dx|.
    bl->vx = static_cast<int32_t>((int64_t{dx} * h) / dist);
    bl->vz = (az * h) / dist;
}
