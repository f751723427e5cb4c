// headless.cpp -- the headless programs' command line, and their match on a simulated clock.
#include "headless/headless.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line/args.h"
#include "game/sync_test.h"

// Reads the headless programs' command line into one headless_options, then plays a match frame by
// frame on a clock that moves only when a frame is played. The two program records below hold the
// name and usage that error lines print, and the soak flag that decides which words the shared
// parser accepts. A caller runs headless_start once, then repeats headless_step and headless_frame
// until headless_over says to stop. The books in headless_match carry everything from one frame to
// the next, except for the state of rand(), which belongs to the whole process.
const headless_program match_program = {
    "softcourt_match",
    "usage: softcourt_match [--seed N] [--step V] [--points N] [--minutes N] [--ticks N] "
    "[--rally-limit S] [--record FILE] | --replay FILE | (--host PORT | --join HOST:PORT|lan | "
    "(--host | --join CODE|any) --server HOST[:PORT]) "
    "--ticks "
    "N "
    "[--keys random:SEED] [--seed N] [--record FILE] [--delay-ms N] [--loss P] [--jitter-ms N] "
    "[--stats] | --watch CODE --server HOST[:PORT] | --sync-test N --ticks N [--seed N] "
    "[--keys random:SEED]\n",
    false};
const headless_program soak_program = {
    "softcourt_soak",
    "usage: softcourt_soak [--seed N] [--step V|random] (--minutes N | --hours N) [--no-keys] "
    "[--rally-limit S]\n",
    true};

// HOST:PORT, the host a name or an IPv4 address: the port must be given;
// or "lan", the host found on this network.
static bool read_host_port(const char *text, headless_options *opt)
{
    // The port stays 0 here. join_host must still be set, because the parser tells a join by its
    // being non-null.
    if (text && strcmp(text, "lan") == 0) {
        opt->join_lan = true;
        opt->join_host = text;
        return true;
    }
    if (!read_host_and_port(text, 0, opt->join_name, sizeof opt->join_name, &opt->join_port))
        return false;
    opt->join_host = opt->join_name;
    return true;
}

// Up to 48 days of play, within one turn of the millisecond clock.
constexpr long long minutes_max = 70000;

