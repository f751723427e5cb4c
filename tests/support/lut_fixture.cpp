// lut_fixture.cpp -- the real and the made-up stroke-speed tables for tests.
#include "support/lut_fixture.h"

#include <vector>

#include "physics/lut_file.h"
#include "physics/strike.h"

// Fills the shared table either with the real speeds, generated once and later decoded from the
// kept bytes, or with speeds that encode their own step, which tagged_stroke_of reads back;
// mark_cell must follow use_tagged_table, which overwrites every cell.
void use_generated_table()
{
    static std::vector<uint8_t> file;
    lut_allocate();
    if (file.empty()) {
        lut_generate();
        file.resize(lut_file_size);
        lut_encode(file.data());
    } else {
        lut_decode(file.data(), file.size());
    }
}

void use_tagged_table(int16_t first, int16_t mid)
{
    lut_allocate();
    int32_t u[lut_steps];
    for (int k = 0; k < lut_steps; k++)
        u[k] = dir_norm(4 * k - 72);
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            min_angle[r][j] = first;
            for (int k = 0; k < lut_steps; k++)
                lut[r][j][k] = {u[k], mid};
        }
}

void mark_cell(int row, int column)
{
    for (int k = 0; k < lut_steps; k++)
        lut[row][column][k].speed = 2 * dir_norm(4 * k - 72);
}

tagged_stroke tagged_stroke_of(int32_t vy, int32_t vz)
{
    int32_t pace = (vz < 0 ? -vz : vz) / 256;
    // A vy of -128 with a vz of -512 gives pace 2, then (-64 + 72) / 4 = step 2 of the marked
    // cell; a remainder in any division rules the stroke out.
    if ((pace != 1 && pace != 2) || vz % 256 != 0 || vy % pace != 0 || (vy / pace + 72) % 4 != 0)
        return {false, -1};
    return {pace == 2, (vy / pace + 72) / 4};
}
