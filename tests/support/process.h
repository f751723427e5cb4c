// process.h -- running the real programs from tests, and scratch folders for them.
#pragma once

#include <csignal>
#include <functional>
#include <string>
#include <vector>

struct run_result {
    int exit_status = -1; // the exit status, or -1 if the program did not exit by itself
    int signal = 0;       // the signal that ended it, if any
    bool timed_out = false;
    std::string out;      // everything it wrote on standard output
    std::string err;      // and on standard error
    long max_rss_kib = 0; // its peak resident memory (ru_maxrss of the child)
};

struct run_options {
    std::string cwd;              // working directory ("" = the test's)
    std::vector<std::string> env; // NAME=value entries added to the environment
    int signal_after_ms = -1;     // send a signal after this long (-1: never)
    std::string signal_on_output; // or once standard output holds this text
    int timeout_ms = 60000;       // SIGKILL after this long
    bool as_nobody = false;       // started as root: run as user and group 65534, whom
                                  // file permissions stop

    // The signal sent at signal_after_ms or signal_on_output, or as soon as
    // signal_when says so (asked each time round, at least every 20 ms).
    int signal_number = SIGTERM;
    std::function<bool()> signal_when;

    // Told the program's process id once it runs (its /proc is there until
    // run_program returns).
    std::function<void(int pid)> started;
    // A program stopped by that signal (SIGSTOP) goes on (SIGCONT) this long
    // after it (-1: never).
    int continue_after_ms = -1;
};

// In a child just forked: becomes the program argv names (argv[0] a path)
// with its arguments, or ends with status 127 when it cannot.
[[noreturn]] void exec_or_exit(const std::vector<std::string> &argv);

// Runs a program with its arguments and collects its output and its end.
run_result run_program(const std::vector<std::string> &argv, const run_options &opt);

// A new empty folder under the system's temporary folder, removed by the caller.
std::string make_scratch_dir(const std::string &tag);

// The last line of what a program printed, trailing line breaks aside ("" for none).
std::string last_line(const std::string &out);

// iproute2's ip, which the network tests make their namespaces with
// (scripts/install-deps installs it).
constexpr const char *ip_program = "/usr/sbin/ip";

// Runs ip_program with these words (the network tests' namespaces), for
// at most 10 s.
run_result run_ip(const std::vector<std::string> &words);

// A scratch folder holding a copy of the game's data folder.
std::string scratch_data_copy(const std::string &tag);

// Paths of the source tree and the build tree.
std::string source_path(const std::string &relative);
std::string build_path(const std::string &relative);

// The score lines in a program's standard output, in order, each with its
// line break: the lines with tabs, which the table's progress lines and the
// match runner's summary have none of.
std::vector<std::string> score_lines(const std::string &out);