// Works in two passes: the loop reads each word by itself, and the checks after it compare the
// words with each other, so their order on the command line does not matter. Fields may already be
// written when it returns false. The record and replay pointers point into argv, and join_host and
// server can point into opt's own arrays, so argv and opt must outlive their use, and a copy of
// opt would still point into the first one.
bool parse_headless_args(int argc, char **argv, const headless_program &program,
                         headless_options *opt)
{
    if (program.soak)
        opt->V = 0;                  // random steps unless told otherwise
    const char *join_text = nullptr; // read once it is known whether a server is given
    for (int i = 1; i < argc; i++) {
        const char *name = argv[i];
        // This has to come before the general reading of a value below, which would swallow the
        // next option. "--host --server H" asks for a room here, while "--host 4000" falls through
        // to the branch that reads a port.
        if (!program.soak && strcmp(name, "--host") == 0 &&
            (i + 1 == argc || strncmp(argv[i + 1], "--", 2) == 0)) {
            opt->host_server = true; // a port of its own: the server names it
            continue;
        }
        if (program.soak && strcmp(name, "--no-keys") == 0) {
            opt->keys = false;
            continue;
        }
        if (!program.soak && strcmp(name, "--stats") == 0) {
            opt->stats = true;
            continue;
        }
        // Steps i past the value so that it is not read as an option in the next round. At the end
        // of the line text is null, which the branches that look into it themselves test first.
        const char *text = i + 1 < argc ? argv[++i] : nullptr;
        long long v = 0;
        bool ok;
        if (strcmp(name, "--seed") == 0) {
            ok = read_whole_number(text, 0, UINT32_MAX, &v);
            opt->seed = static_cast<uint32_t>(v);
            opt->seed_given = true;
        } else if (!program.soak && strcmp(name, "--ticks") == 0) {
            ok = read_whole_number(text, 1, INT32_MAX, &v);
            opt->ticks = static_cast<int32_t>(v);
        } else if (!program.soak && strcmp(name, "--record") == 0) {
            ok = text && *text;
            opt->record = text;
        } else if (!program.soak && strcmp(name, "--replay") == 0) {
            ok = text && *text;
            opt->replay = text;
        } else if (!program.soak && strcmp(name, "--host") == 0) {
            // Port 0 is refused because host_port 0 stands for not hosting on a port.
            ok = read_whole_number(text, 1, 65535, &v);
            opt->host_port = static_cast<uint16_t>(v);
        } else if (!program.soak && strcmp(name, "--join") == 0) {
            ok = text && *text;
            join_text = text;
        } else if (!program.soak && strcmp(name, "--watch") == 0) {
            // A spectator has to name one room, so the quick match's "any" is refused here
            // although --join takes it.
            ok = read_room_code(text, opt->watch_code) && strcmp(opt->watch_code, "any") != 0;
        } else if (!program.soak && strcmp(name, "--server") == 0) {
            ok = read_host_and_port(text, server_default_port, opt->server_name,
                                    sizeof opt->server_name, &opt->server_port);
            opt->server = opt->server_name;
        } else if (!program.soak && strcmp(name, "--keys") == 0) {
            // The number starts after the seven characters of "random:", so "random:42" gives the
            // seed 42.
            ok = text && strncmp(text, "random:", 7) == 0 &&
                 read_whole_number(text + 7, 0, UINT32_MAX, &v);
            opt->random_keys = true;
            opt->keys_seed = static_cast<uint32_t>(v);
        } else if (!program.soak && strcmp(name, "--sync-test") == 0) {
            ok = read_whole_number(text, 1, sync_rewind_max, &v);
            opt->sync_test = static_cast<int32_t>(v);
        } else if (!program.soak && strcmp(name, "--delay-ms") == 0) {
            ok = read_whole_number(text, 0, 2000, &v);
            opt->delay_ms = static_cast<int32_t>(v);
        } else if (!program.soak && strcmp(name, "--jitter-ms") == 0) {
            ok = read_whole_number(text, 0, 2000, &v);
            opt->jitter_ms = static_cast<int32_t>(v);
        } else if (!program.soak && strcmp(name, "--loss") == 0) {
            ok = read_loss(text, &opt->loss);
        } else if (strcmp(name, "--step") == 0) {
            if (program.soak && text && strcmp(text, "random") == 0) {
                ok = true;
                v = 0;
            } else {
                // The step must come to whole milliseconds: headless_clock divides it by
                // step_units_per_ms, and a remainder would be lost from the clock in each frame.
                ok = read_whole_number(text, step_min, step_max, &v) && v % step_units_per_ms == 0;
            }
            opt->V = static_cast<int32_t>(v);
        } else if (!program.soak && strcmp(name, "--points") == 0) {
            ok = read_whole_number(text, 0, INT32_MAX, &v);
            opt->points = static_cast<int32_t>(v);
        } else if (strcmp(name, "--minutes") == 0) {
            ok = read_whole_number(text, 0, minutes_max, &v);
            opt->minutes = static_cast<int32_t>(v);
        } else if (program.soak && strcmp(name, "--hours") == 0) {
            // The bound keeps the product within minutes_max: at most 1166 hours, which is 69960
            // minutes.
            ok = read_whole_number(text, 0, minutes_max / 60, &v);
            opt->minutes = static_cast<int32_t>(v * 60);
        } else if (strcmp(name, "--rally-limit") == 0) {
            ok = read_whole_number(text, 1, 4000000, &v);
            opt->rally_limit_s = static_cast<int32_t>(v);
        } else {
            fprintf(stderr, "%s: unknown option %s; %s", program.name, name, program.usage);
            return false;
        }
        if (!ok) {
            fprintf(stderr, "%s: bad value for %s; %s", program.name, name, program.usage);
            return false;
        }
    }
    if (join_text) {
        // With a server the word is a room code, without one it is a host and port or "lan".
        // Waiting until now lets --server come after --join.
        if (opt->server ? !read_room_code(join_text, opt->join_code)
                        : !read_host_port(join_text, opt)) {
            fprintf(stderr, "%s: bad value for --join; %s", program.name, program.usage);
            return false;
        }
        // Makes the checks below see a join through the server as a network match too.
        if (opt->server)
            opt->join_host = opt->join_code;
    }
    // A --host without a port only makes sense where a server gives the room; alone it counts as a
    // missing value.
    if (opt->host_server && !opt->server) {
        fprintf(stderr, "%s: bad value for --host; %s", program.name, program.usage);
        return false;
    }
    bool hosting = opt->host_port != 0 || opt->host_server;
    bool network = hosting || opt->join_host;
    // The chain below keeps the first clash it finds, so one line is printed even when several
    // words disagree.
    const char *clash = nullptr;
    bool watching = opt->watch_code[0] != '\0';
    if (watching && !opt->server)
        clash = "--watch without --server";
    else if (watching && (network || opt->replay || opt->record || opt->sync_test ||
                          opt->points != 0 || opt->minutes != 0 || opt->ticks != 0 ||
                          opt->random_keys || opt->delay_ms || opt->jitter_ms || opt->loss > 0))
        clash = "--watch with other words than --server";
    else if (hosting && opt->join_host)
        clash = "--host and --join";
    else if (opt->server && !network && !watching)
        clash = "--server without --host, --join or --watch";
    else if (opt->replay && (network || opt->record))
        clash = "--replay with --host, --join or --record";
    else if (network && (opt->points != 0 || opt->minutes != 0))
        clash = "--points or --minutes with --host or --join (a network match counts --ticks)";
    else if (opt->sync_test &&
             (network || opt->replay || opt->record || opt->points != 0 || opt->minutes != 0 ||
              opt->delay_ms || opt->jitter_ms || opt->loss > 0))
        clash = "--sync-test with a network match's words, --replay, --record, --points or "
                "--minutes";
    else if (!network && !opt->sync_test &&
             (opt->random_keys || opt->delay_ms || opt->jitter_ms || opt->loss > 0))
        clash = "--keys, --delay-ms, --loss or --jitter-ms without --host or --join";
    if (clash) {
        fprintf(stderr, "%s: %s do not go together; %s", program.name, clash, program.usage);
        return false;
    }
    // A replay and a spectator need no limit, so they leave before the checks that demand one.
    if (opt->replay || watching)
        return true;
    // Points and minutes were already refused for these two kinds of match, which leaves --ticks
    // as their only limit.
    if ((network || opt->sync_test) && opt->ticks == 0) {
        fprintf(stderr, "%s: give --ticks for a network match or a sync test; %s", program.name,
                program.usage);
        return false;
    }
    if (opt->points == 0 && opt->minutes == 0 && opt->ticks == 0) {
        fprintf(stderr, "%s: give %s; %s", program.name,
                program.soak ? "--minutes or --hours" : "--points, --minutes or --ticks",
                program.usage);
        return false;
    }
    return true;
}

