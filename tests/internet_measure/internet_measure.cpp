// internet_measure.cpp -- how long one who joins by a code takes to meet its host, by each path,
// across the small internet of tests/support/internet.h: from the joiner's start to the start of
// play, as its --stats line "met in N ms" says.  For scripts/measure; needs root.
//
//   softcourt_internet_measure [--runs N] [--delay-ms D] [--jitter-ms J]
//
// Every wan link is delayed D ms each way (20 unless given), each datagram within D - J to D + J
// (J 5 unless given); the two machines of one network meet without the wan between them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "physics/lut_file.h"
#include "support/files.h"
#include "support/internet.h"
#include "support/lut_fixture.h"
#include "support/process.h"
#include "support/server_match.h"

namespace
{

struct path_case {
    const char *path;
    int host_home, joiner_home, joiner_machine;
};

// The host's standard output in out as it is written, for its code.
std::future<run_result> match_later(const std::string &dir, const std::string &ns,
                                    const std::vector<std::string> &args, const std::string &out)
{
    return teed_later(build_path("softcourt_match"), args, out, dir, ns, 60000);
}

std::string code_in(const std::string &file)
{
    for (int64_t end = ms_now() + 20000; ms_now() < end; usleep(10000)) {
        std::string text = read_file(file);
        size_t at = text.find("code ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos)
            return text.substr(at + 5, 6);
    }
    return "";
}

// One meeting of case c: the joiner's time, or -1 with why.
long meet_once(const internet &net, const std::string &dir, const path_case &c, int run,
               std::string *why)
{
    std::string server =
        std::string("--server ") + internet_server_ip + ":" + std::to_string(internet_server_port);
    std::string out = dir + "/host.out";
    std::filesystem::remove(out);
    auto host = match_later(dir, machine_of(net, c.host_home, 0),
                            {"--host", server, "--ticks", "60", "--keys", "random:1"}, out);
    std::string code = code_in(out);
    if (code.empty()) {
        *why = "no code from the host: " + last_line(host.get().err);
        return -1;
    }
    run_options o;
    o.cwd = dir;
    o.timeout_ms = 60000;
    run_result j = run_program(
        inside(machine_of(net, c.joiner_home, c.joiner_machine),
               {build_path("softcourt_match"), "--join", code, "--server",
                std::string(internet_server_ip) + ":" + std::to_string(internet_server_port),
                "--ticks", "60", "--keys", "random:2", "--stats"}),
        o);
    run_result h = host.get();
    if (h.exit_status != 0 || j.exit_status != 0) {
        *why = "the match failed: the host said " + last_line(h.err) + "; the joiner said " +
               last_line(j.err);
        return -1;
    }
    size_t at = j.err.find("stats: met in ");
    if (at == std::string::npos) {
        *why = "the joiner said no meeting time: " + last_line(j.err);
        return -1;
    }
    long ms = atol(j.err.c_str() + at + 14);
    std::string path = std::string(" ms, path: ") + c.path + "\n";
    if (j.err.find(path, at) != at + 14 + std::to_string(ms).size()) {
        *why = std::string("run ") + std::to_string(run + 1) + " was not " + c.path + ": " +
               last_line(j.err);
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    int runs = 5, delay = 20, jitter = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        int v = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--runs") == 0 && v > 0)
            runs = v;
        else if (strcmp(argv[i], "--delay-ms") == 0 && v > 0)
            delay = v;
        else if (strcmp(argv[i], "--jitter-ms") == 0 && v >= 0)
            jitter = v;
        else {
            fprintf(stderr, "usage: %s [--runs N] [--delay-ms D] [--jitter-ms J]\n", argv[0]);
            return 1;
        }
    }
    if (argc % 2 == 0) {
        fprintf(stderr, "usage: %s [--runs N] [--delay-ms D] [--jitter-ms J]\n", argv[0]);
        return 1;
    }
    if (jitter >= delay)
        jitter = delay - 1;
    if (geteuid() != 0) {
        fprintf(stderr, "softcourt_internet_measure: network namespaces need root\n");
        return 1;
    }
    const std::string stem = "scmeasure-";
    internet_remove_stale(stem);
    // The programs' folder: the table's cache alone.
    std::string dir = make_scratch_dir("internet-measure");
    use_generated_table();
    std::string table(lut_file_size, '\0');
    lut_encode(reinterpret_cast<uint8_t *>(table.data()));
    write_file(dir + "/ballistics_lut.dat", table);

    std::vector<home_plan> homes = {
        {router_easy, 2, 0, 0},          // 0: one network of two machines
        {router_none, 1, delay, jitter}, // 1: a host on the wan
        {router_easy, 1, delay, jitter}, // 2
        {router_easy, 1, delay, jitter}, // 3
        {router_easy, 1, delay, jitter}, // 4
        {router_hard, 1, delay, jitter}, // 5
        {router_easy, 1, delay, jitter}, // 6
    };
    const path_case cases[] = {
        {"lan", 0, 0, 1}, {"direct", 1, 2, 0}, {"punched", 3, 4, 0}, {"relayed", 5, 6, 0}};
    internet net;
    std::string why;
    int status = 0;
    server_run server;
    if (!internet_start(&net, internet_prefix(stem), homes, &why)) {
        fprintf(stderr, "softcourt_internet_measure: no internet: %s\n", why.c_str());
        status = 1;
    } else if ((server = start_server(std::to_string(internet_server_port), net.wan)).port == 0) {
        fprintf(stderr, "softcourt_internet_measure: the match server did not start\n");
        status = 1;
    } else {
        printf("meeting by code, from the joiner's start to the start of play: wan links %d "
               "ms each way (%d to %d), %d runs\n",
               delay, delay - jitter, delay + jitter, runs);
        printf("%-8s %10s %10s %10s\n", "path", "median", "least", "most");
        for (const path_case &c : cases) {
            std::vector<long> times;
            for (int run = 0; run < runs && status == 0; run++) {
                long ms = meet_once(net, dir, c, run, &why);
                if (ms < 0) {
                    fprintf(stderr, "softcourt_internet_measure: %s\n", why.c_str());
                    status = 1;
                }
                times.push_back(ms);
            }
            if (status != 0)
                break;
            std::sort(times.begin(), times.end());
            size_t n = times.size();
            double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2.0;
            printf("%-8s %7.0f ms %7ld ms %7ld ms\n", c.path, median, times.front(), times.back());
            fflush(stdout);
        }
    }
    stop_server(&server);
    internet_stop(&net);
    std::string left = internet_leftovers(net);
    if (!left.empty()) {
        fprintf(stderr, "softcourt_internet_measure: left behind: %s\n", left.c_str());
        status = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status;
}