// Steps come from a generator of their own, so drawing them takes nothing from rand(). srand comes
// before game_setup so that anything the set-up draws follows the seed as well. Since rand() is
// shared by the process, two matches played in turns would disturb each other's numbers.
void headless_start(headless_match *m, const headless_options &opt, frame_target to)
{
    *m = headless_match{};
    m->to = to;
    m->step_rng.seed(opt.seed ^ 0x5eed);
    srand(opt.seed);
    game_setup(&m->g, headless_start_ticks);
    m->g.box2.cpu = 1; // box 1 already is the computer's
    m->rally_start = headless_start_ticks;
}

// Call it once for each frame: with random steps every call moves the generator on, and an extra
// one changes the rest of the match.
int32_t headless_step(headless_match *m, const headless_options &opt)
{
    if (opt.V != 0)
        return opt.V;
    // Draws one of 36 steps, a millisecond apart: 0 gives step_min, 35 gives 35 ms more.
    return step_min +
           step_units_per_ms * std::uniform_int_distribution<int32_t>(0, 35)(m->step_rng);
}

// Adds to the time of the game's last frame: from 1000, a step of 20 ms gives 1020. V must be what
// headless_step returned, not opt.V, whose 0 for random steps would leave the clock standing.
uint32_t headless_clock(const headless_match &m, int32_t V)
{
    return m.g.prev_ticks + static_cast<uint32_t>(V / step_units_per_ms);
}

void headless_frame(headless_match *m, const headless_options &opt, int32_t V,
                    frame_commands commands, frame_report *report)
{
    uint32_t now = headless_clock(*m, V);
    // Read before the frame is played, since the frame can begin or end the pause; 0 means that a
    // rally was in play.
    uint32_t pause_before = m->g.point_end_ticks;
    // Filled whether or not the caller wants a report, because the books below are kept from it.
    frame_report r;
    game_frame(&m->g, now, commands, m->to, &r);
    m->frames++;
    m->simulated_ms += V / step_units_per_ms;

    // A served ball never ends the point in the frame of the serve, so the
    // pause ending means a serve and the pause beginning a point.
    if (r.events.served) {
        m->rally_start = now;
        m->rally_strokes = 0;
    }
    // The frame that decides a point still counts, as no pause had begun before it.
    if (pause_before == 0 || r.events.served) { // the pause and the dead ball do not count
        if (r.events.struck_by != 0)
            m->rally_strokes++;
        // The unsigned difference stays right when the clock wraps: from 4294967290 to 5 is 11 ms.
        int32_t rally_ms = static_cast<int32_t>(now - m->rally_start);
        if (rally_ms > m->longest_rally_ms)
            m->longest_rally_ms = rally_ms;
        // Strokes enter the totals only once the point is decided, so a rally cut off by a limit
        // adds none, though its length may already be the longest.
        if (r.events.point_to >= 0) {
            m->points_won[r.events.point_to]++;
            m->strokes += m->rally_strokes;
            if (m->rally_strokes > m->longest_rally)
                m->longest_rally = m->rally_strokes;
        } else if (rally_ms > int64_t{opt.rally_limit_s} * 1000) {
            // Not reached in a frame that decides the point, so a rally that ends just past the
            // limit is not stuck. With the default of 600 s it takes more than 600000 ms.
            m->stuck = true;
        }
    }
    if (report)
        *report = r;
}

// A limit of 0 is off, and the first one reached ends the match. The minutes are widened before
// multiplying, since 70000 of them make 4200000000 ms, more than 32 signed bits hold.
bool headless_over(const headless_match &m, const headless_options &opt)
{
    int32_t played = m.points_won[0] + m.points_won[1];
    return m.stuck || (opt.points > 0 && played >= opt.points) ||
           (opt.ticks > 0 && m.frames >= opt.ticks) ||
           (opt.minutes > 0 && m.simulated_ms >= int64_t{opt.minutes} * 60000);
}
